/*
 * Turns an observed point sheet from angles into grid coordinates and back. The central meridian
 * ties the two directions together: computeSheet derives it from the corner longitudes, and
 * corners and points are then projected with it, so it must be set before projectPoints runs. The
 * way back uses the stored meridian and rebuilds the corners before the points. projectPoints and
 * unprojectPoints report the first point that fails, while projectSheet and unprojectSheet add one
 * damage entry per failing point and carry on.
 */
#include "formats/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "geometry/projection.h"

FileDamage computeSheet(const CornerSet& corners, SheetValues& sheet) {
  const FileDamage outside{Damage::OutsideRange, kHeaderLine, 0, 0};
  const auto& rows = corners.rows;
  double west = dmsToDegrees(rows[WesternLongitude]);
  double east = dmsToDegrees(rows[EasternLongitude]);
  // The middle of the two longitudes, stored in radians: 123 and 121 degrees give 123 - 2 * 0.5 =
  // 122 degrees before the division. It is set ahead of the checks, so sheet has changed even when
  // damage is returned.
  sheet.centralMeridian = (west - (west - east) * 0.5) / DegreesPerRadian;
  auto pack = [](const DmsAngle& a) { return packAngle(a.degrees, a.minutes, a.seconds); };
  auto packedWest = pack(rows[WesternLongitude]);
  auto packedEast = pack(rows[EasternLongitude]);
  auto packedSouth = pack(rows[SouthernLatitude]);
  auto packedNorth = pack(rows[NorthernLatitude]);
  if (!packedWest || !packedEast || !packedSouth || !packedNorth) return outside;
  // The order is that of XC and YC; rebuildCorners relies on it when it takes index 0 as
  // south-west and index 2 as north-east.
  const PackedAngle corner[4][2] = {
      {*packedWest, *packedSouth},  // south-west
      {*packedWest, *packedNorth},  // north-west
      {*packedEast, *packedNorth},  // north-east
      {*packedEast, *packedSouth},  // south-east
  };
  for (int i = 0; i < 4; ++i) {
    auto map = projectToMap(corner[i][0], corner[i][1], sheet.centralMeridian);
    if (!map) return outside;
    sheet.xc[i] = map->x;
    sheet.yc[i] = map->y;
  }
  return {};
}

namespace {

// Z and labels of the first n points, and the Z range over them.
void carryValues(const PointText& text, int n, SheetValues& sheet, PointStore& points) {
  std::copy_n(text.z, n, points.z);
  std::copy_n(text.label, n, points.label);
  formZRange(sheet, text.z, n);
}

// Projects the text's points into the store; NaN marks a point outside.
int projectAll(const PointText& text, double centralMeridian, PointStore& points) {
  // A negative count becomes 0 first, since the cast to an unsigned size would turn it into a huge
  // one.
  const auto n = static_cast<std::size_t>(std::max(text.count, 0));
  return projectToMapAll(std::span(text.longitude, n), std::span(text.latitude, n), centralMeridian,
                         std::span(points.x, n), std::span(points.y, n));
}

}  // namespace

FileDamage projectPoints(const PointText& text, SheetValues& sheet, PointStore& points) {
  int projected = std::max(text.count, 0);
  // A result above 0 means that a NaN is there, which is what ends the search below. With five
  // points and index 3 outside, projected becomes 3: the point count, Z and labels cover indexes 0
  // to 2, and the damage names line kFirstDataLine + 3.
  if (projectAll(text, sheet.centralMeridian, points) > 0) {
    projected = 0;
    while (!std::isnan(points.x[projected])) ++projected;
  }
  sheet.pointCount = static_cast<std::int16_t>(projected);
  carryValues(text, projected, sheet, points);
  if (projected < text.count) return {Damage::OutsideRange, kFirstDataLine + projected, 0, projected};
  return {};
}

namespace {

// The corner set rebuilt to whole seconds from the south-west and north-east
// corners, as the exporter writes it.
bool rebuildCorners(const SheetValues& sheet, CornerSet& corners) {
  // Two opposite corners hold all four bounding angles, so indexes 1 and 3 are not read. Both are
  // turned before corners is touched, so a failure leaves it as it was.
  auto southWest = mapToPacked(sheet.xc[0], sheet.yc[0], sheet.centralMeridian);
  auto northEast = mapToPacked(sheet.xc[2], sheet.yc[2], sheet.centralMeridian);
  if (!southWest || !northEast) return false;
  auto& rows = corners.rows;
  rows[SouthernLatitude] = roundToWholeSeconds(southWest->latitude);
  rows[WesternLongitude] = roundToWholeSeconds(southWest->longitude);
  rows[NorthernLatitude] = roundToWholeSeconds(northEast->latitude);
  rows[EasternLongitude] = roundToWholeSeconds(northEast->longitude);
  return true;
}

// Called before the corners are rebuilt, so scale and units are filled in even when the corners
// fail.
void textHeaderOf(const PointFile& file, PointText& text) {
  text.header.scale = file.sheet.scale;
  text.header.units = unitsOfTitle(file.title);
}

// Turns the first n points of the file back into the text's angles; outside
// marks those that cannot be turned (their angles 0). Returns their count.
int unprojectAll(const PointFile& file, int n, PointText& text, bool* outside) {
  // Keeps the spans inside arrays of kMaxPoints; outside needs room for count flags.
  const auto count = static_cast<std::size_t>(std::clamp(n, 0, kMaxPoints));
  return mapToPackedAll(std::span(file.points.x, count), std::span(file.points.y, count), file.sheet.centralMeridian,
                        std::span(text.longitude, count), std::span(text.latitude, count), std::span(outside, count));
}

// Unlike unprojectAll, this does not limit n: the caller keeps it within kMaxPoints.
void carryValuesBack(const PointFile& file, int n, PointText& text) {
  std::copy_n(file.points.z, n, text.z);
  std::copy_n(file.points.label, n, text.label);
}

}  // namespace

FileDamage unprojectPoints(const PointFile& file, PointText& text) {
  const SheetValues& sheet = file.sheet;
  textHeaderOf(file, text);
  if (!rebuildCorners(sheet, text.header.corners)) return {Damage::OutsideRange, kSheetRecord, 0, 0};
  text.count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  bool outside[kMaxPoints];
  int turned = text.count;
  if (unprojectAll(file, text.count, text, outside) > 0) {
    turned = 0;
    while (!outside[turned]) ++turned;
  }
  carryValuesBack(file, turned, text);
  // On damage text.count keeps the file's full count, while Z and labels were carried only for the
  // indexes below turned.
  if (turned < text.count) return {Damage::OutsideRange, kPointsRecord, 0, turned};
  return {};
}

void projectSheet(const PointText& text, PointFile& file, std::vector<FileDamage>& damage) {
  SheetValues& sheet = file.sheet;
  sheet.scale = text.header.scale;
  // The text form has no title, so the words are blanked first; blanking after the units are set
  // would wipe them.
  file.title = blankText<80>();
  setTitleUnits(file.title, text.header.units);
  if (FileDamage d = computeSheet(text.header.corners, sheet)) {
    damage.push_back(d);
    return;
  }
  // Works from XC and YC, so it has to follow computeSheet.
  formExtent(sheet);
  sheet.pointCount = static_cast<std::int16_t>(text.count);
  PointStore& points = file.points;
  if (projectAll(text, sheet.centralMeridian, points) > 0) {
    for (int i = 0; i < text.count; ++i) {
      if (std::isnan(points.x[i])) damage.push_back({Damage::OutsideRange, kFirstDataLine + i, 0, i});
    }
  }
  // Nothing is dropped or moved up: a point with a NaN position keeps its Z and label at its own
  // index, so the indexes in damage fit both forms.
  carryValues(text, text.count, sheet, points);
}

void unprojectSheet(const PointFile& file, int points, PointText& text, std::vector<FileDamage>& damage) {
  const SheetValues& sheet = file.sheet;
  textHeaderOf(file, text);
  // Zero first, so that a corner failure leaves a text without points and not an earlier count.
  text.count = 0;
  if (!rebuildCorners(sheet, text.header.corners)) {
    damage.push_back({Damage::OutsideRange, kSheetRecord, 0, 0});
    return;
  }
  text.count = points;
  bool outside[kMaxPoints];
  if (unprojectAll(file, text.count, text, outside) > 0) {
    for (int i = 0; i < text.count; ++i) {
      if (outside[i]) damage.push_back({Damage::OutsideRange, kPointsRecord, 0, i});
    }
  }
  carryValuesBack(file, text.count, text);
}
