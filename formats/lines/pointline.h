// The point line of the observed point text file, read and written by code
// compiled for its layout: the fast path beside the statement, which takes
// every line this code leaves ("not mine").
//
//   longitude(10) latitude(10) blank Z(10, 4 decimals) blank label(8)
#pragma once

#include <cstdint>

#include "common/textformat.h"
#include "formats/datafiles.h"

inline constexpr FormatText kPointLineWritten = "(2I10,1X,F10.4,1X,A8)";
inline constexpr FormatText kPointLineRead = "(2I10,1X,F10.0,1X,A8)";

namespace lines {

// The longest point line, without its line end.
inline constexpr int kPointLineLongest = 40;
// A written point line with its line end.
inline constexpr int kPointLineWrittenBytes = 42;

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

// The usual data line at p (left bytes there), taken as the format takes it:
// two integers of blanks and digits, a Z the planned conversion takes, then
// a label of 0 to 8 characters up to CR LF. Returns the bytes it took, line
// end included, or 0 for any other line (the statement's to read). Sees on
// the way whether the values are clean.
int takePointLine(const unsigned char* p, int left, PointLineFields& fields);

// The usual data line (angles of 0 and up, a Z below 10^4 in magnitude) put
// at out (room for kPointLineWrittenBytes) as the statement writes it, with
// its line end: the bytes put (kPointLineWrittenBytes), or 0 for any other
// (the statement's to write; out then holds nothing of use).
int putPointLine(std::int32_t longitude, std::int32_t latitude, float z, const Label& label, char* out);

// Where a run of point lines goes: the points from count on, and the list
// of the points not known to be clean from unsure on. Both counts move on.
struct PointLineStores {
  std::int32_t* longitude;
  std::int32_t* latitude;
  float* z;
  Label* label;
  std::int16_t* unsureAt;
  int capacity;  // of the point stores
  int count;
  int unsure;
};

struct TakenPointLines {
  int bytes = 0;    // with their line ends
  int length = -1;  // of the last line without its end, -1 for none
};

// The usual lines from at (left bytes there), one after the other, to the
// first other line or until the stores are full.
TakenPointLines takePointLines(const unsigned char* at, int left, PointLineStores& stores);

}  // namespace lines
