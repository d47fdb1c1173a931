/*
 * Gives a fuzz harness a working directory and a runtime console made of plain descriptors. File
 * names are relative, so freshScratchDirectory has to run before putFile or stageRunInput. The
 * console descriptors are kept in variables of this file between startFuzzRuntime and
 * endFuzzRuntime, so runs must be paired and cannot overlap.
 */
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string scratch;
int consoleIn = -1;
int consoleOut = -1;

// Names come from the fuzz input: with no slash and no leading dot allowed, a file lands directly
// in the current directory.
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 14 || name[0] == '.') return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void freshScratchDirectory() {
  if (scratch.empty()) {
    // A memory file system when there is one: each input creates, renames
    // and removes files, and on a disk that is most of its time.
    char memory[] = "/dev/shm/asc-fuzz-XXXXXX";
    char disk[] = "/tmp/asc-fuzz-XXXXXX";
    char* made = mkdtemp(memory);
    if (made == nullptr) made = mkdtemp(disk);
    if (made == nullptr || chdir(made) != 0) std::abort();
    // mkdtemp fills in the template in place and returns a pointer to it, so the name is copied
    // before the local arrays go.
    scratch = made;
  }
  DIR* dir = opendir(".");
  if (dir == nullptr) std::abort();
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // unlink fails on a directory, and rmdir then removes it if it is empty.
    if (unlink(entry->d_name) != 0) rmdir(entry->d_name);
  }
  closedir(dir);
}

void putFile(const char* name, std::string_view bytes) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  // write may take fewer bytes than asked, hence the loop; a failure here leaves a short file and
  // is not reported.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

int inputDescriptor(std::string_view bytes) {
  int fd = memfd_create("fuzz-in", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  // The writes leave the offset at the end, where a reader would meet end of file at once.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

int outputDescriptor() {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void startFuzzRuntime(Runtime& rt, std::string_view consoleInput) {
  consoleIn = inputDescriptor(consoleInput);
  consoleOut = outputDescriptor();
  startRuntime(rt, consoleIn, consoleOut);
}

void endFuzzRuntime(Runtime& rt, int status) {
  finishRuntime(rt, status);
  close(consoleIn);
  close(consoleOut);
  consoleIn = consoleOut = -1;
}

std::string_view stageRunInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view marker = "#FILE ";
  std::size_t first = all.find(marker);
  while (first != std::string_view::npos && first != 0 && all[first - 1] != '\n') first = all.find(marker, first + 1);
  std::string_view answers = all.substr(0, first == std::string_view::npos ? all.size() : first);
  std::size_t at = first;
  while (at != std::string_view::npos) {
    std::size_t nameStart = at + marker.size();
    std::size_t nameEnd = all.find('\n', nameStart);
    if (nameEnd == std::string_view::npos) break;
    std::string name(all.substr(nameStart, nameEnd - nameStart));
    // For "Y\n#FILE A\nhi\n#FILE B\n" the answers are "Y\n" and A holds "hi": the newline before
    // the next marker belongs to neither file.
    std::size_t next = all.find("\n#FILE ", nameEnd);
    std::size_t end = next == std::string_view::npos ? all.size() : next;
    if (validName(name)) putFile(name.c_str(), all.substr(nameEnd + 1, end - nameEnd - 1));
    at = next == std::string_view::npos ? next : next + 1;
  }
  return answers;
}
