/*
 * Sets up and clears away the surroundings of the benchmarks: a scratch directory, its input files
 * and a Runtime without a terminal. The directory must be current before files are written, since
 * they are opened by relative name. A BenchRuntime can then be taken through restart, the
 * program's flow and finish again and again.
 */
#include "benchmarks/bench_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

BenchDir::BenchDir() {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) throw std::runtime_error("getcwd");
  previous_ = here;
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the text
  // must be writable.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/asc-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

BenchDir::~BenchDir() {
  // Going back first also makes a path_ built from a relative TMPDIR resolve again.
  if (chdir(previous_.c_str()) != 0) return;
  if (DIR* dir = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path_.c_str());
}

void writeBenchFile(const std::string& name, std::string_view bytes) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + name);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may fail only at the close, so its result counts too.
  if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + name);
}

BenchRuntime::BenchRuntime() : rt_(std::make_unique<Runtime>()) {
  nullFd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd_ < 0) throw std::runtime_error("/dev/null");
  startRuntime(*rt_, nullFd_, nullFd_);
}

BenchRuntime::~BenchRuntime() {
  finishRuntime(*rt_, 0);
  if (answersFd_ >= 0) close(answersFd_);
  close(nullFd_);
}

bool BenchRuntime::restart(const std::string& answers) {
  if (answersFd_ >= 0) close(answersFd_);
  // Opening anew puts each run at the first answer.
  answersFd_ = open(answers.c_str(), O_RDONLY | O_CLOEXEC);
  if (answersFd_ < 0) return false;
  startRuntime(*rt_, answersFd_, nullFd_);
  return true;
}

int BenchRuntime::finish(int status) { return finishRuntime(*rt_, status); }
