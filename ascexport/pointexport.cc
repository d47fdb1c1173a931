// The point phase's body: a version-2 observed point file into the point
// store, and the observed point text file written from it, every map
// coordinate turned back into a longitude and a latitude.
#include "ascexport/exporter.h"
#include "common/textfields.h"
#include "formats/pointtext.h"

bool loadPointFile(Runtime& rt, ExportState& state) {
  // The first two records cannot be missing from a file of this kind: their
  // failure is reported and ends the run.
  readVersionRecord(rt, kExportInputUnit, state.version);
  readTitleRecord(rt, kExportInputUnit, state.pointTitle);
  SheetValues& sheet = state.sheet;
  if (!readSheetRecord(rt, kExportInputUnit, sheet, HandleErrorAndEnd).done()) return false;
  if (sheet.pointCount > kMaxPoints) return false;
  int count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  if (!readPointRecord(rt, kExportInputUnit, count, state.points, HandleErrorAndEnd).done()) return false;
  if (!readLabelRecord(rt, kExportInputUnit, count, state.points, HandleErrorAndEnd).done()) return false;
  closeUnit(rt, kExportInputUnit);

  // Corner points from the south-west and north-east corners, to whole seconds.
  auto southWest = mapToPacked(sheet.xc[0], sheet.yc[0], sheet.centralMeridian);
  auto northEast = mapToPacked(sheet.xc[2], sheet.yc[2], sheet.centralMeridian);
  if (!southWest || !northEast) return false;
  state.corners.rows[SouthernLatitude] = roundToWholeSeconds(southWest->latitude);
  state.corners.rows[WesternLongitude] = roundToWholeSeconds(southWest->longitude);
  state.corners.rows[NorthernLatitude] = roundToWholeSeconds(northEast->latitude);
  state.corners.rows[EasternLongitude] = roundToWholeSeconds(northEast->longitude);
  for (int i = 0; i < count; ++i) {
    auto position = mapToPacked(state.points.x[i], state.points.y[i], sheet.centralMeridian);
    if (!position) return false;
    state.positions[i] = *position;
  }
  return true;
}

void writePointText(Runtime& rt, const ExportState& state) {
  const SheetValues& sheet = state.sheet;
  Units units;
  for (std::size_t i = 0; i < 4; ++i) units[i] = state.pointTitle[kUnitsWordOffset + i];
  TextWrite header(rt, kExportOutputUnit, kPointHeaderWritten);
  header.put(sheet.scale).put(units);
  for (const DmsAngle& row : state.corners.rows) header.put(row.degrees).put(row.minutes).put(row.seconds);
  header.end();
  for (int i = 0; i < sheet.pointCount; ++i) {
    TextWrite(rt, kExportOutputUnit, kPointLineWritten)
        .put(state.positions[i].longitude)
        .put(state.positions[i].latitude)
        .put(state.points.z[i])
        .put(state.points.label[i])
        .end();
  }
}
