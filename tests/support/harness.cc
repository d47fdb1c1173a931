/*
 * Gives tests a console and a directory of their own. ConsoleHarness stages the scripted input in
 * one memory file and starts the runtime on it and on a second one, from which screen() reads the
 * output back. ScratchDir makes a new directory current and returns to the earlier one before
 * deleting it, so nested objects must end in reverse order of creation.
 */
#include "tests/support/harness.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/console.h"

namespace {

int memoryFile(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  return fd;
}

void removeTree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string full = path + "/" + name;
      struct stat info;
      // lstat sees a symbolic link itself, so a link to a directory is unlinked rather than
      // followed and emptied. The mode change lets a directory left without permissions be opened
      // and cleared.
      if (lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        chmod(full.c_str(), 0700);
        removeTree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

ConsoleHarness::ConsoleHarness(std::string_view input) : rt_(std::make_unique<Runtime>()) {
  inFd_ = memoryFile("console-in");
  outFd_ = memoryFile("console-out");
  if (!input.empty() && write(inFd_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot stage console input");
  }
  lseek(inFd_, 0, SEEK_SET);
  startRuntime(*rt_, inFd_, outFd_);
}

ConsoleHarness::~ConsoleHarness() {
  close(inFd_);
  close(outFd_);
}

std::string ConsoleHarness::screen() {
  // Output may still sit in the console's buffer. Seeking to the end gives the size and leaves the
  // offset where later writes append; pread does not move it, so screen() can be called repeatedly
  // during a run.
  hostFlush(rt_->console.out);
  off_t size = lseek(outFd_, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0 && pread(outFd_, bytes.data(), bytes.size(), 0) != size) bytes.clear();
  return bytes;
}

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/asc-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = cwd;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so a failure is only printed.
  if (chdir(previous_.c_str()) != 0) std::perror("chdir");
  chmod(path_.c_str(), 0700);
  removeTree(path_);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ScratchDir::read(const std::string& name) const { return readWholeFile(path_ + "/" + name); }

bool ScratchDir::exists(const std::string& name) const {
  struct stat info;
  // lstat makes a dangling symbolic link count as present.
  return lstat((path_ + "/" + name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDir::entries() const { return entriesOf(path_); }

std::vector<std::string> ScratchDir::entriesOf(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ordinaryUserCanRun(const std::string& program) {
  // The ids are switched in a child because the test process could not take them back. The group
  // goes first: once the user id is given up, so is the right to change the group. A process not
  // allowed to switch exits with 1, so the answer is false.
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    _exit(access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
