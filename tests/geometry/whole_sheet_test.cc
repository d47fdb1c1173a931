// The one-pass projection of a sheet's points, held bit for bit to the
// per-point function it stands for.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

const double Meridian105 = 105.0 / DegreesPerRadian;

struct Positions {
  std::vector<PackedAngle> longitude;
  std::vector<PackedAngle> latitude;
  void add(PackedAngle lon, PackedAngle lat) {
    longitude.push_back(lon);
    latitude.push_back(lat);
  }
};

// The same value to the bit, or both no number.
bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}
bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

double radiansOf(PackedAngle angle) { return packedToDegrees(angle) / DegreesPerRadian; }

// Lengths of the runs a sheet's points are projected in: one point, whole
// blocks, a block and a tail.
constexpr std::size_t kRuns[] = {1, 63, 64, 65, 500, 127, 2};

// Compares the one-pass series and projection of the positions, in runs of
// every length, with forwardSeries and projectToMap point by point; the count
// returned must be the reference's count of points without a result.
// Returns the number of points that differ.
int differencesFromReference(const Positions& positions, double centralMeridian) {
  const std::size_t n = positions.longitude.size();
  std::vector<double> easting(n), northing(n);
  std::vector<float> x(n), y(n);
  int outside = 0;
  for (std::size_t at = 0, k = 0; at < n; ++k) {
    const std::size_t run = std::min(kRuns[k % std::size(kRuns)], n - at);
    const auto lon = std::span(positions.longitude).subspan(at, run);
    const auto lat = std::span(positions.latitude).subspan(at, run);
    forwardSeriesAll(lon, lat, centralMeridian, std::span(easting).subspan(at, run),
                     std::span(northing).subspan(at, run));
    outside += projectToMapAll(lon, lat, centralMeridian, std::span(x).subspan(at, run), std::span(y).subspan(at, run));
    at += run;
  }
  int expectedOutside = 0;
  int differences = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const PackedAngle lon = positions.longitude[i];
    const PackedAngle lat = positions.latitude[i];
    const std::optional<SeriesPoint> series = forwardSeries(radiansOf(lat), centralMeridian - radiansOf(lon));
    const std::optional<MapPoint> map = projectToMap(lon, lat, centralMeridian);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    if (!map) ++expectedOutside;
    if (!sameBits(easting[i], series ? series->easting : nan) ||
        !sameBits(northing[i], series ? series->northing : nan) || !sameBits(x[i], map ? map->x : nanf) ||
        !sameBits(y[i], map ? map->y : nanf)) {
      if (++differences <= 5) {
        ADD_FAILURE() << "point " << lon << " " << lat << ": " << easting[i] << " " << northing[i] << " " << x[i] << " "
                      << y[i];
      }
    }
  }
  EXPECT_EQ(outside, expectedOutside);
  return differences;
}

// Every minute and thousandth of a second of one degree, in both parts of a
// packed angle and with either sign, in latitude and longitude at once: the
// longitude runs through the same parts from the other end, so that every
// value meets many others.
TEST(ForwardProjectionAll, EveryMinuteAndThousandthOfADegreeAsTheReference) {
  struct Sweep {
    int latitudeDegrees, longitudeDegrees, sign;
  };
  const Sweep sweeps[] = {{40, 104, 1}, {0, 105, -1}, {79, 107, 1}};
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(testing::Message() << s.latitudeDegrees << " " << s.longitudeDegrees << " " << s.sign);
    Positions positions;
    constexpr int kParts = 60 * 60000;
    for (int k = 0; k < kParts; ++k) {
      const int back = kParts - 1 - k;
      const PackedAngle lat = s.latitudeDegrees * 10000000 + k / 60000 * 100000 + k % 60000;
      const PackedAngle lon = s.longitudeDegrees * 10000000 + back / 60000 * 100000 + back % 60000;
      positions.add(lon, s.sign * lat);
    }
    EXPECT_EQ(differencesFromReference(positions, Meridian105), 0);
  }
}

// Angles that are none a file should hold (minutes and thousandths past 59
// and 59999, parts of mixed sign, the whole 32-bit range), positions on both
// sides of the range's limits, and central meridians of every kind.
TEST(ForwardProjectionAll, RandomPositionsAndMeridiansAsTheReference) {
  std::mt19937 random(23);
  std::uniform_int_distribution<PackedAngle> any(std::numeric_limits<PackedAngle>::min(),
                                                 std::numeric_limits<PackedAngle>::max());
  std::uniform_int_distribution<PackedAngle> near(-400000, 400000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double meridians[] = {Meridian105, -Meridian105, 0.0, -0.0, 1.0 / DegreesPerRadian, 3.1, nan, inf, 1e300};
  for (double meridian : meridians) {
    SCOPED_TRACE(meridian);
    Positions positions;
    for (int k = 0; k < 20000; ++k) positions.add(any(random), any(random));
    for (int k = 0; k < 20000; ++k) positions.add(any(random) / 20, any(random) / 25);
    // 80 00 07 and 3 30 00.7 from the meridian, the limits of the range.
    const auto meridianPacked = packedOfDegrees(meridian * DegreesPerRadian);
    const PackedAngle centre = meridianPacked ? *meridianPacked : 1050000000;
    for (int k = 0; k < 20000; ++k) {
      const int sign = k % 2 == 0 ? 1 : -1;
      positions.add(centre + near(random), sign * (800007000 + near(random)));
      positions.add(centre + sign * (33000700 + near(random)), near(random) * 1000);
    }
    EXPECT_EQ(differencesFromReference(positions, meridian), 0);
  }
}

TEST(ForwardProjectionAll, NoPointsAndUnequalSpans) {
  std::vector<float> x(3, 7.0f), y(3, 7.0f);
  EXPECT_EQ(projectToMapAll({}, {}, Meridian105, x, y), 0);
  EXPECT_EQ(x[0], 7.0f);
  // As many points as the shortest span: here one.
  const PackedAngle lon[] = {1050000000, 1050000000};
  const PackedAngle lat[] = {400000000};
  EXPECT_EQ(projectToMapAll(lon, lat, Meridian105, x, y), 0);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(y[0], 4427547.0f);
  EXPECT_EQ(x[1], 7.0f);
}

// The inverse direction: map coordinates and the one-pass series and
// packing against inverseSeries and mapToPacked.
struct MapPoints {
  std::vector<float> x;
  std::vector<float> y;
};

int inverseDifferencesFromReference(const MapPoints& points, double centralMeridian) {
  const std::size_t n = points.x.size();
  std::vector<double> phi(n), deltaLambda(n);
  std::vector<PackedAngle> lon(n, -1), lat(n, -1);
  const auto outside = std::make_unique<bool[]>(n);
  int outsideCount = 0;
  for (std::size_t at = 0, k = 0; at < n; ++k) {
    const std::size_t run = std::min(kRuns[k % std::size(kRuns)], n - at);
    const auto x = std::span(points.x).subspan(at, run);
    const auto y = std::span(points.y).subspan(at, run);
    inverseSeriesAll(x, y, std::span(phi).subspan(at, run), std::span(deltaLambda).subspan(at, run));
    outsideCount += mapToPackedAll(x, y, centralMeridian, std::span(lon).subspan(at, run),
                                   std::span(lat).subspan(at, run), std::span(outside.get() + at, run));
    at += run;
  }
  int expectedOutside = 0;
  int differences = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = points.x[i];
    const float y = points.y[i];
    const std::optional<SeriesAngles> series = inverseSeries(x, y);
    const std::optional<GeoPoint> back = mapToPacked(x, y, centralMeridian);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!back) ++expectedOutside;
    const bool same = sameBits(phi[i], series ? series->phi : nan) &&
                      sameBits(deltaLambda[i], series ? series->deltaLambda : nan) && outside[i] == !back &&
                      lon[i] == (back ? back->longitude : 0) && lat[i] == (back ? back->latitude : 0);
    if (!same && ++differences <= 5) {
      ADD_FAILURE() << "point " << x << " " << y << ": " << phi[i] << " " << deltaLambda[i] << " " << lon[i] << " "
                    << lat[i];
    }
  }
  EXPECT_EQ(outsideCount, expectedOutside);
  return differences;
}

// Every whole metre east and west across the range and past its limits, at
// northings from pole to pole; then float bit patterns of every kind (NaN,
// infinities, subnormals, fractions of a metre) under central meridians of
// every kind.
TEST(InverseProjectionAll, WholeMetresAcrossTheRangeAndRandomFloatsAsTheReference) {
  MapPoints sweep;
  for (int x = -390010; x <= 390010; ++x) {
    sweep.x.push_back(static_cast<float>(x));
    sweep.y.push_back(static_cast<float>((x * 23) % 8900010));
  }
  EXPECT_EQ(inverseDifferencesFromReference(sweep, Meridian105), 0);

  std::mt19937 random(23);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<float> metres(-9.0e6f, 9.0e6f);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double meridians[] = {Meridian105, -Meridian105, 0.0, 3.1, -3.7, nan, inf, 1e300};
  for (double meridian : meridians) {
    SCOPED_TRACE(meridian);
    MapPoints points;
    for (int k = 0; k < 20000; ++k) {
      points.x.push_back(std::bit_cast<float>(bits(random)));
      points.y.push_back(std::bit_cast<float>(bits(random)));
      points.x.push_back(metres(random) / 20);
      points.y.push_back(metres(random));
    }
    EXPECT_EQ(inverseDifferencesFromReference(points, meridian), 0);
  }
}

}  // namespace
