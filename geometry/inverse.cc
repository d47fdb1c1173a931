#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

// Accepted range of the inverse series: (Y * 1e-7)^2 and |X| limits.
constexpr double kNorthingSquaredLimit = 0.7921;
constexpr double kEastingLimit = 390000.0;

// Every polynomial below is written in the nested form that is its evaluation
// order; the coefficients of one series stay together in one function.

// Footpoint latitude: the latitude whose scaled meridian arc is Y, from
// t = Y * 1e-7 and T = t^2.
double footpointLatitude(double t, double tt) {
  return (((((0.000352375 - 0.0000494195 * tt) * tt - 0.0018179637) * tt + 0.006813653) * tt - 0.0133273056) * tt +
          1.579155027) *
         t;
}

// Q * 1e7 is the scaled equatorial radius times cos(phi1); p = phi1^2.
double parallelRadius(double p) {
  return ((((0.00001579516 - 0.00000016787 * p) * p - 0.0008854896) * p + 0.0265652212) * p - 0.318782754) * p +
         0.637565512;
}

// Longitude difference from the first approximation v and w = v^2.
double longitudeDifference(double v, double w, double p) {
  const double r1 = (((0.0000081386 * p - 0.000143997) * p + 0.001120504) * p - 0.00338386) * p;
  const double r2 = (((0.0073115 - 0.00045341 * p) * p - 0.054578) * p + 0.162647) * p;
  const double r3 = (0.1402 - 0.03291 * p) * p + 0.04297;
  return ((r1 - ((r2 - r3 * w) + 0.167804) * w) + 0.99999998) * v;
}

// Correction c that takes the footpoint latitude toward the latitude.
double latitudeCorrection(double phi1, double w, double p) {
  const double s1 = (((0.000031613 * p - 0.000440204) * p + 0.00584112) * p - 0.08671332) * p;
  const double s2 = (-0.0028705 - 0.0081252 * p) * p + 0.20928;
  return -((((s1 - s2 * w) + 0.4999998) * phi1) * w);
}

// Latitude from the footpoint latitude and its correction.
double latitudeFromFootpoint(double phi1, double c, double p) {
  const double u1 = ((((0.000282232 - 0.0000185462 * p) * p - 0.003100987) * p + 0.047620417) * p - 0.51022062) * p;
  const double u2 = ((0.0073699 * p - 0.0770704) * p + 0.354256) * p - 0.51358;
  return ((u1 + (u2 * c) * phi1) + 1.0068147) * c + phi1;
}

}  // namespace

std::optional<SeriesAngles> inverseSeries(double x, double y) {
  // Stated outright, although the range tests below refuse NaN as well.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    return std::nullopt;
  }
  const double t = 0.0000001 * y;
  const double tt = t * t;
  // Equality is accepted.
  if (!(tt <= kNorthingSquaredLimit) || !(std::fabs(x) <= kEastingLimit)) {
    return std::nullopt;
  }
  const double phi1 = footpointLatitude(t, tt);
  const double p = phi1 * phi1;
  const double v = (0.0000001 * x) / parallelRadius(p);
  const double w = v * v;
  SeriesAngles angles;
  angles.deltaLambda = longitudeDifference(v, w, p);
  angles.phi = latitudeFromFootpoint(phi1, latitudeCorrection(phi1, w, p), p);
  return angles;
}

std::optional<GeoPoint> mapToPacked(float x, float y, double centralMeridian) {
  const std::optional<SeriesAngles> series = inverseSeries(static_cast<double>(x), static_cast<double>(y));
  if (!series) {
    return std::nullopt;
  }
  // The same constant as the forward direction, so the two agree; degreesToPacked
  // refuses a longitude that a hostile central meridian pushes off the range.
  const std::optional<PackedAngle> longitude =
      degreesToPacked((centralMeridian - series->deltaLambda) * DegreesPerRadian);
  const std::optional<PackedAngle> latitude = degreesToPacked(series->phi * DegreesPerRadian);
  if (!longitude || !latitude) {
    return std::nullopt;
  }
  return GeoPoint{*longitude, *latitude};
}

namespace {

// Points a block, as in the forward direction.
constexpr int kBlock = 64;

// The inverse series of one block: phi and deltaLambda of every point, and 1
// in inside where inverseSeries gives them (0 where it has no result). The
// series run for every point and the range test only decides which results
// are kept (it refuses what is not finite as well), so that the loop has no
// branch and runs in vector lanes; the compilers keep it in lanes only when
// the choice of the results is a loop of its own.
void inverseBlock(const float* x, const float* y, int n, double* phi, double* deltaLambda, double* inside) {
  for (int i = 0; i < n; ++i) {
    const double xd = x[i];
    const double t = 0.0000001 * static_cast<double>(y[i]);
    const double tt = t * t;
    // Bitwise &: both tests made, without a branch; inside is a double, so
    // that the loop stays in double lanes.
    inside[i] = ((tt <= kNorthingSquaredLimit) & (std::fabs(xd) <= kEastingLimit)) ? 1.0 : 0.0;
    const double phi1 = footpointLatitude(t, tt);
    const double p = phi1 * phi1;
    const double v = (0.0000001 * xd) / parallelRadius(p);
    const double w = v * v;
    deltaLambda[i] = longitudeDifference(v, w, p);
    phi[i] = latitudeFromFootpoint(phi1, latitudeCorrection(phi1, w, p), p);
  }
}

template <typename... Spans>
int pointsOf(const Spans&... spans) {
  return static_cast<int>(std::min({spans.size()...}));
}

}  // namespace

void inverseSeriesAll(std::span<const float> x, std::span<const float> y, std::span<double> phi,
                      std::span<double> deltaLambda) {
  const int n = pointsOf(x, y, phi, deltaLambda);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int at = 0; at < n; at += kBlock) {
    const int points = std::min(kBlock, n - at);
    double* latitude = phi.data() + at;
    double* longitude = deltaLambda.data() + at;
    double inside[kBlock];
    inverseBlock(x.data() + at, y.data() + at, points, latitude, longitude, inside);
    for (int i = 0; i < points; ++i) {
      if (inside[i] == 0.0) latitude[i] = longitude[i] = nan;
    }
  }
}

namespace {

// degreesToPacked two angles at a time, in the lanes of vectors of the
// compiler's, with no branch: an angle it refuses (not finite, or 215
// degrees and more) is packed from 0 and its lane of refused set. Below 215
// degrees every part fits 32 bits and the packed sum is exact in double
// precision, so the 64-bit arithmetic of degreesToPacked, its range test
// (which no such angle fails) and its conversions give the same bits.
typedef double Doubles __attribute__((vector_size(16)));
typedef std::int64_t DoubleMasks __attribute__((vector_size(16)));
typedef std::int32_t Words __attribute__((vector_size(8)));
constexpr int kPackLanes = 2;

Doubles truncated(Doubles v) { return __builtin_convertvector(__builtin_convertvector(v, Words), Doubles); }

// The packed angles of two lanes of degrees; refused gains the lanes that
// do not pack.
Words packLanes(Doubles degrees, DoubleMasks& refused) {
  const DoubleMasks magnitude = reinterpret_cast<DoubleMasks>(degrees) & std::numeric_limits<std::int64_t>::max();
  const DoubleMasks packs = reinterpret_cast<Doubles>(magnitude) < 215.0;
  refused |= ~packs;
  const Doubles angle = reinterpret_cast<Doubles>(reinterpret_cast<DoubleMasks>(degrees) & packs);
  const Doubles d = truncated(angle);
  const Doubles f = (angle - d) * 60.0;
  const Doubles m = truncated(f);
  const Doubles t = truncated((f - m) * 60000.0);
  return __builtin_convertvector(d * 10000000.0 + m * 100000.0 + t, Words);
}

template <typename T>
T lanesAt(const double* at) {
  T lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

}  // namespace

int mapToPackedAll(std::span<const float> x, std::span<const float> y, double centralMeridian,
                   std::span<PackedAngle> longitude, std::span<PackedAngle> latitude, std::span<bool> outside) {
  const int n = pointsOf(x, y, longitude, latitude, outside);
  int count = 0;
  for (int at = 0; at < n; at += kBlock) {
    const int points = std::min(kBlock, n - at);
    double phi[kBlock];
    double deltaLambda[kBlock];
    double inside[kBlock];
    inverseBlock(x.data() + at, y.data() + at, points, phi, deltaLambda, inside);
    if (points % kPackLanes != 0) phi[points] = deltaLambda[points] = inside[points] = 0.0;
    // As mapToPacked turns the series' angles into packed ones, two points
    // at a time: a point outside the series, or with an angle that does not
    // pack, is refused and its angles written as 0.
    for (int i = 0; i < points; i += kPackLanes) {
      DoubleMasks refused = lanesAt<DoubleMasks>(inside + i) == 0;
      const Doubles lon = (centralMeridian - lanesAt<Doubles>(deltaLambda + i)) * DegreesPerRadian;
      const Doubles lat = lanesAt<Doubles>(phi + i) * DegreesPerRadian;
      Words lons = packLanes(lon, refused);
      Words lats = packLanes(lat, refused);
      const Words kept = ~__builtin_convertvector(refused, Words);
      lons &= kept;
      lats &= kept;
      const int here = std::min(kPackLanes, points - i);
      const auto to = static_cast<std::size_t>(at + i);
      for (int k = 0; k < here; ++k) {
        longitude[to + static_cast<std::size_t>(k)] = lons[k];
        latitude[to + static_cast<std::size_t>(k)] = lats[k];
        outside[to + static_cast<std::size_t>(k)] = kept[k] == 0;
        count += kept[k] == 0 ? 1 : 0;
      }
    }
  }
  return count;
}
