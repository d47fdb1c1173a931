#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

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

// The integer range that toWholeMetres takes, for a value with half a metre
// added.
constexpr double kWholeMetresAbove = -2147483649.0;
constexpr double kWholeMetresBelow = 2147483648.0;

// Whole metres: add half a metre and truncate toward zero, so halves go up
// for positive values only (-2.7 gives -2). The range test keeps the integer
// conversion defined for any input.
std::optional<float> toWholeMetres(double metres) {
  const double shifted = metres + 0.5;
  if (!(shifted > kWholeMetresAbove && shifted < kWholeMetresBelow)) {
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

namespace {

// Points a block: a block's values stay in the first-level cache, and a
// sheet of any size needs no more stack than this.
constexpr int kBlock = 64;

// A double holding an integer of 32 bits or fewer, truncated toward zero.
double truncated(double value) { return static_cast<double>(static_cast<std::int32_t>(value)); }

// packedToDegrees in its order of evaluation, with the packed angle's parts
// found in double lanes. Each part is exact: a quotient is at least 1e-7 of
// a unit from the next integer unless it is one, far more than its rounding
// error, so truncating it gives the integer division's result; the products
// and differences are integers below 2^53.
double packedToDegreesInLanes(PackedAngle angle) {
  const double a = angle;
  const double d = truncated(a / 10000000.0);
  const double rest = a - d * 10000000.0;
  const double m = truncated(rest / 100000.0);
  const double t = rest - m * 100000.0;
  return (m / 60.0 + (t / 1000.0) / 3600.0) + d;
}

// The series of one block: easting and northing of every point, and 1 in
// inside where forwardSeries gives them (0 where it has no result). With
// wholeMetres, the block goes on as toWholeMetres does: half a metre added
// and the integer range tested as well. The series run for every point and
// the tests only decide which results are kept, so that the loop has no
// branch and runs two points at once in vector lanes; the compilers keep it
// in lanes only when the choice of the results is a loop of its own.
template <bool wholeMetres>
void seriesBlock(const PackedAngle* longitude, const PackedAngle* latitude, int n, double centralMeridian,
                 double* easting, double* northing, double* inside) {
  for (int i = 0; i < n; ++i) {
    const double phi = packedToDegreesInLanes(latitude[i]) / DegreesPerRadian;
    const double deltaLambda = centralMeridian - packedToDegreesInLanes(longitude[i]) / DegreesPerRadian;
    const double p = phi * phi;
    const double l = deltaLambda * deltaLambda;
    // Bitwise &: every test made, without a branch; inside is a double, so
    // that the loop stays in double lanes.
    bool within = (p <= kLatitudeSquaredLimit) & (l <= kLongitudeSquaredLimit);
    double e = eastingSeries(deltaLambda, p, l);
    double nn = northingSeries(phi, p, l);
    if constexpr (wholeMetres) {
      e += 0.5;
      nn += 0.5;
      within = within & (e > kWholeMetresAbove) & (e < kWholeMetresBelow) & (nn > kWholeMetresAbove) &
               (nn < kWholeMetresBelow);
    }
    inside[i] = within ? 1.0 : 0.0;
    easting[i] = e;
    northing[i] = nn;
  }
}

// As many points as the shortest span holds.
template <typename... Spans>
int pointsOf(const Spans&... spans) {
  return static_cast<int>(std::min({spans.size()...}));
}

}  // namespace

void forwardSeriesAll(std::span<const PackedAngle> longitude, std::span<const PackedAngle> latitude,
                      double centralMeridian, std::span<double> easting, std::span<double> northing) {
  const int n = pointsOf(longitude, latitude, easting, northing);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int at = 0; at < n; at += kBlock) {
    const int count = std::min(kBlock, n - at);
    double* e = easting.data() + at;
    double* nn = northing.data() + at;
    double inside[kBlock];
    seriesBlock<false>(longitude.data() + at, latitude.data() + at, count, centralMeridian, e, nn, inside);
    for (int i = 0; i < count; ++i) {
      if (inside[i] == 0.0) e[i] = nn[i] = nan;
    }
  }
}

int projectToMapAll(std::span<const PackedAngle> longitude, std::span<const PackedAngle> latitude,
                    double centralMeridian, std::span<float> x, std::span<float> y) {
  const int n = pointsOf(longitude, latitude, x, y);
  int outside = 0;
  for (int at = 0; at < n; at += kBlock) {
    const int count = std::min(kBlock, n - at);
    double easting[kBlock];
    double northing[kBlock];
    double inside[kBlock];
    seriesBlock<true>(longitude.data() + at, latitude.data() + at, count, centralMeridian, easting, northing, inside);
    // The truncation, which the compilers keep out of vector lanes.
    float* xs = x.data() + at;
    float* ys = y.data() + at;
    for (int i = 0; i < count; ++i) {
      if (inside[i] != 0.0) {
        xs[i] = static_cast<float>(static_cast<std::int32_t>(easting[i]));
        ys[i] = static_cast<float>(static_cast<std::int32_t>(northing[i]));
      } else {
        xs[i] = ys[i] = std::numeric_limits<float>::quiet_NaN();
        ++outside;
      }
    }
  }
  return outside;
}
