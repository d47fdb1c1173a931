// Golden runs: a program run from start to end in a scratch directory, its
// screen bytes, exit status and every file left behind compared byte for
// byte with the recorded ones.
//
// A case is a directory:
//   about     one line saying what the case shows (not compared)
//   answers   the operator's lines, given as standard input
//   before/   files in the directory when the run starts (optional)
//   screen    expected standard output, byte for byte
//   status    expected exit status
//   after/    every file expected in the directory afterwards (optional)
// With ASC_UPDATE_GOLDEN=1 in the environment the expected parts are
// rewritten from the run instead.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
  std::string screen;
  int status = -1;
  std::map<std::string, std::string> files;  // name -> bytes, after the run
};

// Every subdirectory of root, sorted by name: each is a case, and one
// without answers fails rather than being passed over.
std::vector<std::string> goldenCaseNames(const std::string& root);

// Fails the running test when root holds no case (a missing or emptied
// directory would otherwise pass with nothing run).
void expectGoldenCases(const std::string& root);

// Runs the program on a case and checks the run; a case without answers
// fails with that reason.
void checkGoldenRun(const std::string& program, const std::string& caseDir);

// The command a golden run starts: the program as built, or the words of
// ASC_GOLDEN_COMMAND (split at blanks) when it is set, for instance an
// emulator and the program cross-built for another machine.
std::vector<std::string> goldenCommand(const std::string& program);

// Runs the program (its golden command) on a case in a fresh scratch
// directory.
ProgramRun runGoldenCase(const std::string& program, const std::string& caseDir);

// Runs a command (looked up on PATH) in the current directory with the given
// standard input; a run that takes longer than the limit is killed (status
// -1).
ProgramRun runProgramHere(const std::vector<std::string>& command, const std::string& input, int secondsLimit = 20);

// Compares with (or records) the case's expected parts; reports through
// GoogleTest expectations.
void checkGoldenCase(const std::string& caseDir, const ProgramRun& run);

// Bytes shown readably in a failure message: control bytes as \r, \n, \x1A.
std::string visible(const std::string& bytes);
