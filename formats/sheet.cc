#include "formats/sheet.h"

#include <limits>

#include "geometry/projection.h"

FileDamage computeSheet(const CornerSet& corners, SheetValues& sheet) {
  const FileDamage outside{Damage::OutsideRange, kHeaderLine, 0, 0};
  const auto& rows = corners.rows;
  double west = dmsToDegrees(rows[WesternLongitude]);
  double east = dmsToDegrees(rows[EasternLongitude]);
  sheet.centralMeridian = (west - (west - east) * 0.5) / DegreesPerRadian;
  auto pack = [](const DmsAngle& a) { return packAngle(a.degrees, a.minutes, a.seconds); };
  auto packedWest = pack(rows[WesternLongitude]);
  auto packedEast = pack(rows[EasternLongitude]);
  auto packedSouth = pack(rows[SouthernLatitude]);
  auto packedNorth = pack(rows[NorthernLatitude]);
  if (!packedWest || !packedEast || !packedSouth || !packedNorth) return outside;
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

FileDamage projectPoints(const PointText& text, SheetValues& sheet, PointStore& points) {
  sheet.pointCount = 0;
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  for (int i = 0; i < text.count; ++i) {
    auto map = projectToMap(text.longitude[i], text.latitude[i], sheet.centralMeridian);
    if (!map) return {Damage::OutsideRange, kFirstDataLine + i, 0, i};
    points.x[i] = map->x;
    points.y[i] = map->y;
    points.z[i] = text.z[i];
    points.label[i] = text.label[i];
    sheet.pointCount = static_cast<std::int16_t>(i + 1);
    if (text.z[i] < sheet.zmin) sheet.zmin = text.z[i];
    if (text.z[i] > sheet.zmax) sheet.zmax = text.z[i];
  }
  return {};
}

namespace {

// The corner set rebuilt to whole seconds from the south-west and north-east
// corners, as the exporter writes it.
bool rebuildCorners(const SheetValues& sheet, CornerSet& corners) {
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

void textHeaderOf(const PointFile& file, PointText& text) {
  text.header.scale = file.sheet.scale;
  text.header.units = unitsOfTitle(file.title);
}

}  // namespace

FileDamage unprojectPoints(const PointFile& file, PointText& text) {
  const SheetValues& sheet = file.sheet;
  textHeaderOf(file, text);
  if (!rebuildCorners(sheet, text.header.corners)) return {Damage::OutsideRange, kSheetRecord, 0, 0};
  text.count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  for (int i = 0; i < text.count; ++i) {
    auto position = mapToPacked(file.points.x[i], file.points.y[i], sheet.centralMeridian);
    if (!position) return {Damage::OutsideRange, kPointsRecord, 0, i};
    text.longitude[i] = position->longitude;
    text.latitude[i] = position->latitude;
    text.z[i] = file.points.z[i];
    text.label[i] = file.points.label[i];
  }
  return {};
}

void projectSheet(const PointText& text, PointFile& file, std::vector<FileDamage>& damage) {
  SheetValues& sheet = file.sheet;
  sheet.scale = text.header.scale;
  file.title = blankText<80>();
  setTitleUnits(file.title, text.header.units);
  if (FileDamage d = computeSheet(text.header.corners, sheet)) {
    damage.push_back(d);
    return;
  }
  formExtent(sheet);
  sheet.pointCount = static_cast<std::int16_t>(text.count);
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  PointStore& points = file.points;
  for (int i = 0; i < text.count; ++i) {
    auto map = projectToMap(text.longitude[i], text.latitude[i], sheet.centralMeridian);
    if (map) {
      points.x[i] = map->x;
      points.y[i] = map->y;
    } else {
      points.x[i] = points.y[i] = std::numeric_limits<float>::quiet_NaN();
      damage.push_back({Damage::OutsideRange, kFirstDataLine + i, 0, i});
    }
    points.z[i] = text.z[i];
    points.label[i] = text.label[i];
    if (text.z[i] < sheet.zmin) sheet.zmin = text.z[i];
    if (text.z[i] > sheet.zmax) sheet.zmax = text.z[i];
  }
}

void unprojectSheet(const PointFile& file, int points, PointText& text, std::vector<FileDamage>& damage) {
  const SheetValues& sheet = file.sheet;
  textHeaderOf(file, text);
  text.count = 0;
  if (!rebuildCorners(sheet, text.header.corners)) {
    damage.push_back({Damage::OutsideRange, kSheetRecord, 0, 0});
    return;
  }
  text.count = points;
  for (int i = 0; i < text.count; ++i) {
    auto position = mapToPacked(file.points.x[i], file.points.y[i], sheet.centralMeridian);
    text.longitude[i] = position ? position->longitude : 0;
    text.latitude[i] = position ? position->latitude : 0;
    if (!position) damage.push_back({Damage::OutsideRange, kPointsRecord, 0, i});
    text.z[i] = file.points.z[i];
    text.label[i] = file.points.label[i];
  }
}
