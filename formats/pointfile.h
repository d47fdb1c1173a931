// The observed point version-2 file (.PTB): five records.
//
//   1  version  "VERSION    2"                                   12 bytes
//   2  title    20 words of 4 characters; word 20 = units of Z   80 bytes
//   3  sheet    count i16, central meridian f64, scale i32,
//               XMIN XMAX YMIN YMAX ZMIN ZMAX f32, XC(4) f32, YC(4) f32   70 bytes
//   4  points   X Y Z f32 per point                               12 x count
//   5  labels   8 characters per point                            8 x count
#pragma once

#include <cstdint>

#include "formats/datafiles.h"
#include "formats/limits.h"

inline constexpr int kSheetRecordLength = 70;

// The sheet values as the file carries them. The extent fields are formed
// from XC and YC when the file is written.
struct SheetValues {
  std::int16_t pointCount = 0;
  double centralMeridian = 0;
  std::int32_t scale = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  float zmin = 0, zmax = 0;
  float xc[4] = {};  // corners south-west, north-west, north-east, south-east
  float yc[4] = {};
};

// XMIN to YMAX from the four corners, as the writer forms them.
void formExtent(SheetValues& sheet);

// Start values of the Z range: nearest single-precision numbers to 9.0E20.
inline constexpr float kZRangeStart = 9.0E20f;

// ZMIN and ZMAX over the first count heights, as the writer forms them: a
// file without points keeps the start values, and a NaN moves neither.
void formZRange(SheetValues& sheet, const float* z, int count);

struct PointStore {
  float x[kMaxPoints];
  float y[kMaxPoints];
  float z[kMaxPoints];
  Label label[kMaxPoints];
};

// Writes records 1 to 5 on a unit opened as a new record file (the extents
// are formed from the corners here) and closes the unit. The records are
// laid out whole in the unit's buffer when it has the room, else written by
// writePointRecords.
void writePointFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
                    const PointStore& points);
// Records 1 to 5 by the record statements, one a record, the unit left
// open: the general path, and the reference the layout is held to.
void writePointRecords(Runtime& rt, std::int16_t unit, const TitleBlock& title, SheetValues& sheet,
                       const PointStore& points);

// A whole observed point version-2 file as it is loaded.
struct PointFile {
  VersionText version;
  TitleBlock title;  // word 20 holds the units of Z
  SheetValues sheet;
  PointStore points;  // sheet.pointCount points; none when the count is negative
};

// Reads records 1 to 5 from a unit open on a version-2 file, each as one
// statement with its error and end branches taken; stops at the first damage.
// A count over kMaxPoints is damage before the point record is read.
FileDamage readPointFile(Runtime& rt, std::int16_t unit, PointFile& file);
// The same statements on a file's bytes, header byte included; no unit.
FileDamage readPointFile(ByteView bytes, PointFile& file);
// Records 1 to 5 by their statements alone, as readPointFile reads them
// from a unit (whose statements must take the error and the end branches)
// or as it reads from bytes any file the writers did not lay out.
FileDamage readPointRecords(const RecordSource& in, PointFile& file);
// The bytes of the file writePointFile writes (the extents are formed from
// the corners into sheet), laid out whole.
Bytes pointFileBytes(const TitleBlock& title, SheetValues& sheet, const PointStore& points);
// The same with the sheet values as they are (an edited file keeps its own).
Bytes storedPointFileBytes(const TitleBlock& title, const SheetValues& sheet, const PointStore& points);

// Records 3 to 5, each read as one record statement. count <= 0 reads an
// empty record; the caller keeps count within kMaxPoints.
StatementResult readSheetRecord(const RecordSource& in, SheetValues& sheet);
StatementResult readPointRecord(const RecordSource& in, int count, PointStore& points);
StatementResult readLabelRecord(const RecordSource& in, int count, PointStore& points);
