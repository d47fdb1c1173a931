// Whole version-2 files written by the record statements, one statement a
// record, on a memory unit: the reference the laid-out writers are held to.
#pragma once

#include <cstring>
#include <string_view>
#include <type_traits>

#include "formats/boundaryfile.h"
#include "formats/pointfile.h"
#include "tests/support/memoryruntime.h"

inline Bytes statementPointFile(const TitleBlock& title, SheetValues sheet, const PointStore& points) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "PTB", out);
  writePointRecords(*rt, kMemoryUnit, title, sheet, points);
  closeUnit(*rt, kMemoryUnit);
  return out;
}

inline Bytes statementBoundaryFile(const TitleBlock& title, const BoundaryStore& store) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "LNB", out);
  writeBoundaryRecords(*rt, kMemoryUnit, title, store);
  closeUnit(*rt, kMemoryUnit);
  return out;
}

// The same files by writePointFile and writeBoundaryFile on a memory unit:
// laid out in its buffer when they fit there, else by the statements.
inline Bytes unitPointFile(const TitleBlock& title, SheetValues sheet, const PointStore& points) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "PTB", out);
  writePointFile(*rt, kMemoryUnit, title, sheet, points);
  return out;
}

inline Bytes unitBoundaryFile(const TitleBlock& title, const BoundaryStore& store) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "LNB", out);
  writeBoundaryFile(*rt, kMemoryUnit, title, store);
  return out;
}

// A version-2 file's bytes read by the record statements on a memory unit,
// one a record, with read (readPointFile or readBoundaryFile on a unit): the
// reference the readers of the bytes are held to, those that take the
// records where they lie and the statements over the bytes alike.
template <typename File>
FileDamage readRecordsOnMemoryUnit(ByteView bytes, std::string_view name, File& file,
                                   std::type_identity_t<FileDamage (*)(Runtime&, std::int16_t, File&)> read) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  auto rt = memoryRuntime();
  try {
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::RecordIn, name, bytes.subspan(1));
    return read(*rt, kMemoryUnit, file);
  } catch (const RunStopped&) {
    return {Damage::RecordDamaged, 0, kErrReadFailed, 0};
  }
}

inline FileDamage statementReadPointFile(ByteView bytes, PointFile& file) {
  return readRecordsOnMemoryUnit(bytes, "PTB", file, readPointFile);
}

inline FileDamage statementReadBoundaryFile(ByteView bytes, BoundaryFile& file) {
  return readRecordsOnMemoryUnit(bytes, "LNB", file, readBoundaryFile);
}

// The same bytes read by the record statements over the bytes themselves,
// with no unit: how readPointFile and readBoundaryFile read a file the
// writers did not lay out, here taken for every file.
inline FileDamage bytesReadPointFile(ByteView bytes, PointFile& file) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  RecordBytes records(bytes.subspan(1));
  return readPointRecords(records, file);
}

inline FileDamage bytesReadBoundaryFile(ByteView bytes, BoundaryFile& file) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  RecordBytes records(bytes.subspan(1));
  return readBoundaryRecords(records, file);
}

inline bool sameDamage(const FileDamage& a, const FileDamage& b) {
  return a.damage == b.damage && a.where == b.where && a.error == b.error && a.count == b.count;
}

template <typename T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Two readings of a point file: the damage and every value read (the
// stores as far as the count reaches; both readings start from the same
// stores).
inline bool samePointFileReading(const FileDamage& da, const PointFile& a, const FileDamage& db, const PointFile& b) {
  const SheetValues& s = a.sheet;
  const SheetValues& t = b.sheet;
  bool same = sameDamage(da, db) && a.version == b.version && a.title == b.title && s.pointCount == t.pointCount &&
              sameBytes(s.centralMeridian, t.centralMeridian) && s.scale == t.scale && sameBytes(s.xmin, t.xmin) &&
              sameBytes(s.xmax, t.xmax) && sameBytes(s.ymin, t.ymin) && sameBytes(s.ymax, t.ymax) &&
              sameBytes(s.zmin, t.zmin) && sameBytes(s.zmax, t.zmax) && sameBytes(s.xc, t.xc) && sameBytes(s.yc, t.yc);
  return same && sameBytes(a.points, b.points);
}

inline bool sameBoundaryFileReading(const FileDamage& da, const BoundaryFile& a, const FileDamage& db,
                                    const BoundaryFile& b) {
  return sameDamage(da, db) && a.version == b.version && a.title == b.title && sameBytes(a.store, b.store);
}
