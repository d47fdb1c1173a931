/*
 * Turns a point file's title, sheet values, points and labels into five unformatted records and
 * back: version, title, sheet, points, labels. Both directions have two routes that must agree on
 * item order and sizes: item by item through record statements, or as one block of bytes with the
 * framing put in place directly. The block route is tried first, and the statements take over when
 * the unit gives no room or the bytes are not framed as expected. The sheet's point count governs
 * the length of the last two records, so it must be set before writing and is read before them.
 * The writers form the X and Y extent from the corners first, except storedPointFileBytes, which
 * keeps the sheet as given.
 */
#include "formats/pointfile.h"

#include <iterator>
#include <span>

// Takes the extent from the four corners alone, so a point outside them does not widen it. Corners
// (10, 40, 12, 38) in X give xmin 10 and xmax 40.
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

// Call this before writing, since the writers here put zmin and zmax out as they stand. With a
// count of zero or less both keep their starting values, and a Z that is not a number fails both
// comparisons and leaves the range alone.
void formZRange(SheetValues& sheet, const float* z, int count) {
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  for (int i = 0; i < count; ++i) {
    if (z[i] < sheet.zmin) sheet.zmin = z[i];
    if (z[i] > sheet.zmax) sheet.zmax = z[i];
  }
}

namespace {

// The points a record holds: none for a count below one, never more than
// the store has.
std::size_t storedPoints(int count) {
  // The count itself is still written unchanged to the sheet record; this limit governs just how
  // many points and labels follow it.
  if (count <= 0) return 0;
  return static_cast<std::size_t>(count < kMaxPoints ? count : kMaxPoints);
}

constexpr std::size_t kPointBytes = 12;  // X, Y, Z
// Labels must lie packed, eight bytes apiece with no gaps, because the block routes copy the whole
// array as raw bytes.
static_assert(sizeof(Label) == 8 && sizeof(PointStore::label) == sizeof(Label) * kMaxPoints);

// Records 1 to 5, framed.
std::size_t pointRecordsLength(std::size_t points) {
  // Must equal what layOutPointRecords puts down, byte for byte, as callers size their room by it.
  // Three points give 36 bytes of coordinates and 24 of labels before framing. The file's header
  // byte and end mark are not counted.
  return kVersionAndTitleLength + framedRecordLength(kSheetRecordLength) + framedRecordLength(kPointBytes * points) +
         framedRecordLength(sizeof(Label) * points);
}

// The sheet record: the items in the order the statement gives them.
unsigned char* layOutSheetRecord(unsigned char* at, const SheetValues& sheet) {
  // Built in a local buffer first so that the items can be placed at fixed offsets without regard
  // to framing: the count at 0, the meridian at 2, the scale at 10 and the reals from 14.
  unsigned char b[kSheetRecordLength];
  storeLittleEndian(b, sheet.pointCount);
  storeLittleEndian(b + 2, sheet.centralMeridian);
  storeLittleEndian(b + 10, sheet.scale);
  const float reals[] = {sheet.xmin,  sheet.xmax,  sheet.ymin,  sheet.ymax,  sheet.zmin,  sheet.zmax,  sheet.xc[0],
                         sheet.xc[1], sheet.xc[2], sheet.xc[3], sheet.yc[0], sheet.yc[1], sheet.yc[2], sheet.yc[3]};
  // Fourteen reals of four bytes after the first 14 bytes make 70, so adding or dropping an item
  // without changing the record length stops the build.
  static_assert(14 + sizeof reals == kSheetRecordLength);
  for (std::size_t i = 0; i < std::size(reals); ++i) storeLittleEndian(b + 14 + 4 * i, reals[i]);
  FramedRecord r = beginFramedRecord(at, sizeof b);
  putFramedBytes(r, b, sizeof b);
  return endFramedRecord(r);
}

// Records 1 to 5 laid out whole; the extents are formed already.
unsigned char* layOutPointRecords(unsigned char* at, const TitleBlock& title, const SheetValues& sheet,
                                  const PointStore& points) {
  std::size_t n = storedPoints(sheet.pointCount);
  at = layOutSheetRecord(layOutVersionAndTitle(at, title), sheet);
  // X, Y and Z side by side, a run of points at a time: three whole blocks.
  FramedRecord xyz = beginFramedRecord(at, kPointBytes * n);
  constexpr std::size_t kRun = 32;
  unsigned char run[kRun * kPointBytes];
  for (std::size_t i = 0; i < n; i += kRun) {
    // The last run may be short: 70 points go out as 32, 32 and 6.
    std::size_t k = n - i < kRun ? n - i : kRun;
    for (std::size_t j = 0; j < k; ++j) {
      storeLittleEndian(run + kPointBytes * j, points.x[i + j]);
      storeLittleEndian(run + kPointBytes * j + 4, points.y[i + j]);
      storeLittleEndian(run + kPointBytes * j + 8, points.z[i + j]);
    }
    putFramedBytes(xyz, run, kPointBytes * k);
  }
  // The labels are the store's own bytes.
  FramedRecord labels = beginFramedRecord(endFramedRecord(xyz), sizeof(Label) * n);
  putFramedBytes(labels, points.label, sizeof(Label) * n);
  return endFramedRecord(labels);
}

}  // namespace

// Leaves the unit open, unlike writePointFile. It forms the extent itself so that a direct caller
// gets the same sheet record; after writePointFile has done so, the repeat changes nothing.
void writePointRecords(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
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
  std::size_t n = storedPoints(sheet.pointCount);
  {
    RecordWrite record(rt, unit);
    for (std::size_t i = 0; i < n; ++i) record.put(points.x[i]).put(points.y[i]).put(points.z[i]);
    record.end();
  }
  {
    RecordWrite record(rt, unit);
    for (std::size_t i = 0; i < n; ++i) record.put(points.label[i]);
    record.end();
  }
}

// The extent is formed before either route is chosen, since layOutPointRecords takes the sheet as
// const and writes what it finds. The caller's sheet is left holding the new extent.
void writePointFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
                    const PointStore& points) {
  formExtent(sheet);
  std::span<unsigned char> room = takeRecordRoom(rt, unit, pointRecordsLength(storedPoints(sheet.pointCount)));
  if (room.empty()) {
    writePointRecords(rt, unit, title, sheet, points);
  } else {
    layOutPointRecords(room.data(), title, sheet, points);
  }
  closeUnit(rt, unit);
}

StatementResult readSheetRecord(const RecordSource& in, SheetValues& sheet) {
  return RecordRead(in)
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

// The loop stops at kMaxPoints whatever the count says, so a direct caller cannot run past the
// store. A count of zero still takes the record through end(), which keeps the labels record next
// in line.
StatementResult readPointRecord(const RecordSource& in, int count, PointStore& points) {
  RecordRead record(in);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.x[i]).get(points.y[i]).get(points.z[i]);
  return record.end();
}

StatementResult readLabelRecord(const RecordSource& in, int count, PointStore& points) {
  RecordRead record(in);
  for (int i = 0; i < count && i < kMaxPoints; ++i) record.get(points.label[i]);
  return record.end();
}

// Stops at the first damaged record and returns its damage; the records before it stay loaded in
// the file.
FileDamage readPointRecords(const RecordSource& in, PointFile& file) {
  if (auto d = recordDamage(readVersionRecord(in, file.version), kPointVersionRecord)) return d;
  if (auto d = recordDamage(readTitleRecord(in, file.title), kPointTitleRecord)) return d;
  SheetValues& sheet = file.sheet;
  if (auto d = recordDamage(readSheetRecord(in, sheet), kSheetRecord)) return d;
  // Checked before the points are read, because the readers below would quietly stop at
  // kMaxPoints. The damage carries the count found.
  if (sheet.pointCount > kMaxPoints) return {Damage::TooManyPoints, kSheetRecord, 0, sheet.pointCount};
  // A negative count reads two records with no items, while the sheet keeps the negative value for
  // later checks.
  int count = sheet.pointCount < 0 ? 0 : sheet.pointCount;
  if (auto d = recordDamage(readPointRecord(in, count, file.points), kPointsRecord)) return d;
  return recordDamage(readLabelRecord(in, count, file.points), kLabelsRecord);
}

namespace {

// Records 1 to 5 taken where they lie when each holds exactly what its
// statement reads, framed as layOutPointRecords frames it, and the point
// count is one the statements take whole: the values the statements read.
// False, with nothing stored, for any other file (the statements' to read,
// with their damage).
bool readLaidOutPointFile(ByteView bytes, PointFile& file) {
  LaidOutOpening at;
  if (!findLaidOutOpening(bytes, kSheetRecordLength, at)) return false;
  const auto pointCount = loadLittleEndian<std::int16_t>(at.third + 1);
  if (pointCount > kMaxPoints) return false;
  const std::size_t n = storedPoints(pointCount);
  // The end of the points record is also where the labels record starts. Both lengths are proved
  // before anything is stored, so a false return leaves the file untouched for the statements.
  const unsigned char* labels = laidOutRecordEnd(at.next, at.end, kPointBytes * n);
  if (labels == nullptr || laidOutRecordEnd(labels, at.end, sizeof(Label) * n) == nullptr) return false;

  copyVersionAndTitle(at, file.version, file.title);
  const unsigned char* b = at.third + 1;  // the sheet record, one block
  SheetValues& s = file.sheet;
  s.pointCount = pointCount;
  s.centralMeridian = loadLittleEndian<double>(b + 2);
  s.scale = loadLittleEndian<std::int32_t>(b + 10);
  // Same order as the list in layOutSheetRecord; change the two together.
  float* reals[] = {&s.xmin,  &s.xmax,  &s.ymin,  &s.ymax,  &s.zmin,  &s.zmax,  &s.xc[0],
                    &s.xc[1], &s.xc[2], &s.xc[3], &s.yc[0], &s.yc[1], &s.yc[2], &s.yc[3]};
  for (std::size_t i = 0; i < std::size(reals); ++i) *reals[i] = loadLittleEndian<float>(b + 14 + 4 * i);
  // The coordinates can span several framed blocks, so they are gathered into one unbroken run
  // before being picked apart.
  unsigned char points[kPointBytes * kMaxPoints];
  copyLaidOutRecord(at.next, kPointBytes * n, points);
  for (std::size_t i = 0; i < n; ++i) {
    file.points.x[i] = loadLittleEndian<float>(points + kPointBytes * i);
    file.points.y[i] = loadLittleEndian<float>(points + kPointBytes * i + 4);
    file.points.z[i] = loadLittleEndian<float>(points + kPointBytes * i + 8);
  }
  copyLaidOutRecord(labels, sizeof(Label) * n, file.points.label);
  return true;
}

}  // namespace

FileDamage readPointFile(Runtime& rt, std::int16_t unit, PointFile& file) {
  return readPointRecords(RecordSource(rt, unit, HandleErrorAndEnd), file);
}

FileDamage readPointFile(ByteView bytes, PointFile& file) {
  // The empty test must come first, as the next one reads the first byte.
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  if (readLaidOutPointFile(bytes, file)) return {};
  // The statements start at the first record, so the header byte is stepped over here, whereas the
  // block route takes the bytes whole.
  RecordBytes records(bytes.subspan(1));
  return readPointRecords(records, file);
}

// Overwrites the extent in the caller's sheet; use storedPointFileBytes to keep an extent that
// differs from the corners.
Bytes pointFileBytes(const TitleBlock& title, SheetValues& sheet, const PointStore& points) {
  formExtent(sheet);
  return storedPointFileBytes(title, sheet, points);
}

Bytes storedPointFileBytes(const TitleBlock& title, const SheetValues& sheet, const PointStore& points) {
  // One byte for the header in front and one for the end mark behind; the records start at offset
  // 1.
  Bytes out(1 + pointRecordsLength(storedPoints(sheet.pointCount)) + 1);
  out.front() = kRecordHeader;
  layOutPointRecords(out.data() + 1, title, sheet, points);
  out.back() = kRecordEndMark;
  return out;
}
