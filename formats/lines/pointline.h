// The point line of the observed point text file, read and written by code
// compiled for its layout: the fast path beside the statement, which takes
// every line this code leaves ("not mine").
//
//   longitude(10) latitude(10) blank Z(10, 4 decimals) blank label(8)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/fields.h"
#include "common/lanes.h"
#include "common/textformat.h"
#include "common/textlines.h"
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

// The writer, compiled into its callers' loops.
namespace lines::pointwrite {

using lanes::kBytes;

// The layout putLineAt is compiled for.
inline constexpr const FormatPlan& kWrittenPlan = kPointLineWritten.format().plan;
static_assert(kWrittenPlan.items == 4 && kWrittenPlan.item[0].column == 0 && kWrittenPlan.item[0].width == 10 &&
              kWrittenPlan.item[1].column == 10 && kWrittenPlan.item[1].width == 10 &&
              kWrittenPlan.item[2].column == 21 && kWrittenPlan.item[2].width == 10 &&
              kWrittenPlan.item[2].decimals == 4 && kWrittenPlan.item[3].column == 32 &&
              kWrittenPlan.item[3].width == 8);
constexpr int kWrittenColumns = 40;
constexpr int kWrittenLine = kWrittenColumns + kLineEndLength;
static_assert(kWrittenLine == kPointLineWrittenBytes);

// The eight decimal digits of v (below 10^8) as their values, one a byte,
// the first in the lowest: in registers, the halves split by 10^4, those by
// 100 in 32-bit lanes and those by 10 in 16-bit lanes (each quotient an
// exact multiply and shift for values this small), so that the text is
// stored whole and never read back in pieces.
inline std::uint64_t eightDigitValues(std::uint32_t v) {
  const std::uint32_t high = v / 10000u;
  std::uint64_t fours = high | (std::uint64_t{v - high * 10000u} << 32);
  std::uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007F0000007Fu;
  std::uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
  std::uint64_t tens = ((twos * 103) >> 10) & 0x000F000F000F000Fu;
  return tens | ((twos - tens * 10) << 8);
}

// Ten columns of a non-negative 32-bit value, right-justified: every
// leading zero but the last a blank.
inline void putTenColumns(char* at, std::uint32_t v) {
  const std::uint32_t high = v / 100000000u;  // at most 42
  const std::uint64_t low = eightDigitValues(v - high * 100000000u);
  std::uint64_t text = low | kBytes('0');
  std::uint16_t head;
  if (high >= 10) {
    std::memcpy(&head, &fields::kDigitPairs.text[2 * high], 2);
  } else if (high > 0) {
    head = static_cast<std::uint16_t>(' ' | (('0' + high) << 8));
  } else {
    head = ' ' | (' ' << 8);
    const int zeros = low == 0 ? 7 : std::countr_zero(low) / 8;
    const std::uint64_t lead = zeros == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * zeros);
    text = (text & ~lead) | (kBytes(' ') & lead);
  }
  std::memcpy(at, &head, sizeof head);
  std::memcpy(at + 2, &text, sizeof text);
}

// F10.4 of a Z below 10^4 in magnitude, rounded as formatPlainReal rounds
// it: at four decimals below 1000, else at seven significant digits (three
// decimals and a 0). False, with the columns untouched, for any other value
// or one that rounds up to another digit.
inline bool putZColumns(char* at, float value) {
  if (!(std::fabs(value) < 1e4f)) return false;
  double magnitude = std::fabs(static_cast<double>(value));
  double scaled = magnitude * 1e4;
  bool seventhDigit = !(scaled < 1e7);
  if (seventhDigit) scaled = magnitude * 1e3;
  double whole = std::floor(scaled);
  auto units = static_cast<std::uint32_t>(whole);
  if (scaled - whole >= 0.5) ++units;
  if (units >= 10000000u) return false;
  const std::uint32_t integer = seventhDigit ? units / 1000u : units / 10000u;
  const std::uint32_t fraction = seventhDigit ? (units - integer * 1000u) * 10u : units - integer * 10000u;
  // Columns: a sign or blank, four of the integer part (blanks before its
  // first digit; all four blanks for none, as below 1), the point, four
  // decimals.
  const std::uint64_t digits = eightDigitValues(integer * 10000u + fraction) | kBytes('0');
  std::uint64_t front = ' ' | ((digits & 0xFFFFFFFFu) << 8) | (std::uint64_t{'.'} << 40) | (digits >> 32 << 48);
  const auto back = static_cast<std::uint16_t>(digits >> 48);
  const int zeros = integer >= 1000u ? 0 : integer >= 100u ? 1 : integer >= 10u ? 2 : integer >= 1u ? 3 : 4;
  const std::uint64_t lead = ~std::uint64_t{0} >> (56 - 8 * zeros);  // columns 0 to zeros
  front = (front & ~lead) | (kBytes(' ') & lead);
  if (std::signbit(value) && units != 0) {
    front = (front & ~(std::uint64_t{0xFF} << (8 * zeros))) | (std::uint64_t{'-'} << (8 * zeros));
  }
  std::memcpy(at, &front, sizeof front);
  std::memcpy(at + 8, &back, sizeof back);
  return true;
}

// The usual point line (non-negative angles, a Z below 10^4) at out, with
// its line end: its length, or -1 for any other (the statement's to write).
[[gnu::always_inline]] inline int putLineAt(std::int32_t longitude, std::int32_t latitude, float z, const Label& label,
                                            char* out) {
  if constexpr (std::endian::native != std::endian::little) {
    return -1;
  } else {
    if (longitude < 0 || latitude < 0 || !putZColumns(out + 21, z)) return -1;
    putTenColumns(out, static_cast<std::uint32_t>(longitude));
    putTenColumns(out + 10, static_cast<std::uint32_t>(latitude));
    out[20] = ' ';
    out[31] = ' ';
    std::memcpy(out + 32, label.data(), label.size());
    std::memcpy(out + kWrittenColumns, kLineEnd, kLineEndLength);
    return kWrittenLine;
  }
}

}  // namespace lines::pointwrite

namespace lines {

// The usual data line (angles of 0 and up, a Z below 10^4 in magnitude) put
// at out (room for kPointLineWrittenBytes) as the statement writes it, with
// its line end: the bytes put (kPointLineWrittenBytes), or 0 for any other
// (the statement's to write; out then holds nothing of use).
inline int putPointLine(std::int32_t longitude, std::int32_t latitude, float z, const Label& label, char* out) {
  return pointwrite::putLineAt(longitude, latitude, z, label, out) < 0 ? 0 : kPointLineWrittenBytes;
}

}  // namespace lines
