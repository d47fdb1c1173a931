// The command line of asc: what the parser refuses and what help shows.
// Every message names the command it comes from, the parser's too, and a
// wrong command line exits with 2.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/asc/process.h"

namespace {

// One command line and what it must give. An empty err or out is a demand too: that stream must
// then hold nothing at all.
struct Case {
  std::vector<std::string> args;
  int status;
  std::string err;  // how standard error begins; empty: nothing there
  std::string out;  // a line standard output holds; empty: nothing there
};

TEST(CommandLine, StatusAndMessageOfEveryKindOfMistake) {
  const Case cases[] = {
      {{}, 2, "asc: a command is required; the commands are info, check, ", ""},
      {{"nosuch"}, 2, "asc: there is no command nosuch; the commands are info, check, ", ""},
      {{"nosuch", "--help"}, 2, "asc: there is no command nosuch;", ""},
      {{"--bogus"}, 2, "asc: there is no option --bogus before the command", ""},
      {{"import"}, 2, "asc import: PATH is required", ""},
      {{"import", "-j", "0", "x"}, 2, "asc import: --jobs: ", ""},
      {{"import", "--bogus", "x"}, 2, "asc import: The following argument was not expected: --bogus", ""},
      {{"plot", "SHEET1.PTA"}, 2, "asc plot: --output is required", ""},
      {{"help", "nosuch"}, 2, "asc help: there is no command nosuch; the commands are info, check, ", ""},
      {{"help"}, 0, "", "Usage: asc [OPTIONS] COMMAND"},
      {{"--help"}, 0, "", "Usage: asc [OPTIONS] COMMAND"},
      {{"help", "import"}, 0, "", "Usage: asc import [OPTIONS] PATH..."},
      {{"import", "--help"}, 0, "", "Usage: asc import [OPTIONS] PATH..."},
      {{"help", "plot"}, 0, "", "Usage: asc plot [OPTIONS] POINTS [BOUNDARY...]"},
      {{"--version"}, 0, "", "asc " ASC_VERSION},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The program's path comes first, so args holds just what a user types after asc.
    std::vector<std::string> argv{ascProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessRun run = runProcess(argv, dir.path);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    // Compares the beginning only, so the rest of a message, such as the full list of commands,
    // may change without touching this table.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << shown;
    EXPECT_EQ(run.err.empty(), c.err.empty()) << shown << run.err;
    std::istringstream lines(run.err);
    // A message of several lines must carry the prefix on each of them; a match at position 0
    // means the line starts with it.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("asc", 0), 0u) << shown << line;
    EXPECT_EQ(run.out.empty(), c.out.empty()) << shown << run.out;
    if (!c.out.empty()) {
      // The line feed put before the output lets its first line match like any other. With one on
      // both sides the text must be a whole line, so a usage line with more words after it does
      // not pass.
      EXPECT_NE(("\n" + run.out).find("\n" + c.out + "\n"), std::string::npos) << shown << run.out;
    }
  }
}

// Compares the two outputs with each other and not with a fixed text, so help can be reworded
// freely as long as both ways print the same.
TEST(CommandLine, HelpOfACommandIsTheSameBothWays) {
  TempDir dir;
  for (const char* command : {"info", "check", "import", "export", "plot", "report"}) {
    ProcessRun asked = runProcess({ascProgram(), "help", command}, dir.path);
    ProcessRun flag = runProcess({ascProgram(), command, "--help"}, dir.path);
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, flag.out) << command;
  }
}

}  // namespace
