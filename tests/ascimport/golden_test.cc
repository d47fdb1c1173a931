// Whole runs of ascimport compared byte for byte with recorded runs: the screen,
// the exit status and every file in the directory afterwards.
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kCases = ASC_GOLDEN_DIR;

class AscimportGolden : public testing::TestWithParam<std::string> {};

TEST_P(AscimportGolden, MatchesRecordedRun) {
  std::string dir = kCases + "/" + GetParam();
  checkGoldenCase(dir, runGoldenCase(ASCIMPORT_PATH, dir));
}

INSTANTIATE_TEST_SUITE_P(Cases, AscimportGolden, testing::ValuesIn(goldenCaseNames(kCases)),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AscimportGolden);

}  // namespace
