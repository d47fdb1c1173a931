// Test support: a run of runtime code against a scripted console, and a
// scratch directory that becomes the current directory for a test.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime.h"

// A console whose operator lines come from a string and whose screen output
// is collected. Input from a non-terminal is echoed, as in a scripted run.
class ConsoleHarness {
 public:
  explicit ConsoleHarness(std::string_view input);
  ~ConsoleHarness();
  ConsoleHarness(const ConsoleHarness&) = delete;
  ConsoleHarness& operator=(const ConsoleHarness&) = delete;

  Runtime& rt() { return *rt_; }

  // Runs body(rt) as a program's entry step does and ends the run: returns
  // the exit status (0, or the status of RunStopped).
  template <typename Body>
  int run(Body body) {
    int status = 0;
    try {
      status = body(*rt_);
    } catch (const RunStopped& stop) {
      status = stop.status;
    }
    return finishRuntime(*rt_, status);
  }

  // Everything written to the screen so far (flushes the console first).
  std::string screen();

 private:
  std::unique_ptr<Runtime> rt_;
  int inFd_ = -1;
  int outFd_ = -1;
};

// A fresh directory under the system's temporary directory, made current for
// the lifetime of the object and removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the entries, sorted (hidden ones included).
  std::vector<std::string> entries() const;
  static std::vector<std::string> entriesOf(const std::string& path);

 private:
  std::string path_;
  std::string previous_;
};

// Reads a whole file; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Whether an ordinary user (nobody) could start the program: when run as
// root from a private directory it cannot, and a test cannot drop to it.
bool ordinaryUserCanRun(const std::string& program);
