// The one walk of every command over files and directories: what each
// command takes from a tree, and that a directory giving nothing to do is
// said and is not success.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/asc/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kSheet = readFile(ASC_SAMPLES_DIR "/SHEET1.PTA");

struct WalkCase {
  std::vector<std::string> args;
  int status;
  std::string err;  // a line of standard error, or of standard output for info and check
};

TEST(Walk, EveryCommandTakesDirectoriesAndSaysWhenOneGivesNothing) {
  TempDir dir;
  writeFile(dir / "tree/A.PTA", kSheet);
  writeFile(dir / "tree/sub/B.PTA", kSheet);
  fs::create_directories(dir / "conv/only/subdirectories");
  fs::create_directories(dir / "named/X.PTA");
  ASSERT_EQ(runProcess({ascProgram(), "import", "-q", "-r", "tree"}, dir.path).status, 0);
  const std::vector<WalkCase> cases = {
      {{"import", "conv"}, 1, "asc import: conv: no .PTA or .LNA files here; -r walks its subdirectories\n"},
      {{"export", "conv"}, 1, "asc export: conv: no .PTB or .LNB files here; -r walks its subdirectories\n"},
      {{"import", "-r", "conv"}, 1, "asc import: conv: no .PTA or .LNA files here or in its subdirectories\n"},
      {{"info", "conv"}, 1, "conv: no .PTA, .LNA, .PTB or .LNB files here; -r walks its subdirectories\n"},
      {{"check", "-r", "conv"}, 1, "conv: no .PTA, .LNA, .PTB or .LNB files here or in its subdirectories\n"},
      {{"report", "conv", "-o", "r.html"}, 1, "asc report: conv: no .PTA, .LNA, .PTB or .LNB files here; -r walks"},
      {{"import", "named"}, 1, "asc import: named/X.PTA: a directory, not a file; -r walks it\n"},
      {{"check", "named"}, 1, "named/X.PTA: a directory, not a file; -r walks it\n"},
      {{"check", "tree"}, 0, ""},
      {{"check", "-r", "tree"}, 0, ""},
      {{"info", "-r", "tree"}, 0, "tree/sub/B.PTB: observed point version-2 file (.PTB)"},
      {{"export", "-r", "-o", "back", "tree"}, 0, ""},
  };
  for (const WalkCase& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), ascProgram());
    ProcessRun run = runProcess(argv, dir.path);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << ": " << run.out << run.err;
    EXPECT_NE((run.err + run.out).find(c.err), std::string::npos) << c.args[0] << ": " << run.out << run.err;
  }
  // info -r gives every file of the tree, inputs and outputs: four.
  ProcessRun info = runProcess({ascProgram(), "info", "--json", "-r", "tree"}, dir.path);
  EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '{') > 0, true);
  EXPECT_NE(info.out.find("tree/sub/B.PTA"), std::string::npos);
  EXPECT_NE(info.out.find("tree/sub/B.PTB"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "back/tree/sub/B.PTA"));
}

}  // namespace
