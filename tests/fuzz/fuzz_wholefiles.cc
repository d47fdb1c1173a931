// Fuzzing the whole-file readers on arbitrary bytes. Input: one selector
// byte, then the file; the selector picks the kind. Whatever reads without
// damage is written again, and what is written whole must read back to the
// same bytes: the writers and readers share one layout. The points of a
// text file are projected by the one-pass loops and held bit for bit to the
// per-point functions; the points the reader found clean are clean.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/boundarytext.h"
#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"
#include "geometry/projection.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The store projectPoints filled (up to the point outside, if any) and the
// series of every point, against projectToMap and forwardSeries.
void requireProjectionAsReference(const PointText& text, double centralMeridian, const PointStore& points,
                                  const FileDamage& outside) {
  const int projected = outside ? static_cast<int>(outside.count) : text.count;
  for (int i = 0; i < projected; ++i) {
    std::optional<MapPoint> map = projectToMap(text.longitude[i], text.latitude[i], centralMeridian);
    require(map && sameBits(map->x, points.x[i]) && sameBits(map->y, points.y[i]));
  }
  if (outside) require(!projectToMap(text.longitude[projected], text.latitude[projected], centralMeridian));
  const auto n = static_cast<std::size_t>(text.count);
  std::vector<double> easting(n), northing(n);
  forwardSeriesAll(std::span(text.longitude, n), std::span(text.latitude, n), centralMeridian, easting, northing);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<SeriesPoint> series =
        forwardSeries(packedToDegrees(text.latitude[i]) / DegreesPerRadian,
                      centralMeridian - packedToDegrees(text.longitude[i]) / DegreesPerRadian);
    const double nan = std::nan("");
    require(sameBits(easting[i], series ? series->easting : nan) &&
            sameBits(northing[i], series ? series->northing : nan));
  }
}

// The text unprojectPoints filled (up to the point it cannot turn, if any)
// and the series of every point, against mapToPacked and inverseSeries.
void requireUnprojectionAsReference(const PointFile& file, const PointText& text, const FileDamage& turned) {
  if (turned.where == kSheetRecord) return;
  const double meridian = file.sheet.centralMeridian;
  const int back = turned ? static_cast<int>(turned.count) : text.count;
  for (int i = 0; i < back; ++i) {
    std::optional<GeoPoint> point = mapToPacked(file.points.x[i], file.points.y[i], meridian);
    require(point && point->longitude == text.longitude[i] && point->latitude == text.latitude[i]);
  }
  if (turned) require(!mapToPacked(file.points.x[back], file.points.y[back], meridian));
  const auto n = static_cast<std::size_t>(text.count);
  std::vector<double> phi(n), deltaLambda(n);
  inverseSeriesAll(std::span(file.points.x, n), std::span(file.points.y, n), phi, deltaLambda);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<SeriesAngles> series = inverseSeries(file.points.x[i], file.points.y[i]);
    const double nan = std::nan("");
    require(sameBits(phi[i], series ? series->phi : nan) &&
            sameBits(deltaLambda[i], series ? series->deltaLambda : nan));
  }
}

void pointFile(ByteView bytes) {
  auto file = std::make_unique<PointFile>();
  if (readPointFile(bytes, *file)) return;
  Bytes written = pointFileBytes(file->title, file->sheet, file->points);
  auto again = std::make_unique<PointFile>();
  require(!readPointFile(written, *again));
  require(pointFileBytes(again->title, again->sheet, again->points) == written);
  auto text = std::make_unique<PointText>();
  FileDamage turned = unprojectPoints(*file, *text);
  requireUnprojectionAsReference(*file, *text, turned);
  if (!turned) pointTextBytes(*text);
}

void boundaryFile(ByteView bytes) {
  auto file = std::make_unique<BoundaryFile>();
  if (readBoundaryFile(bytes, *file)) return;
  Bytes written = boundaryFileBytes(file->title, file->store);
  auto again = std::make_unique<BoundaryFile>();
  require(!readBoundaryFile(written, *again));
  require(boundaryFileBytes(again->title, again->store) == written);
  boundaryTextBytes(file->store);
}

// The points the reader leaves out of unsureAt (listed in order, each
// once) hold nothing the value checks would find.
void requireUnsureListed(const PointText& text) {
  int k = 0;
  for (int i = 0; i < text.count; ++i) {
    if (k < text.unsure && text.unsureAt[k] == i) {
      ++k;
      continue;
    }
    require(checkPackedAngle(text.longitude[i], AngleAxis::Longitude) == Damage::None &&
            checkPackedAngle(text.latitude[i], AngleAxis::Latitude) == Damage::None &&
            checkText(text.label[i].data(), text.label[i].size()) == Damage::None);
  }
  require(k == text.unsure);
}

void pointText(ByteView bytes) {
  auto text = std::make_unique<PointText>();
  FileDamage damage = readPointText(bytes, *text);
  requireUnsureListed(*text);
  if (damage) return;
  // A field written as asterisks does not read back: only a file written
  // whole is held to the round trip.
  int lost = 0;
  Bytes written = pointTextBytes(*text, &lost);
  auto again = std::make_unique<PointText>();
  if (lost == 0) {
    require(!readPointText(written, *again));
    require(pointTextBytes(*again) == written);
  }
  SheetValues sheet;
  auto points = std::make_unique<PointStore>();
  if (computeSheet(text->header.corners, sheet)) return;
  FileDamage outside = projectPoints(*text, sheet, *points);
  requireProjectionAsReference(*text, sheet.centralMeridian, *points, outside);
  if (!outside) pointFileBytes(blankText<80>(), sheet, *points);
}

void boundaryText(ByteView bytes) {
  auto store = std::make_unique<BoundaryStore>();
  if (readBoundaryText(bytes, *store)) return;
  boundaryFileBytes(blankText<80>(), *store);
  boundaryTextBytes(*store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteView bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      pointFile(bytes);
      break;
    case 1:
      boundaryFile(bytes);
      break;
    case 2:
      pointText(bytes);
      break;
    default:
      boundaryText(bytes);
      break;
  }
  return 0;
}
