// The observed point text file (.PTA): one header line with the sheet's
// scale, units of Z and corner set, then one line per point.
//
//   header  "  1" scale(7) units(4) 6 blanks, then 4 x degrees(5) minutes(2) seconds(2)
//   point   longitude(10) latitude(10) blank Z(10, 4 decimals) blank label(8)
//
// The written and read formats cover the same columns; the exporter writes
// with the first pair, the importer reads with the second (the point line's
// pair in formats/lines/pointline.h).
#pragma once

#include <string_view>

#include "common/textformat.h"
#include "formats/datafiles.h"
#include "formats/lines/pointline.h"
#include "formats/pointfile.h"
#include "geometry/angles.h"

inline constexpr FormatText kPointHeaderWritten = "('  1',I7,A4,6X,4(I5,2I2))";
inline constexpr FormatText kPointHeaderRead = "(3X,I7,A4,6X,4(I5,I2,I2))";

// The contents of an observed point text file, in both directions: what the
// importer reads and what the exporter writes.
struct PointHeader {
  std::int32_t scale = 0;        // 0 or less: not given
  Units units = blankText<4>();  // blanks: not given
  CornerSet corners;
};

struct PointText {
  PointHeader header;
  int count = 0;
  PackedAngle longitude[kMaxPoints];
  PackedAngle latitude[kMaxPoints];
  float z[kMaxPoints];
  Label label[kMaxPoints];
  // The points the reader did not find free of value damage as it read
  // them (a line the statement read, or one with an angle's part, an angle
  // or a label that may be bad), in the order of the file: the only ones
  // the value checks need to look at.
  int unsure = 0;
  std::int16_t unsureAt[kMaxPoints];
};

// Line 1 from a unit open on a text file.
FileDamage readPointHeader(Runtime& rt, std::int16_t unit, PointHeader& header);
// The data lines after it, up to the end of the file. On damage, count holds
// the lines read before it (a 501st line is damage, readable or not). Sets
// unsure and unsureAt.
FileDamage readPointLines(Runtime& rt, std::int16_t unit, PointText& text);
// Both on a file's bytes.
FileDamage readPointText(ByteView bytes, PointText& text);

// Writes the header line and the data lines on a unit opened as a new text
// file (it is not closed).
void writePointText(Runtime& rt, std::int16_t unit, const PointText& text);
// The bytes of that file, closed as the exporter closes it; lostFields, when
// given, receives the number of fields written as asterisks.
Bytes pointTextBytes(const PointText& text, int* lostFields = nullptr);
