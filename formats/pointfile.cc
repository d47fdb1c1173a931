#include "formats/pointfile.h"

#include <span>

void writePointFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
                    const PointStore& points) {
  writeVersionRecord(rt, unit);
  writeTitleRecord(rt, unit, title);
  sheet.xmin = sheet.xmax = sheet.xc[0];
  sheet.ymin = sheet.ymax = sheet.yc[0];
  for (int i = 1; i < 4; ++i) {
    if (sheet.xc[i] < sheet.xmin) sheet.xmin = sheet.xc[i];
    if (sheet.xc[i] > sheet.xmax) sheet.xmax = sheet.xc[i];
    if (sheet.yc[i] < sheet.ymin) sheet.ymin = sheet.yc[i];
    if (sheet.yc[i] > sheet.ymax) sheet.ymax = sheet.yc[i];
  }
  RecordWrite(rt, unit)
      .put(sheet.pointCount)
      .put(sheet.centralMeridian)
      .put(sheet.scale)
      .put(sheet.xmin)
      .put(sheet.xmax)
      .put(sheet.ymin)
      .put(sheet.ymax)
      .put(sheet.zmin)
      .put(sheet.zmax)
      .put(std::span<const float>(sheet.xc))
      .put(std::span<const float>(sheet.yc))
      .end();
  {
    RecordWrite record(rt, unit);
    for (int i = 0; i < sheet.pointCount; ++i) record.put(points.x[i]).put(points.y[i]).put(points.z[i]);
    record.end();
  }
  {
    RecordWrite record(rt, unit);
    for (int i = 0; i < sheet.pointCount; ++i) record.put(points.label[i]);
    record.end();
  }
  closeUnit(rt, unit);
}

StatementResult readSheetRecord(Runtime& rt, std::int16_t unit, SheetValues& sheet, Handles handles) {
  return RecordRead(rt, unit, handles)
      .get(sheet.pointCount)
      .get(sheet.centralMeridian)
      .get(sheet.scale)
      .get(sheet.xmin)
      .get(sheet.xmax)
      .get(sheet.ymin)
      .get(sheet.ymax)
      .get(sheet.zmin)
      .get(sheet.zmax)
      .get(std::span<float>(sheet.xc))
      .get(std::span<float>(sheet.yc))
      .end();
}

StatementResult readPointRecord(Runtime& rt, std::int16_t unit, int count, PointStore& points,
                                Handles handles) {
  RecordRead record(rt, unit, handles);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.x[i]).get(points.y[i]).get(points.z[i]);
  return record.end();
}

StatementResult readLabelRecord(Runtime& rt, std::int16_t unit, int count, PointStore& points,
                                Handles handles) {
  RecordRead record(rt, unit, handles);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.label[i]);
  return record.end();
}
