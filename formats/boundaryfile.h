// The boundary version-2 file (.LNB): six records.
//
//   1  version          "VERSION    2"                          12 bytes
//   2  title            80 characters                           80 bytes
//   3  counts           point count, line count, reserved (i16)  6 bytes
//   4  line lengths     i16 per line (negative: a skipped line)  2 x lines
//   5  reserved words   i16 per line                             2 x lines
//   6  points           longitude, latitude (packed, i32)        8 x points
#pragma once

#include <cstdint>

#include "formats/datafiles.h"
#include "formats/limits.h"
#include "geometry/angles.h"

struct BoundaryStore {
  PackedAngle longitude[kMaxBoundaryPoints];
  PackedAngle latitude[kMaxBoundaryPoints];
  std::int16_t length[kMaxLines];
  std::int16_t reservedLine[kMaxLines];
  std::int16_t pointCount = 0;
  std::int16_t lineCount = 0;
  std::int16_t reserved = 0;
};

// Writes records 1 to 6 on a unit opened as a new record file and closes it:
// laid out whole in the unit's buffer when it has the room, else written by
// writeBoundaryRecords.
void writeBoundaryFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, const BoundaryStore& store);
// Records 1 to 6 by the record statements, one a record, the unit left
// open: the general path, and the reference the layout is held to.
void writeBoundaryRecords(Runtime& rt, std::int16_t unit, const TitleBlock& title, const BoundaryStore& store);

// A whole boundary version-2 file as it is loaded.
struct BoundaryFile {
  VersionText version;
  TitleBlock title;
  BoundaryStore store;
};

// Reads records 1 to 6 from a unit open on a version-2 file; stops at the
// first damage. Counts over the store's bounds, and line lengths that own
// more points than the file has, are damage before the records they size.
FileDamage readBoundaryFile(Runtime& rt, std::int16_t unit, BoundaryFile& file);
// The same statements on a file's bytes, header byte included; no unit.
FileDamage readBoundaryFile(ByteView bytes, BoundaryFile& file);
// Records 1 to 6 by their statements alone, as readBoundaryFile reads them
// from a unit (whose statements must take the error and the end branches)
// or as it reads from bytes any file the writers did not lay out.
FileDamage readBoundaryRecords(const RecordSource& in, BoundaryFile& file);
// The bytes of the file writeBoundaryFile writes, laid out whole.
Bytes boundaryFileBytes(const TitleBlock& title, const BoundaryStore& store);

// Records 3 to 6. The counts given to the later records come from the caller,
// which keeps them within the store's bounds; a count <= 0 reads an empty
// record.
StatementResult readCountsRecord(const RecordSource& in, BoundaryStore& store);
StatementResult readLineLengths(const RecordSource& in, int lines, BoundaryStore& store);
StatementResult readReservedLineWords(const RecordSource& in, int lines, BoundaryStore& store);
StatementResult readBoundaryPoints(const RecordSource& in, int points, BoundaryStore& store);
