// The I/O floor of the whole-process benchmarks: the work no converter can
// avoid and nothing more. It starts, reads every named input whole, reads
// standard input to its end, writes each output of the given size under a
// temporary name and renames it to its own name, and exits. Built with the
// same compiler and flags as the programs and linked statically as they are.
//
//   asc_iofloor [-s] [-i INPUT]... [-o OUTPUT SIZE]...
//
// -s: each output is flushed to the disk (fsync) before it takes its name,
// as the programs' outputs are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool readWhole(int fd, std::vector<unsigned char>& into) {
  struct stat info {};
  std::size_t size = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  into.resize(size + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == into.size()) into.resize(into.size() * 2);
    ssize_t got = read(fd, into.data() + have, into.size() - have);
    if (got < 0) return false;
    if (got == 0) return true;
    have += static_cast<std::size_t>(got);
  }
}

bool syncOutputs = false;

bool writeThroughRename(const char* name, std::size_t size) {
  char temp[4096];
  std::snprintf(temp, sizeof temp, "%s.floor-%d", name, static_cast<int>(getpid()));
  int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  std::vector<unsigned char> bytes(size, ' ');
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, bytes.data() + done, size - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  bool ok = (!syncOutputs || fsync(fd) == 0) && close(fd) == 0 && done == size;
  if (ok) ok = rename(temp, name) == 0;
  if (!ok) unlink(temp);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> bytes;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-s") == 0) {
      syncOutputs = true;
    } else if (std::strcmp(argv[k], "-i") == 0 && k + 1 < argc) {
      int fd = open(argv[++k], O_RDONLY);
      if (fd < 0 || !readWhole(fd, bytes)) return 1;
      close(fd);
    } else if (std::strcmp(argv[k], "-o") == 0 && k + 2 < argc) {
      const char* name = argv[++k];
      if (!writeThroughRename(name, std::strtoull(argv[++k], nullptr, 10))) return 1;
    } else {
      std::fprintf(stderr, "usage: asc_iofloor [-s] [-i INPUT]... [-o OUTPUT SIZE]...\n");
      return 2;
    }
  }
  return readWhole(0, bytes) ? 0 : 1;
}
