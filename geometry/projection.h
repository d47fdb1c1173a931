// The sheet's own Transverse Mercator projection, as two fixed series.
//
// The forward series turn a longitude and latitude into map coordinates in
// metres east of the central meridian and north of the equator; the inverse
// series turn them back. The series, not a closed-form projection, define the
// results: the stored coordinates are whole metres and the two differ by up to
// a third of a metre. A position outside a series' accepted range has no
// result; the callers are told so instead of receiving a made-up coordinate.
#pragma once

#include <optional>

#include "geometry/angles.h"

// Easting offset E and northing N in metres, straight from the forward series.
struct SeriesPoint {
  double easting = 0;
  double northing = 0;
};

// Map coordinates as stored: single-precision reals holding whole metres.
struct MapPoint {
  float x = 0;
  float y = 0;
};

struct GeoPoint {
  PackedAngle longitude = 0;
  PackedAngle latitude = 0;
};

// Latitude phi and longitude difference (central meridian - longitude), both in
// radians. nullopt outside phi^2 <= 1.9496536 and dlambda^2 <= 0.0037319881
// (the limits themselves are inside; NaN is outside).
std::optional<SeriesPoint> forwardSeries(double phi, double deltaLambda);

// Projects a position onto the sheet whose central meridian (radians) is given.
// E + 0.5 and N + 0.5 are truncated toward zero. nullopt outside the range.
std::optional<MapPoint> projectToMap(PackedAngle longitude, PackedAngle latitude, double centralMeridian);

// Result of the inverse series: latitude and longitude difference in radians.
struct SeriesAngles {
  double phi = 0;
  double deltaLambda = 0;
};

// nullopt outside (Y * 1e-7)^2 <= 0.7921 and |X| <= 390000, and for inputs
// that are not finite.
std::optional<SeriesAngles> inverseSeries(double x, double y);

// Map coordinates back to packed angles (truncated, not rounded). nullopt when
// the position is outside the inverse range or the angle cannot be packed.
std::optional<GeoPoint> mapToPacked(float x, float y, double centralMeridian);
