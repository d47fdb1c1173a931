/*
 * Runs a program on recorded cases and compares what it leaves behind with the recording.
 * checkGoldenRun is the whole path: it insists on an answers file, runGoldenCase fills a scratch
 * directory from before/ and hands the command to runProgramHere, and checkGoldenCase compares the
 * returned ProgramRun or, in update mode, records it. The files are gathered while the scratch
 * directory still exists, so the check needs only the ProgramRun and the case directory. filesIn
 * describes recorded and produced directories alike.
 */
#include "tests/support/golden.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/harness.h"

extern char** environ;

namespace {

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be opened counts as empty, which lets a case leave out before/ or
  // after/.
  if (d == nullptr) return names;
  while (const dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : namesIn(dir)) {
    std::string path = dir + "/" + name;
    // A subdirectory is not descended into; a marker text stands for it. When recorded, that text
    // becomes a plain file in after/, which reads back equal on a later run.
    files[name] = isDirectory(path) ? std::string("<directory>") : readWholeFile(path);
  }
  return files;
}

void replaceDirectory(const std::string& dir, const std::map<std::string, std::string>& files) {
  for (const std::string& name : namesIn(dir)) unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
  // With no files the directory stays removed; filesIn later reads the missing directory as an
  // empty map, so the comparison still holds.
  if (files.empty()) return;
  mkdir(dir.c_str(), 0755);
  for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
}

}  // namespace

std::string visible(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, byte 0xE9 would be negative and print as FFFFFFE9; as unsigned char it
    // prints as E9.
    auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<std::string> goldenCaseNames(const std::string& root) {
  std::vector<std::string> cases;
  for (const std::string& name : namesIn(root))
    if (isDirectory(root + "/" + name)) cases.push_back(name);
  return cases;
}

void expectGoldenCases(const std::string& root) {
  EXPECT_FALSE(goldenCaseNames(root).empty()) << root << " holds no golden case";
}

void checkGoldenRun(const std::string& program, const std::string& caseDir) {
  struct stat info;
  // readWholeFile gives an empty string for a missing file, so without this test the program would
  // run with no input instead of failing the case.
  if (stat((caseDir + "/answers").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    ADD_FAILURE() << caseDir << " has no answers file";
    return;
  }
  checkGoldenCase(caseDir, runGoldenCase(program, caseDir));
}

std::vector<std::string> goldenCommand(const std::string& program) {
  const char* command = std::getenv("ASC_GOLDEN_COMMAND");
  // An empty value counts as unset. A value of blanks only yields no words, and runProgramHere
  // then throws.
  if (command == nullptr || *command == '\0') return {program};
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

ProgramRun runProgramHere(const std::vector<std::string>& command, const std::string& input, int secondsLimit) {
  if (command.empty()) throw std::runtime_error("no program to run");
  ProgramRun run;
  int in = memfd_create("stdin", MFD_CLOEXEC);
  int out = memfd_create("stdout", MFD_CLOEXEC);
  if (in < 0 || out < 0) throw std::runtime_error("memfd_create failed");
  if (!input.empty() && write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot stage standard input");
  }
  // The child's descriptor 0 shares this file offset; without the rewind its first read would
  // start at the end of the input.
  lseek(in, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 copies do not inherit close-on-exec, so the child keeps 0 and 1 while the memory
  // files' own descriptors close at exec. Standard error stays the test's own.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + command[0]);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(secondsLimit);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // This -1 marks a killed run: both branches after the loop are skipped and run.status keeps
      // its initial -1, rather than becoming 128 + 9 = 137.
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (status != -1 && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (status != -1 && WIFSIGNALED(status)) {
    // A program ended by a signal is reported as a shell would: signal 11 gives 139.
    run.status = 128 + WTERMSIG(status);
  }
  off_t size = lseek(out, 0, SEEK_END);
  run.screen.assign(static_cast<std::size_t>(size), '\0');
  if (size > 0 && pread(out, run.screen.data(), run.screen.size(), 0) != size) run.screen.clear();
  close(in);
  close(out);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) run.files = filesIn(cwd);
  return run;
}

ProgramRun runGoldenCase(const std::string& program, const std::string& caseDir) {
  // From here on the scratch directory is current, so a relative caseDir would be looked up inside
  // it; caseDir must be absolute.
  ScratchDir scratch;
  for (const auto& [name, bytes] : filesIn(caseDir + "/before")) scratch.write(name, bytes);
  return runProgramHere(goldenCommand(program), readWholeFile(caseDir + "/answers"));
}

void checkGoldenCase(const std::string& caseDir, const ProgramRun& run) {
  const char* update = std::getenv("ASC_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    writeFile(caseDir + "/screen", run.screen);
    writeFile(caseDir + "/status", std::to_string(run.status) + "\n");
    replaceDirectory(caseDir + "/after", run.files);
    return;
  }
  std::string expectedScreen = readWholeFile(caseDir + "/screen");
  EXPECT_EQ(run.screen, expectedScreen) << "screen, got:\n"
                                        << visible(run.screen) << "\nexpected:\n"
                                        << visible(expectedScreen);
  EXPECT_EQ(std::to_string(run.status) + "\n", readWholeFile(caseDir + "/status"));
  std::map<std::string, std::string> expected = filesIn(caseDir + "/after");
  for (const auto& [name, bytes] : expected) {
    auto found = run.files.find(name);
    if (found == run.files.end()) {
      ADD_FAILURE() << "missing file " << name;
    } else {
      EXPECT_EQ(found->second, bytes) << "file " << name << ", got:\n"
                                      << visible(found->second) << "\nexpected:\n"
                                      << visible(bytes);
    }
  }
  // The loop above covers missing and differing files; this one finds names the recording lacks.
  for (const auto& [name, bytes] : run.files) {
    if (expected.find(name) == expected.end()) ADD_FAILURE() << "unexpected file " << name;
  }
}
