// Angle encodings: packing, splitting, rounding and the degree conversions.
#include "geometry/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

// Checks an angle held in one signed 32-bit integer as degrees times 10,000,000 plus minutes times
// 100,000 plus thousandths of a second, so 30 15 20 is 301520000. Tables of inputs and expected
// results drive the packing from parts, the splitting and rounding back into parts, and the
// conversions to and from decimal degrees and text. Two conversions lead from degrees to the
// packed form: degreesToPacked truncates, while packedOfDegrees takes the nearest thousandth. A
// result that cannot be represented is expected as nullopt.
constexpr PackedAngle kMaxPacked = std::numeric_limits<PackedAngle>::max();
constexpr PackedAngle kMinPacked = std::numeric_limits<PackedAngle>::min();

// 180 divided by this constant leaves pi at the eighth decimal, 3.14159262 against 3.14159265, so
// a more precise constant would shift whatever is computed through radians.
TEST(DegreesPerRadian, IsTheSinglePrecisionValueAndNotTrueRadians) {
  EXPECT_EQ(DegreesPerRadian, static_cast<double>(57.29578f));
  EXPECT_EQ(180.0 / DegreesPerRadian, 3.1415926169185964);
  EXPECT_EQ(1.0 / DegreesPerRadian, 0.01745329231621442);
}

struct PackCase {
  std::int16_t degrees, minutes, seconds;
  std::optional<PackedAngle> expected;
};

TEST(PackAngle, SecondsForm) {
  // The largest packed value, 2147483647, reads as 214 74 83.647, so 83 seconds fit while 84 make
  // 2147484000 and are refused. 32767 degrees alone exceed 32 bits once multiplied, so the sum
  // needs a wider type before it can be tested.
  const PackCase cases[] = {
      {30, 15, 20, 301520000},
      {105, 0, 0, 1050000000},
      {-10, -30, 0, -103000000},
      {-10, 30, 0, -97000000},  // components keep their own signs
      {0, 75, 90, 7590000},     // no range test on the components
      {214, 74, 83, 2147483000},
      {-214, -74, -83, -2147483000},
      {214, 74, 84, std::nullopt},  // one second past INT32_MAX
      {-214, -74, -84, std::nullopt},
      {32767, 0, 0, std::nullopt},
      {-32768, -32768, -32768, std::nullopt},
      {0, 0, 32767, 32767000},
      {0, 0, -32768, -32768000},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " " << c.minutes << " " << c.seconds);
    EXPECT_EQ(packAngle(c.degrees, c.minutes, c.seconds), c.expected);
  }
}

struct PackThousandthsCase {
  std::int16_t degrees, minutes;
  std::int32_t thousandths;
  std::optional<PackedAngle> expected;
};

TEST(PackAngle, ThousandthsFormUpToTheEdgesOfTheRange) {
  // The range applies to the total and not to the parts: kMaxPacked thousandths with -1 degree
  // still pack, because the sum falls back inside, but with +1 degree they are refused. The
  // negative side reaches one thousandth further, to 83.648 seconds.
  const PackThousandthsCase cases[] = {
      {30, 15, 20500, 301520500},        {-10, -30, -250, -103000250},
      {214, 74, 83647, kMaxPacked},      {214, 74, 83648, std::nullopt},
      {-214, -74, -83648, kMinPacked},   {-214, -74, -83649, std::nullopt},
      {0, 0, kMaxPacked, kMaxPacked},    {1, 0, kMaxPacked, std::nullopt},
      {0, -1, kMinPacked, std::nullopt}, {-1, 0, kMaxPacked, kMaxPacked - 10000000},
  };
  for (const PackThousandthsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " " << c.minutes << " " << c.thousandths);
    EXPECT_EQ(packAngleThousandths(c.degrees, c.minutes, c.thousandths), c.expected);
  }
}

struct SplitCase {
  PackedAngle angle;
  std::int16_t degrees, minutes;
  std::int32_t thousandths;
};

TEST(SplitPackedAngle, TruncatesAndCarriesOnceEachWay) {
  // Seconds carry into minutes before minutes carry into degrees. 299999999 parts into 29, 99 and
  // 99999; taking off 60000 thousandths leaves 39999 and makes 100 minutes, and taking off 60
  // minutes leaves 40 and makes 30 degrees. In the reverse order 29 59 60.000 would end as 29 60
  // 0.
  const SplitCase cases[] = {
      {301520500, 30, 15, 20500},
      {-103000000, -10, -30, 0},
      {295960000, 30, 0, 0},           // 29 59 60.000
      {296060000, 30, 1, 0},           // 29 60 60.000
      {299999999, 30, 40, 39999},      // 29 99 99.999: one carry each, no more
      {-295960000, -29, -59, -60000},  // negative parts never carry
      {0, 0, 0, 0},
      {-1, 0, 0, -1},
      {kMaxPacked, 215, 15, 23647},
      {kMinPacked, -214, -74, -83648},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.angle);
    const SplitAngle split = splitPackedAngle(c.angle);
    EXPECT_EQ(split.degrees, c.degrees);
    EXPECT_EQ(split.minutes, c.minutes);
    EXPECT_EQ(split.thousandths, c.thousandths);
  }
}

struct RoundCase {
  PackedAngle angle;
  std::int16_t degrees, minutes, seconds;
};

TEST(RoundToWholeSeconds, HalvesAwayFromZeroOnBothSides) {
  // Half a second added to 29 59 59.500 gives 29 59 60.000, which then has to carry up to 30 0 0.
  // The magnitude of kMinPacked, 2147483648, does not fit 32 signed bits, so even negating it
  // needs a wider type.
  const RoundCase cases[] = {
      {295959500, 30, 0, 0},
      {295959499, 29, 59, 59},
      {295959999, 30, 0, 0},  // what the truncating inverse gives for 30 degrees
      {301520500, 30, 15, 21},
      {0, 0, 0, 0},
      // A negative angle rounds as its magnitude and keeps its sign in every
      // component, so a southern or eastern corner comes back as typed.
      {-295959500, -30, 0, 0},
      {-295959499, -29, -59, -59},
      {-295959999, -30, 0, 0},
      {-103000250, -10, -30, 0},
      {-500, 0, 0, -1},
      {-499, 0, 0, 0},
      // The half second would overflow a 32-bit sum here.
      {kMaxPacked, 215, 15, 24},
      {kMinPacked, -215, -15, -24},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.angle);
    const DmsAngle rounded = roundToWholeSeconds(c.angle);
    EXPECT_EQ(rounded.degrees, c.degrees);
    EXPECT_EQ(rounded.minutes, c.minutes);
    EXPECT_EQ(rounded.seconds, c.seconds);
  }
}

TEST(PackedToDegrees, KeepsItsEvaluationOrder) {
  EXPECT_EQ(packedToDegrees(1051500000), 105.25);
  EXPECT_EQ(packedToDegrees(-103000000), -10.5);
  EXPECT_EQ(packedToDegrees(0), 0.0);
  // Minutes and seconds are summed before the degrees are added; adding the
  // degrees first gives 40.118605277777782 here.
  EXPECT_EQ(packedToDegrees(400706979), 40.118605277777775);
  // No carries: 29 degrees 99 minutes is taken as it stands.
  EXPECT_EQ(packedToDegrees(299900000), 29.0 + 99.0 / 60.0);
}

struct DmsCase {
  std::int16_t degrees, minutes, seconds;
  float expected;
};

TEST(DmsToDegrees, RoundsOnceToSinglePrecision) {
  const DmsCase cases[] = {
      {105, 30, 0, 105.5f},
      {30, 15, 20, 30.255556106567383f},
      {-10, -30, 0, -10.5f},
      {-10, 30, 0, -9.5f},
      // Summing in float gives 104.01722717285156 here.
      {104, 1, 2, 104.01721954345703f},
      // Rounding each quotient to float first gives 0.016944445669651031.
      {0, 1, 1, 0.016944443807005882f},
  };
  for (const DmsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " " << c.minutes << " " << c.seconds);
    // The wrong results named in the table lie one float step away, about 0.0000076 at 104
    // degrees, so a comparison with a looser tolerance would let them pass.
    EXPECT_EQ(dmsToDegrees({c.degrees, c.minutes, c.seconds}), c.expected);
  }
}

struct DegreesCase {
  double degrees;
  std::optional<PackedAngle> expected;
};

TEST(DegreesToPacked, TruncatesEveryComponent) {
  // 12.3456789 is 12 degrees and 20.740734 minutes, and the fraction of a minute is 44.44404
  // seconds, cut to 12 20 44.444. The cut goes toward zero, so negative inputs mirror positive
  // ones. 29.999999999 stays at 29 59 59.999.
  const DegreesCase cases[] = {
      {30.0, 300000000},
      {45.5, 453000000},
      {12.3456789, 122044444},
      {29.999999999, 295959999},
      {-12.3456789, -122044444},
      {-10.5, -103000000},
      {0.0, 0},
      {-0.0, 0},
      {214.99, 2145924000},
      {-214.99, -2145924000},
  };
  for (const DegreesCase& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(degreesToPacked(c.degrees), c.expected);
  }
}

TEST(DegreesToPacked, RefusesWhatCannotBePacked) {
  // 214 59 59.999 still fits, but 215 degrees would be 2150000000, past the 32-bit limit. NaN,
  // infinities and huge values must be turned away before any conversion to an integer, which C++
  // leaves undefined for them.
  const double refused[] = {215.0,
                            -215.0,
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double degrees : refused) {
    SCOPED_TRACE(degrees);
    EXPECT_EQ(degreesToPacked(degrees), std::nullopt);
  }
}

// The corner text the driver's options and sheet fields take.
TEST(ParseDms, ReadsPartsAndRefusesWhatIsNoAngle) {
  struct Case {
    const char* text;
    std::optional<DmsAngle> expected;
  };
  // Blanks around a part are accepted and a missing or empty part counts as zero, yet wholly empty
  // text is refused. 40000 does not fit a 16-bit part.
  const Case cases[] = {
      {"30,7,30", DmsAngle{30, 7, 30}},
      {" 97 , 7 ,30 ", DmsAngle{97, 7, 30}},
      {"97", DmsAngle{97, 0, 0}},
      {"97,,30", DmsAngle{97, 0, 30}},
      {"-10,-30,0", DmsAngle{-10, -30, 0}},
      {"+5,0", DmsAngle{5, 0, 0}},
      {"0,90,0", DmsAngle{0, 90, 0}},  // no range test here: the corner checks name it
      {"", std::nullopt},
      {"1,2,3,4", std::nullopt},
      {"30.5", std::nullopt},
      {"5x", std::nullopt},
      {"+-5", std::nullopt},
      {"40000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseDms(c.text);
    // This has to stop the test on a mismatch, because the comparison below reads both optionals.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(formatDms(*got), formatDms(*c.expected));
  }
  EXPECT_EQ(formatDms(DmsAngle{-10, -30, 0}), "-10,-30,0");
}

TEST(PackedOfDegrees, NearestThousandthAndBack) {
  EXPECT_EQ(packedOfDegrees(30.125), 300730000);
  EXPECT_EQ(packedOfDegrees(-97.0625), -970345000);
  // Truncation, as in degreesToPacked, would leave 295959999 here.
  EXPECT_EQ(packedOfDegrees(29.9999999999), 300000000);  // rounds up across both carries
  EXPECT_EQ(packedOfDegrees(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(packedOfDegrees(216.0), std::nullopt);
  // The way back is held to within four units in the last place, unlike packedToDegrees, which has
  // to match exactly.
  EXPECT_DOUBLE_EQ(degreesOfPacked(300730000), 30.125);
  EXPECT_DOUBLE_EQ(degreesOfPacked(-970345000), -97.0625);
}

}  // namespace
