// The batch I/O floor: the work no batch converter can avoid and nothing
// more. It reads a list of conversions, then on N threads reads each input
// whole (open, size, one read, close) and writes an output of the given size
// through an unnamed file linked to its name, keeping each thread's input
// and output directory handles from file to file. Built with the same
// compiler and flags as the programs.
//
//   asc_batchfloor [-s] -j N LIST
//
// -s: each thread syncs the file system of its outputs once at its end, as
// asc import does.
// LIST has one conversion a line: INPUT OUTPUT SIZE. Output directories are
// made when missing; an existing output is an error, as for the converter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Job {
  std::string input, output;
  std::size_t size = 0;
};

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A directory handle kept while the files stay in that directory.
struct HeldDirectory {
  std::string path;
  int fd = -1;
  int open(const std::string& wanted) {
    if (fd >= 0 && wanted == path) return fd;
    if (fd >= 0) close(fd);
    path = wanted;
    fd = ::open(wanted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
  }
};

bool convert(const Job& job, HeldDirectory& in, HeldDirectory& out, std::vector<char>& buffer,
             const std::vector<char>& bytes) {
  int dir = in.open(directoryOf(job.input));
  int fd = dir < 0 ? -1 : openat(dir, nameOf(job.input).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  std::size_t size = static_cast<std::size_t>(info.st_size);
  if (buffer.size() < size + 1) buffer.resize(size + 1);
  ssize_t got = read(fd, buffer.data(), size + 1);
  close(fd);
  if (got != static_cast<ssize_t>(size)) return false;
  int outDir = out.open(directoryOf(job.output));
  if (outDir < 0) return false;
  int w = openat(outDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (w < 0) return false;
  bool ok = write(w, bytes.data(), job.size) == static_cast<ssize_t>(job.size);
  std::string name = nameOf(job.output);
  if (ok && linkat(w, "", outDir, name.c_str(), AT_EMPTY_PATH) != 0) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", w);
    ok = linkat(AT_FDCWD, proc, outDir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  return close(w) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool sync = argc > 1 && std::strcmp(argv[1], "-s") == 0;
  if (sync) {
    --argc;
    ++argv;
  }
  if (argc != 4 || std::strcmp(argv[1], "-j") != 0 || std::atoi(argv[2]) < 1) {
    std::fputs("usage: asc_batchfloor [-s] -j N LIST\n", stderr);
    return 2;
  }
  int threads = std::atoi(argv[2]);
  std::vector<Job> jobs;
  std::ifstream list(argv[3]);
  Job job;
  std::size_t largest = 0;
  while (list >> job.input >> job.output >> job.size) {
    if (job.size > largest) largest = job.size;
    jobs.push_back(job);
  }
  std::string made;
  for (const Job& j : jobs) {
    std::string dir = directoryOf(j.output);
    if (dir == made) continue;
    // Every level, as a converter with -o makes the output tree.
    for (std::size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
      mkdir(dir.substr(0, at).c_str(), 0777);
      if (at == std::string::npos) break;
    }
    made = dir;
  }
  const std::vector<char> bytes(largest, ' ');
  // Each thread takes its own run of neighbouring files.
  std::atomic<bool> failed{false};
  auto work = [&](int t) {
    HeldDirectory in, out;
    std::vector<char> buffer;
    std::size_t begin = jobs.size() * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
    std::size_t end = jobs.size() * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
    for (std::size_t k = begin; k < end; ++k) {
      if (!convert(jobs[k], in, out, buffer, bytes)) failed = true;
    }
    if (sync && out.fd >= 0 && syncfs(out.fd) != 0) failed = true;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  if (failed) {
    std::fputs("asc_batchfloor: a file could not be read or written\n", stderr);
    return 1;
  }
  return 0;
}
