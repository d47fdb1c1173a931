// Whole version-2 files written by the record statements, one statement a
// record, on a memory unit: the reference the laid-out writers are held to.
#pragma once

#include "formats/boundaryfile.h"
#include "formats/pointfile.h"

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
