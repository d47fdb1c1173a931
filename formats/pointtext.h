// The observed point text file (.PTA): one header line with the sheet's
// scale, units of Z and corner set, then one line per point.
//
//   header  "  1" scale(7) units(4) 6 blanks, then 4 x degrees(5) minutes(2) seconds(2)
//   point   longitude(10) latitude(10) blank Z(10, 4 decimals) blank label(8)
//
// The written and read formats cover the same columns; the exporter writes
// with the first pair, the importer reads with the second.
#pragma once

#include <string_view>

#include "common/textformat.h"
#include "formats/datafiles.h"
#include "formats/pointfile.h"
#include "geometry/angles.h"

inline constexpr FormatText kPointHeaderWritten = "('  1',I7,A4,6X,4(I5,2I2))";
inline constexpr FormatText kPointLineWritten = "(2I10,1X,F10.4,1X,A8)";
inline constexpr FormatText kPointHeaderRead = "(3X,I7,A4,6X,4(I5,I2,I2))";
inline constexpr FormatText kPointLineRead = "(2I10,1X,F10.0,1X,A8)";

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

// The fields of one data line.
struct PointLineFields {
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  float z = 0;
  Label label = blankText<8>();
  // Minutes and seconds below 60, angles within 180 and 90 degrees, no
  // control character in the label: nothing for the value checks.
  bool valuesClean = false;
};

// The usual data line at p (left bytes there), taken as the format takes it
// by code compiled for its layout: two integers of blanks and digits, a Z
// the planned conversion takes, then a label of 0 to 8 characters up to CR
// LF. Returns the line's length without its line end, or -1 for any other
// line (the statement's to read). Sees on the way whether the values are
// clean.
int takeUsualPointLine(const unsigned char* p, int left, PointLineFields& fields);

// The usual data line (angles of 0 and up, a Z below 10^4 in magnitude)
// put at out by code compiled for the written layout, with its line end,
// as the statement writes it: its length (42), or -1 for any other (the
// statement's to write; out then holds nothing of use).
int putUsualPointLine(std::int32_t longitude, std::int32_t latitude, float z, const Label& label, char* out);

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
