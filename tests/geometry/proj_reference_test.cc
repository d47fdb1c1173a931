// Accuracy of the projection series against an independent Transverse
// Mercator: PROJ's exact algorithm on the Clarke 1866 ellipsoid, scale 0.9996
// on the central meridian, no false easting or northing.
//
// Conventions bridged here:
// - Longitudes count positive to the west in this system and to the east in
//   PROJ, so PROJ's longitude is minus ours, and its lon_0 minus our central
//   meridian. Its easting is then our X: both grow eastward.
// - PROJ reads lon_0 in degrees and converts with the true pi/180, so the
//   central meridian is written out with the true 180/pi, never with
//   DegreesPerRadian (that would shift the meridian by 8e-9 rad, 5 cm).
// - The series take and give radians. They are compared with PROJ in
//   radians, and the differences turned into seconds of arc with 180/pi.
//   The packed results of mapToPacked are not compared: they scale radians by
//   DegreesPerRadian, which differs from 180/pi by 4.4e-9 relative, a
//   deliberate offset of up to 0.0013 seconds at 80 degrees that both programs
//   share and that is not an error of the series.
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTrueDegreesPerRadian = 180.0 / kPi;
constexpr double kSecondsPerRadian = kTrueDegreesPerRadian * 3600.0;

constexpr double kLatitudeSquaredLimit = 1.9496536;
constexpr double kLongitudeSquaredLimit = 0.0037319881;

// The largest value whose square the forward series still accepts.
double largestAccepted(double squaredLimit) {
  double value = std::sqrt(squaredLimit);
  while (value * value > squaredLimit) value = std::nextafter(value, 0.0);
  return value;
}

// Central meridians in radians, west positive: both hemispheres of longitude.
const double Meridians[] = {1.8325956932025145, -0.6, 0.0, 3.05, -2.9};

// Points per axis of the grid of positions: 41 x 21 per central meridian,
// including both limits of both ranges.
constexpr int kLatitudeSteps = 40;
constexpr int kLongitudeSteps = 20;

class ProjReference : public testing::Test {
 protected:
  void SetUp() override { context_ = proj_context_create(); }
  void TearDown() override {
    if (projection_ != nullptr) proj_destroy(projection_);
    proj_context_destroy(context_);
  }

  // A raw projection (not a CRS), so PROJ takes and gives radians.
  void useMeridian(double centralMeridian) {
    if (projection_ != nullptr) proj_destroy(projection_);
    char definition[200];
    std::snprintf(definition, sizeof definition,
                  "+proj=tmerc +a=6378206.4 +rf=294.9786982 +k_0=0.9996 "
                  "+x_0=0 +y_0=0 +lon_0=%.17g",
                  -centralMeridian * kTrueDegreesPerRadian);
    projection_ = proj_create(context_, definition);
    ASSERT_NE(projection_, nullptr) << definition;
    centralMeridian_ = centralMeridian;
  }

  // Easting and northing of our (phi, deltaLambda).
  PJ_XY forward(double phi, double deltaLambda) const {
    const double longitude = centralMeridian_ - deltaLambda;  // west positive
    PJ_COORD in = proj_coord(-longitude, phi, 0, 0);
    return proj_trans(projection_, PJ_FWD, in).xy;
  }

  // Our (phi, deltaLambda) of an easting and northing.
  SeriesAngles inverse(double x, double y) const {
    PJ_COORD out = proj_trans(projection_, PJ_INV, proj_coord(x, y, 0, 0));
    const double longitude = -out.lp.lam;
    return SeriesAngles{out.lp.phi, centralMeridian_ - longitude};
  }

  PJ_CONTEXT* context_ = nullptr;
  PJ* projection_ = nullptr;
  double centralMeridian_ = 0;
};

TEST_F(ProjReference, ForwardSeriesWithinAThirdOfAMetre) {
  const double phiMax = largestAccepted(kLatitudeSquaredLimit);
  const double lambdaMax = largestAccepted(kLongitudeSquaredLimit);
  double worst = 0;
  int positions = 0;
  for (double meridian : Meridians) {
    useMeridian(meridian);
    for (int i = 0; i <= kLatitudeSteps; ++i) {
      const double phi = -phiMax + 2.0 * phiMax * i / kLatitudeSteps;
      for (int j = 0; j <= kLongitudeSteps; ++j) {
        const double deltaLambda = -lambdaMax + 2.0 * lambdaMax * j / kLongitudeSteps;
        const std::optional<SeriesPoint> series = forwardSeries(phi, deltaLambda);
        ASSERT_TRUE(series.has_value()) << phi << " " << deltaLambda;
        const PJ_XY reference = forward(phi, deltaLambda);
        const double deviation =
            std::max(std::fabs(series->easting - reference.x), std::fabs(series->northing - reference.y));
        EXPECT_LE(deviation, 0.32) << "meridian " << meridian << " phi " << phi << " dlambda " << deltaLambda << " E "
                                   << series->easting << " vs " << reference.x << " N " << series->northing << " vs "
                                   << reference.y;
        worst = std::max(worst, deviation);
        ++positions;
      }
    }
  }
  std::printf("forward: %d positions, largest deviation %.4f m\n", positions, worst);
}

// The positions of the forward grid, projected by PROJ and held as whole
// metres the way the importer stores them, then brought back by both.
TEST_F(ProjReference, InverseSeriesWithinAThousandthOfASecond) {
  const double phiMax = largestAccepted(kLatitudeSquaredLimit);
  const double lambdaMax = largestAccepted(kLongitudeSquaredLimit);
  double worst = 0;
  int positions = 0;
  for (double meridian : Meridians) {
    useMeridian(meridian);
    for (int i = 0; i <= kLatitudeSteps; ++i) {
      const double phi = -phiMax + 2.0 * phiMax * i / kLatitudeSteps;
      for (int j = 0; j <= kLongitudeSteps; ++j) {
        const double deltaLambda = -lambdaMax + 2.0 * lambdaMax * j / kLongitudeSteps;
        const PJ_XY projected = forward(phi, deltaLambda);
        const double x = std::round(projected.x);
        const double y = std::round(projected.y);
        const std::optional<SeriesAngles> series = inverseSeries(x, y);
        ASSERT_TRUE(series.has_value()) << x << " " << y;
        const SeriesAngles reference = inverse(x, y);
        const double deviation =
            std::max(std::fabs(series->phi - reference.phi), std::fabs(series->deltaLambda - reference.deltaLambda)) *
            kSecondsPerRadian;
        EXPECT_LE(deviation, 0.0012) << "meridian " << meridian << " x " << x << " y " << y;
        worst = std::max(worst, deviation);
        ++positions;
      }
    }
  }
  std::printf("inverse: %d positions, largest deviation %.6f arc-seconds\n", positions, worst);
}

}  // namespace
