// Support of the micro-benchmarks: the files they read and write live in a
// scratch directory that is the current directory while they run, and each
// benchmark works on a Runtime of its own whose console reads a file of
// answers (or nothing) and writes to /dev/null.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/runtime.h"

// A fresh directory under $TMPDIR (or /tmp), made current for its lifetime
// and removed with its files afterwards.
class BenchDir {
 public:
  BenchDir();
  ~BenchDir();
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

 private:
  std::string path_;
  std::string previous_;
};

void writeBenchFile(const std::string& name, std::string_view bytes);

// A console on /dev/null both ways.
class BenchRuntime {
 public:
  BenchRuntime();
  ~BenchRuntime();
  BenchRuntime(const BenchRuntime&) = delete;
  BenchRuntime& operator=(const BenchRuntime&) = delete;

  Runtime& rt() { return *rt_; }
  // Starts the run again with operator lines from the named file, as a
  // program's entry step does; returns false when the file cannot be opened.
  bool restart(const std::string& answers);
  // Ends the run as a program's entry step does; returns its exit status.
  int finish(int status);

 private:
  std::unique_ptr<Runtime> rt_;
  int nullFd_ = -1;
  int answersFd_ = -1;
};
