#include "formats/pointfile.h"

#include <span>

void formExtent(SheetValues& sheet) {
  sheet.xmin = sheet.xmax = sheet.xc[0];
  sheet.ymin = sheet.ymax = sheet.yc[0];
  for (int i = 1; i < 4; ++i) {
    if (sheet.xc[i] < sheet.xmin) sheet.xmin = sheet.xc[i];
    if (sheet.xc[i] > sheet.xmax) sheet.xmax = sheet.xc[i];
    if (sheet.yc[i] < sheet.ymin) sheet.ymin = sheet.yc[i];
    if (sheet.yc[i] > sheet.ymax) sheet.ymax = sheet.yc[i];
  }
}

void writePointFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
                    const PointStore& points) {
  writeVersionRecord(rt, unit);
  writeTitleRecord(rt, unit, title);
  formExtent(sheet);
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

StatementResult readPointRecord(Runtime& rt, std::int16_t unit, int count, PointStore& points, Handles handles) {
  RecordRead record(rt, unit, handles);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.x[i]).get(points.y[i]).get(points.z[i]);
  return record.end();
}

StatementResult readLabelRecord(Runtime& rt, std::int16_t unit, int count, PointStore& points, Handles handles) {
  RecordRead record(rt, unit, handles);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.label[i]);
  return record.end();
}

FileDamage readPointFile(Runtime& rt, std::int16_t unit, PointFile& file) {
  if (auto d = recordDamage(readVersionRecord(rt, unit, file.version, HandleErrorAndEnd), kPointVersionRecord))
    return d;
  if (auto d = recordDamage(readTitleRecord(rt, unit, file.title, HandleErrorAndEnd), kPointTitleRecord)) return d;
  SheetValues& sheet = file.sheet;
  if (auto d = recordDamage(readSheetRecord(rt, unit, sheet, HandleErrorAndEnd), kSheetRecord)) return d;
  if (sheet.pointCount > kMaxPoints) return {Damage::TooManyPoints, kSheetRecord, 0, sheet.pointCount};
  int count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  if (auto d = recordDamage(readPointRecord(rt, unit, count, file.points, HandleErrorAndEnd), kPointsRecord)) return d;
  return recordDamage(readLabelRecord(rt, unit, count, file.points, HandleErrorAndEnd), kLabelsRecord);
}

FileDamage readPointFile(ByteView bytes, PointFile& file) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  auto rt = memoryRuntime();
  try {
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::RecordIn, "PTB", bytes.subspan(1));
    return readPointFile(*rt, kMemoryUnit, file);
  } catch (const RunStopped&) {
    return {Damage::RecordDamaged, 0, kErrReadFailed, 0};
  }
}

Bytes pointFileBytes(const TitleBlock& title, SheetValues& sheet, const PointStore& points) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "PTB", out);
  writePointFile(*rt, kMemoryUnit, title, sheet, points);
  return out;
}
