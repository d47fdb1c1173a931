#include <cmath>
#include <cstdint>
#include <optional>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

// Accepted range of the forward series: phi^2 and dlambda^2 limits, radians^2.
constexpr double kLatitudeSquaredLimit = 1.9496536;
constexpr double kLongitudeSquaredLimit = 0.0037319881;

// Northing N = phi * ((A - ((B - C*L) - 3187827.0) * L) + 6332500.47), with
// A, B, C polynomials in P = phi^2 and L = dlambda^2. Each polynomial is kept
// in the nested form below because that form is the evaluation order: a
// different order changes the last bits and with them the rounded metres.
double northingSeries(double phi, double p, double l) {
  const double a = (((359.981 - 13.267 * p) * p - 4179.269) * p + 21431.67) * p;
  const double b = (((36344.6 - 1420.3 * p) * p - 414363.5) * p + 2114440.0) * p;
  const double c = ((1371758.0 - 267852.0 * p) * p - 2356027.0) * p + 1334935.0;
  return phi * ((a - ((b - c * l) - 3187827.0) * l) + 6332500.47);
}

// Easting offset E = dlambda * ((G - H*L) + 6375655.2), G and H in P.
double eastingSeries(double deltaLambda, double p, double l) {
  const double g = ((((50.89 * p - 617.35) * p - 3569.65) * p + 247800.26) * p - 3166253.6) * p;
  const double h = (((485045.0 - 52022.0 * p) * p - 1785956.0) * p + 2661562.0) * p - 1069479.0;
  return deltaLambda * ((g - h * l) + 6375655.2);
}

// Whole metres: add half a metre and truncate toward zero, so halves go up
// for positive values only (-2.7 gives -2). The range test keeps the integer
// conversion defined for any input.
std::optional<float> toWholeMetres(double metres) {
  const double shifted = metres + 0.5;
  if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) {
    return std::nullopt;
  }
  return static_cast<float>(static_cast<std::int32_t>(shifted));
}

}  // namespace

std::optional<SeriesPoint> forwardSeries(double phi, double deltaLambda) {
  const double p = phi * phi;
  const double l = deltaLambda * deltaLambda;
  // Written as "not within" so that a NaN is refused along with the far side;
  // equality is accepted.
  if (!(p <= kLatitudeSquaredLimit) || !(l <= kLongitudeSquaredLimit)) {
    return std::nullopt;
  }
  SeriesPoint point;
  point.northing = northingSeries(phi, p, l);
  point.easting = eastingSeries(deltaLambda, p, l);
  return point;
}

std::optional<MapPoint> projectToMap(PackedAngle longitude, PackedAngle latitude, double centralMeridian) {
  const double lambda = packedToDegrees(longitude) / DegreesPerRadian;
  const double phi = packedToDegrees(latitude) / DegreesPerRadian;
  const std::optional<SeriesPoint> series = forwardSeries(phi, centralMeridian - lambda);
  if (!series) {
    return std::nullopt;
  }
  const std::optional<float> x = toWholeMetres(series->easting);
  const std::optional<float> y = toWholeMetres(series->northing);
  if (!x || !y) {
    return std::nullopt;
  }
  return MapPoint{*x, *y};
}
