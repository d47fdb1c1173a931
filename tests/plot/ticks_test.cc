// The tick locators: round values inside the range, never more than asked,
// and their text.
#include "plot/ticks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each row gives a range, a limit and the exact ticks expected. For -12.25 to 712 with at most 5,
// a step of 100 would give eight values, so 200 is used and gives four. Ranges that are reversed,
// infinite or not a number must give no ticks.
TEST(RoundTicks, TableOfRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double lo, hi;
    int most;
    std::vector<double> values;
    std::vector<std::string> texts;  // empty: not checked
  } cases[] = {
      {-12.25, 712, 5, {0, 200, 400, 600}, {"0", "200", "400", "600"}},
      {0, 712, 8, {0, 100, 200, 300, 400, 500, 600, 700}, {}},
      {0, 1, 5, {0, 0.5, 1}, {"0.0", "0.5", "1.0"}},
      {-5, -1, 5, {-5, -4, -3, -2, -1}, {"-5", "-4", "-3", "-2", "-1"}},
      {0.001, 0.004, 5, {0.001, 0.002, 0.003, 0.004}, {"0.001", "0.002", "0.003", "0.004"}},
      {-0.4, 0.4, 3, {0}, {"0.0"}},  // never "-0"
      {1e6, 5e6, 5, {1e6, 2e6, 3e6, 4e6, 5e6}, {"1000000", "2000000", "3000000", "4000000", "5000000"}},
      {623.1, 623.4, 5, {623.1, 623.2, 623.3, 623.4}, {"623.1", "623.2", "623.3", "623.4"}},
      {-3.4e38, 3.4e38, 5, {-2e38, 0, 2e38}, {"-2e+38", "0", "2e+38"}},
      {0, 2e-8, 5, {0, 5e-9, 1e-8, 1.5e-8, 2e-8}, {"0", "5e-09", "1e-08", "1.5e-08", "2e-08"}},
      {0, 712, 1, {0, 500}, {}},              // two at least
      {623.5, 623.5, 5, {623.5}, {"623.5"}},  // one value: itself
      {nan, 1, 5, {}, {}},
      {0, inf, 5, {}, {}},
      {-inf, 0, 5, {}, {}},
      {2, 1, 5, {}, {}},
  };
  for (const Case& c : cases) {
    RoundTicks ticks = roundTicks(c.lo, c.hi, c.most);
    std::string shown = std::to_string(c.lo) + " to " + std::to_string(c.hi) + ", " + std::to_string(c.most);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(ticks.values.size(), c.values.size()) << shown;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // The relative part of the tolerance vanishes at an expected 0, so the small absolute part
      // covers that case.
      EXPECT_NEAR(ticks.values[i], c.values[i], std::abs(c.values[i]) * 1e-12 + 1e-15) << shown;
      EXPECT_GE(ticks.values[i], c.lo - std::abs(c.lo) * 1e-12) << shown;
      EXPECT_LE(ticks.values[i], c.hi + std::abs(c.hi) * 1e-12) << shown;
      if (!c.texts.empty()) {
        EXPECT_EQ(tickText(ticks, ticks.values[i]), c.texts[i]) << shown;
      }
    }
  }
}

TEST(RoundTicks, StepIsOneTwoOrFiveTimesAPowerOfTenAndTheCountWithinTheLimit) {
  for (double lo : {-1234.5, -0.03, 0.0, 17.0, 99999.0}) {
    for (double span : {1e-3, 0.7, 1.0, 3.3, 724.25, 1e5, 3.7e9}) {
      // Limits start at 2 because a limit of 1 still yields two ticks, as the table above shows,
      // and would break the size check below.
      for (int most : {2, 3, 5, 7}) {
        RoundTicks ticks = roundTicks(lo, lo + span, most);
        ASSERT_FALSE(ticks.values.empty()) << lo << " " << span << " " << most;
        EXPECT_LE(ticks.values.size(), static_cast<std::size_t>(most));
        // Dividing by the power of ten at or below the step leaves its leading factor: 200 / 100
        // gives 2.
        double mantissa = ticks.step / std::pow(10.0, std::floor(std::log10(ticks.step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
            << ticks.step;
        // The next smaller round step would give too many.
        double smaller = ticks.step * (std::abs(mantissa - 5) < 1e-9 ? 0.4 : 0.5);
        // Counts the multiples of the smaller step inside the range. From 0 to 1 with a limit of 5
        // the step is 0.5, the smaller one 0.2, and the count 5 - 0 + 1 = 6, which is over the
        // limit. The 1e-9 keeps an end that is itself a multiple from being lost to rounding.
        double count = std::floor((lo + span) / smaller + 1e-9) - std::ceil(lo / smaller - 1e-9) + 1;
        EXPECT_GT(count, most) << lo << " " << span << " " << most;
      }
    }
  }
}

// In each row the whole intervals that fit in the span stay within the limit: 450 / 60 gives
// seven. A span of 0 still gives an interval of 1, never 0.
TEST(AngleTicks, TableOfSpans) {
  struct Case {
    int span, most, interval;
  } cases[] = {
      {450, 7, 60}, {450, 3, 120}, {450, 100, 5}, {0, 5, 1}, {25200, 4, 7200}, {3600, 1, 3600}, {1000000, 2, 360000},
  };
  for (const Case& c : cases) EXPECT_EQ(angleTickInterval(c.span, c.most), c.interval) << c.span << " " << c.most;
}

}  // namespace
