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
#include <span>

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

// forwardSeries for every point of a sheet in one pass, from the radians
// projectToMap gives it, with the same bits: easting[i] and northing[i], or
// both NaN where forwardSeries has no result. Takes as many points as the
// shortest span holds.
void forwardSeriesAll(std::span<const PackedAngle> longitude, std::span<const PackedAngle> latitude,
                      double centralMeridian, std::span<double> easting, std::span<double> northing);

// projectToMap for every point of a sheet in one pass, with the same bits:
// x[i] and y[i] are its coordinates, or both NaN where projectToMap has no
// result. Takes as many points as the shortest span holds; returns how many
// were outside the range.
int projectToMapAll(std::span<const PackedAngle> longitude, std::span<const PackedAngle> latitude,
                    double centralMeridian, std::span<float> x, std::span<float> y);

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

// inverseSeries for every point of a sheet in one pass, with the same bits:
// phi[i] and deltaLambda[i], or both NaN where inverseSeries has no result.
// Takes as many points as the shortest span holds.
void inverseSeriesAll(std::span<const float> x, std::span<const float> y, std::span<double> phi,
                      std::span<double> deltaLambda);

// mapToPacked for every point of a sheet in one pass, with the same bits:
// longitude[i] and latitude[i], or outside[i] set and both 0 where
// mapToPacked has no result. Takes as many points as the shortest span
// holds; returns how many were outside.
int mapToPackedAll(std::span<const float> x, std::span<const float> y, double centralMeridian,
                   std::span<PackedAngle> longitude, std::span<PackedAngle> latitude, std::span<bool> outside);
