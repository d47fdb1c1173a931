// Inverse projection: the series, the truncated packed result and the range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

// Checks the way back from map metres to packed longitude and latitude, which runs in two layers.
// inverseSeries turns metres into a latitude and an angle from the central meridian, both in
// radians; mapToPacked combines that angle with the meridian and packs the result. Longitude grows
// toward negative x, so the angle is subtracted from the meridian. Both layers answer nullopt for
// input they refuse, and the tests establish that a value exists before reading it.
const double Meridian105 = 105.0 / DegreesPerRadian;

struct InverseCase {
  float x, y;
  PackedAngle longitude, latitude;
  DmsAngle roundedLongitude, roundedLatitude;
};

// The corners of the example sheet after their trip through whole metres.
TEST(InverseProjection, ExampleSheetCorners) {
  // The forward projection gives -42681.0665 for the first corner but stores -42680, so about a
  // metre is lost. The longitude therefore comes back as 105 29 59.955, which is 0.045 seconds
  // short of 105 30 00.
  const InverseCase cases[] = {
      {-42680.0f, 4427667.0f, 1052959955, 400000005, {105, 30, 0}, {40, 0, 0}},
      {42681.0f, 4427667.0f, 1043000002, 400000004, {104, 30, 0}, {40, 0, 0}},
  };
  for (const InverseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    const std::optional<GeoPoint> point = mapToPacked(c.x, c.y, Meridian105);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->longitude, c.longitude);
    EXPECT_EQ(point->latitude, c.latitude);

    // The error left by storing whole metres is far below half a second here, so rounding recovers
    // the corner as it was given.
    const DmsAngle longitude = roundToWholeSeconds(point->longitude);
    const DmsAngle latitude = roundToWholeSeconds(point->latitude);
    EXPECT_EQ(longitude.degrees, c.roundedLongitude.degrees);
    EXPECT_EQ(longitude.minutes, c.roundedLongitude.minutes);
    EXPECT_EQ(longitude.seconds, c.roundedLongitude.seconds);
    EXPECT_EQ(latitude.degrees, c.roundedLatitude.degrees);
    EXPECT_EQ(latitude.minutes, c.roundedLatitude.minutes);
    EXPECT_EQ(latitude.seconds, c.roundedLatitude.seconds);
  }
}

TEST(InverseProjection, OriginGivesTheCentralMeridianOnTheEquator) {
  const std::optional<SeriesAngles> series = inverseSeries(0.0, 0.0);
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->phi, 0.0);
  EXPECT_EQ(series->deltaLambda, 0.0);

  const std::optional<GeoPoint> point = mapToPacked(0.0f, 0.0f, Meridian105);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->latitude, 0);
  // The expected value takes the same trip through radians instead of being written as 1050000000:
  // if the product fell just below 105, truncation would yield 104 59 59.999.
  EXPECT_EQ(point->longitude, degreesToPacked(Meridian105 * DegreesPerRadian));
}

TEST(InverseProjection, AcceptedRangeIncludesItsLimits) {
  struct Case {
    double x, y;
    bool accepted;
  };
  // These values are exact in float as well as in double, so the casts below do not move a case
  // across its limit. Near 8900000 neighbouring floats are one metre apart, which makes 8900001
  // the closest northing that can be refused in both layers.
  const Case cases[] = {
      {0.0, 8900000.0, true},      {0.0, 8900001.0, false}, {0.0, -8900000.0, true}, {0.0, -8900001.0, false},
      {390000.0, 0.0, true},       {-390000.0, 0.0, true},  {390001.0, 0.0, false},  {-390001.0, 0.0, false},
      {390000.0, 8900000.0, true}, {390000.5, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    EXPECT_EQ(inverseSeries(c.x, c.y).has_value(), c.accepted);
    EXPECT_EQ(mapToPacked(static_cast<float>(c.x), static_cast<float>(c.y), Meridian105).has_value(), c.accepted);
  }
}

TEST(InverseProjection, RefusesNonFiniteInputAndUnpackableAngles) {
  // Comparisons with NaN are false, so a check that merely looks for values beyond a limit would
  // let NaN through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(inverseSeries(nan, 0.0).has_value());
  EXPECT_FALSE(inverseSeries(0.0, nan).has_value());
  EXPECT_FALSE(inverseSeries(inf, 0.0).has_value());
  EXPECT_FALSE(inverseSeries(0.0, -inf).has_value());
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(mapToPacked(nanf, 0.0f, Meridian105).has_value());
  EXPECT_FALSE(mapToPacked(0.0f, nanf, Meridian105).has_value());
  // A central meridian read from a hostile file: no number, infinite, or a
  // longitude whose packed form leaves the 32-bit range (4 radians is 229
  // degrees).
  EXPECT_FALSE(mapToPacked(0.0f, 0.0f, nan).has_value());
  EXPECT_FALSE(mapToPacked(0.0f, 0.0f, inf).has_value());
  // The origin itself is accepted by the series, so this refusal comes from packing the longitude
  // and not from the coordinates.
  EXPECT_FALSE(mapToPacked(0.0f, 0.0f, 4.0).has_value());
  EXPECT_FALSE(mapToPacked(0.0f, 0.0f, -1e300).has_value());
  // 3.7 radians (212 degrees) still packs.
  EXPECT_TRUE(mapToPacked(0.0f, 0.0f, 3.7).has_value());
}

TEST(InverseSeries, LongitudeIsOddInXAndLatitudeOddInY) {
  const double positions[][2] = {{42681.0, 4427667.0}, {389733.0, 8883730.0}, {1.0, 1.0}, {250000.0, 123.0}};
  for (const auto& position : positions) {
    const double x = position[0];
    const double y = position[1];
    SCOPED_TRACE(testing::Message() << x << " " << y);
    const std::optional<SeriesAngles> base = inverseSeries(x, y);
    ASSERT_TRUE(base.has_value());
    // Flipping one coordinate must change the sign of its own angle and leave the other angle as
    // it was. Multiplying by 1 or -1 is exact, so the comparisons can demand equal values without
    // a tolerance.
    const double signs[][2] = {{-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& sign : signs) {
      const std::optional<SeriesAngles> mirrored = inverseSeries(sign[0] * x, sign[1] * y);
      ASSERT_TRUE(mirrored.has_value());
      EXPECT_EQ(mirrored->deltaLambda, sign[0] * base->deltaLambda);
      EXPECT_EQ(mirrored->phi, sign[1] * base->phi);
    }
  }
}

// Bit patterns of the series, the same with every compiler and optimisation:
// another evaluation order or fused multiply-adds move the last bits, which
// then decide the truncated thousandth of a second.
TEST(InverseSeries, ExactBitsOfTheNestedEvaluation) {
  struct Case {
    double x, y, phi, deltaLambda;
  };
  // Hexadecimal literals state the doubles without decimal rounding. The first row is a corner of
  // the example sheet: phi is about 0.698 radians, or 40 degrees, and deltaLambda about -0.0087,
  // or half a degree, which subtracted from 105 gives nearly 105.5.
  const Case cases[] = {
      {-42680.0, 4427667.0, 0x1.657185402fd8dp-1, -0x1.1df2960f19914p-7},
      {389733.0, 8883730.0, 0x1.62ed91849b8bcp+0, 0x1.5a78da76cfce4p-2},
      {-250000.0, -3000000.0, -0x1.e45c24d597745p-2, -0x1.6884f9e120588p-5},
      {123456.0, -8899999.0, -0x1.65e95773136a7p+0, 0x1.ccee804d2be81p-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    const std::optional<SeriesAngles> series = inverseSeries(c.x, c.y);
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(series->phi, c.phi);
    EXPECT_EQ(series->deltaLambda, c.deltaLambda);
  }
}

}  // namespace
