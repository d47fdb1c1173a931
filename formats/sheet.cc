#include "formats/sheet.h"

#include "geometry/projection.h"

bool computeSheet(const CornerSet& corners, SheetValues& sheet) {
  const auto& rows = corners.rows;
  double west = dmsToDegrees(rows[WesternLongitude]);
  double east = dmsToDegrees(rows[EasternLongitude]);
  sheet.centralMeridian = (west - (west - east) * 0.5) / DegreesPerRadian;
  auto pack = [](const DmsAngle& a) { return packAngle(a.degrees, a.minutes, a.seconds); };
  auto packedWest = pack(rows[WesternLongitude]);
  auto packedEast = pack(rows[EasternLongitude]);
  auto packedSouth = pack(rows[SouthernLatitude]);
  auto packedNorth = pack(rows[NorthernLatitude]);
  if (!packedWest || !packedEast || !packedSouth || !packedNorth) return false;
  const PackedAngle corner[4][2] = {
      {*packedWest, *packedSouth},  // south-west
      {*packedWest, *packedNorth},  // north-west
      {*packedEast, *packedNorth},  // north-east
      {*packedEast, *packedSouth},  // south-east
  };
  for (int i = 0; i < 4; ++i) {
    auto map = projectToMap(corner[i][0], corner[i][1], sheet.centralMeridian);
    if (!map) return false;
    sheet.xc[i] = map->x;
    sheet.yc[i] = map->y;
  }
  return true;
}

int projectPoints(const PointText& text, SheetValues& sheet, PointStore& points) {
  sheet.pointCount = 0;
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  for (int i = 0; i < text.count; ++i) {
    auto map = projectToMap(text.longitude[i], text.latitude[i], sheet.centralMeridian);
    if (!map) return i;
    points.x[i] = map->x;
    points.y[i] = map->y;
    points.z[i] = text.z[i];
    points.label[i] = text.label[i];
    sheet.pointCount = static_cast<std::int16_t>(i + 1);
    if (text.z[i] < sheet.zmin) sheet.zmin = text.z[i];
    if (text.z[i] > sheet.zmax) sheet.zmax = text.z[i];
  }
  return -1;
}

FileDamage unprojectPoints(const PointFile& file, PointText& text) {
  const SheetValues& sheet = file.sheet;
  text.header.scale = sheet.scale;
  for (std::size_t i = 0; i < 4; ++i) text.header.units[i] = file.title[kUnitsWordOffset + i];
  // Corner points from the south-west and north-east corners, to whole seconds.
  auto southWest = mapToPacked(sheet.xc[0], sheet.yc[0], sheet.centralMeridian);
  auto northEast = mapToPacked(sheet.xc[2], sheet.yc[2], sheet.centralMeridian);
  if (!southWest || !northEast) return {Damage::OutsideRange, 3, 0, 0};
  auto& rows = text.header.corners.rows;
  rows[SouthernLatitude] = roundToWholeSeconds(southWest->latitude);
  rows[WesternLongitude] = roundToWholeSeconds(southWest->longitude);
  rows[NorthernLatitude] = roundToWholeSeconds(northEast->latitude);
  rows[EasternLongitude] = roundToWholeSeconds(northEast->longitude);
  text.count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  for (int i = 0; i < text.count; ++i) {
    auto position = mapToPacked(file.points.x[i], file.points.y[i], sheet.centralMeridian);
    if (!position) return {Damage::OutsideRange, 4, 0, i};
    text.longitude[i] = position->longitude;
    text.latitude[i] = position->latitude;
    text.z[i] = file.points.z[i];
    text.label[i] = file.points.label[i];
  }
  return {};
}
