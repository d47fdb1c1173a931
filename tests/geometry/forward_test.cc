// Forward projection: the series, the whole-metre rounding and the range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

// The sheet 105 30 00 to 104 30 00: central meridian 105 degrees.
const double Meridian105 = 105.0 / DegreesPerRadian;

double radiansOf(PackedAngle angle) { return packedToDegrees(angle) / DegreesPerRadian; }

TEST(ForwardProjection, CentralMeridianOf105Degrees) { EXPECT_EQ(Meridian105, 1.8325956932025145); }

struct ProjectionCase {
  PackedAngle longitude, latitude;
  double easting, northing;
  float x, y;
};

// E and N to four decimals, and the stored metres. The first two rows differ
// only in the side of the meridian, yet X is -42680 against 42681: the half
// metre is added before truncating toward zero.
TEST(ForwardProjection, ExampleSheet) {
  const ProjectionCase cases[] = {
      {1053000000, 400000000, -42681.0665, 4427666.8281, -42680.0f, 4427667.0f},
      {1043000000, 400000000, 42681.0665, 4427666.8281, 42681.0f, 4427667.0f},
      {1050000000, 400000000, 0.0, 4427547.1193, 0.0f, 4427547.0f},
      {1053000000, 410000000, -42051.9730, 4538665.4775, -42051.0f, 4538665.0f},
      {1043000000, 410000000, 42051.9730, 4538665.4775, 42052.0f, 4538665.0f},
  };
  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.longitude << " " << c.latitude);
    const std::optional<SeriesPoint> series =
        forwardSeries(radiansOf(c.latitude), Meridian105 - radiansOf(c.longitude));
    ASSERT_TRUE(series.has_value());
    EXPECT_NEAR(series->easting, c.easting, 0.00005);
    EXPECT_NEAR(series->northing, c.northing, 0.00005);

    const std::optional<MapPoint> map = projectToMap(c.longitude, c.latitude, Meridian105);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->x, c.x);
    EXPECT_EQ(map->y, c.y);
  }
}

// Positions near the equator chosen so that E (or N) falls just where the
// rounding rule shows: add half a metre, truncate toward zero.
TEST(ForwardProjection, WholeMetresRoundHalvesUpForPositiveValuesOnly) {
  struct Case {
    PackedAngle longitude, latitude;
    double easting, northing;  // approximate, to show which case this is
    float x, y;
  };
  const Case cases[] = {
      {1050000088, 0, -2.72, 0.0, -2.0f, 0.0f},   {1050000075, 0, -2.32, 0.0, -1.0f, 0.0f},
      {1050000020, 0, -0.62, 0.0, 0.0f, 0.0f},    {1045959919, 0, 2.504, 0.0, 3.0f, 0.0f},  // 104 59 59.919
      {1045959922, 0, 2.41, 0.0, 2.0f, 0.0f},     {1050000000, -88, 0.0, -2.70, 0.0f, -2.0f},
      {1050000000, -80, 0.0, -2.46, 0.0f, -1.0f}, {1050000000, 0, 0.0, 0.0, 0.0f, 0.0f},  // meridian on the equator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.longitude << " " << c.latitude);
    const std::optional<SeriesPoint> series =
        forwardSeries(radiansOf(c.latitude), Meridian105 - radiansOf(c.longitude));
    ASSERT_TRUE(series.has_value());
    EXPECT_NEAR(series->easting, c.easting, 0.01);
    EXPECT_NEAR(series->northing, c.northing, 0.01);
    const std::optional<MapPoint> map = projectToMap(c.longitude, c.latitude, Meridian105);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->x, c.x);
    EXPECT_EQ(map->y, c.y);
  }
}

TEST(ForwardProjection, AcceptedRangeIncludesItsLimits) {
  struct Case {
    PackedAngle longitude, latitude;
    bool accepted;
  };
  const Case cases[] = {
      {1050000000, 800007000, true},   // 80 00 07
      {1050000000, 800008000, false},  // 80 00 08
      {1050000000, -800007000, true},  {1050000000, -800008000, false},
      {1012959300, 0, true},                                           // 101 29 59.3: 3 30 00.7 east
      {1012959200, 0, false},                                          // 101 29 59.2
      {1083000700, 0, true},                                           // 108 30 00.7: 3 30 00.7 west
      {1083000800, 0, false},          {1012959300, 800007000, true},  // both limits together
      {1012959300, -800008000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.longitude << " " << c.latitude);
    EXPECT_EQ(projectToMap(c.longitude, c.latitude, Meridian105).has_value(), c.accepted);
    EXPECT_EQ(forwardSeries(radiansOf(c.latitude), Meridian105 - radiansOf(c.longitude)).has_value(), c.accepted);
  }
}

TEST(ForwardProjection, RefusesNonFiniteInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(forwardSeries(nan, 0.0).has_value());
  EXPECT_FALSE(forwardSeries(0.0, nan).has_value());
  EXPECT_FALSE(forwardSeries(inf, 0.0).has_value());
  EXPECT_FALSE(forwardSeries(0.0, -inf).has_value());
  // A central meridian that is no number, or far off, leaves no result.
  EXPECT_FALSE(projectToMap(1050000000, 400000000, nan).has_value());
  EXPECT_FALSE(projectToMap(1050000000, 400000000, inf).has_value());
  EXPECT_FALSE(projectToMap(1050000000, 400000000, 1e300).has_value());
  // Packed extremes are just far outside the range.
  EXPECT_FALSE(projectToMap(std::numeric_limits<PackedAngle>::max(), 0, Meridian105).has_value());
  EXPECT_FALSE(projectToMap(1050000000, std::numeric_limits<PackedAngle>::min(), Meridian105).has_value());
}

TEST(ForwardSeries, EastingIsOddInLongitudeAndNorthingOddInLatitude) {
  const double positions[][2] = {{0.6981317, 0.0087266}, {1.3962, -0.0610}, {0.01, 0.0001}, {1.1, 0.03}};
  for (const auto& position : positions) {
    const double phi = position[0];
    const double deltaLambda = position[1];
    SCOPED_TRACE(testing::Message() << phi << " " << deltaLambda);
    const std::optional<SeriesPoint> base = forwardSeries(phi, deltaLambda);
    const std::optional<SeriesPoint> mirrored = forwardSeries(-phi, -deltaLambda);
    ASSERT_TRUE(base.has_value());
    ASSERT_TRUE(mirrored.has_value());
    EXPECT_EQ(mirrored->easting, -base->easting);
    EXPECT_EQ(mirrored->northing, -base->northing);
  }
}

// Bit patterns of the series, the same with every compiler and optimisation.
// A polynomial evaluated in another order, or multiply-adds fused by the
// compiler, moves the last bits, and near a half metre those decide the
// stored coordinate. (The coefficients themselves are checked against an
// independent projection elsewhere.)
TEST(ForwardSeries, ExactBitsOfTheNestedEvaluation) {
  struct Case {
    double phi, deltaLambda, easting, northing;
  };
  const Case cases[] = {
      {-0x1.0c083126e978dp+0, -0x1.2bd3c36113405p-7, -0x1.c912e7b0267a7p+14, -0x1.95e32fbface3fp+22},
      {0x1.65604189374bcp-1, -0x1.2bd3c36113405p-6, -0x1.5da9d13c53a48p+16, 0x1.0e37905d83024p+22},
      {0x1.2fc504816f007p+0, -0x1.f3b645a1cac09p-7, -0x1.1d8854cbe755ap+15, 0x1.cc4c15d7d69eap+22},
      {-0x1.65604189374bcp+0, -0x1.c1bda5119ce08p-6, -0x1.dd12960bdecbap+14, -0x1.0f006f5d57144p+23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.phi << " " << c.deltaLambda);
    const std::optional<SeriesPoint> series = forwardSeries(c.phi, c.deltaLambda);
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(series->easting, c.easting);
    EXPECT_EQ(series->northing, c.northing);
  }
}

}  // namespace
