// Whole runs of ascimport compared byte for byte with recorded runs: the screen,
// the exit status and every file in the directory afterwards.
#include "tests/support/golden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/harness.h"

namespace {

const std::string kCases = ASC_GOLDEN_DIR;

class AscimportGolden : public testing::TestWithParam<std::string> {};

TEST_P(AscimportGolden, MatchesRecordedRun) {
  std::string dir = kCases + "/" + GetParam();
  checkGoldenRun(ASCIMPORT_PATH, dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, AscimportGolden, testing::ValuesIn(goldenCaseNames(kCases)),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

// An emptied or missing case directory fails instead of running nothing.
TEST(AscimportGoldenCases, AreThere) { expectGoldenCases(kCases); }

// The harness itself: no case at all, and a case with its expected parts but
// no answers, each fail.
TEST(GoldenHarness, EmptyDirectoryAndCaseWithoutAnswersFail) {
  ScratchDir scratch;
  EXPECT_NONFATAL_FAILURE(expectGoldenCases(scratch.path()), "holds no golden case");
  EXPECT_NONFATAL_FAILURE(expectGoldenCases(scratch.path() + "/missing"), "holds no golden case");
  mkdir("quiet", 0755);
  scratch.write("quiet/screen", "");
  scratch.write("quiet/status", "0\n");
  EXPECT_EQ(goldenCaseNames(scratch.path()), std::vector<std::string>{"quiet"});
  EXPECT_NONFATAL_FAILURE(checkGoldenRun(ASCIMPORT_PATH, scratch.path() + "/quiet"), "has no answers file");
}

}  // namespace
