// Whole runs of ascexport compared byte for byte with recorded runs: the screen,
// the exit status and every file in the directory afterwards.
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kCases = ASC_GOLDEN_DIR;

class AscexportGolden : public testing::TestWithParam<std::string> {};

TEST_P(AscexportGolden, MatchesRecordedRun) {
  std::string dir = kCases + "/" + GetParam();
  checkGoldenRun(ASCEXPORT_PATH, dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, AscexportGolden, testing::ValuesIn(goldenCaseNames(kCases)),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

// An emptied or missing case directory fails instead of running nothing.
TEST(AscexportGoldenCases, AreThere) { expectGoldenCases(kCases); }

}  // namespace
