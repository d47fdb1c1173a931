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

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/fastfields.h"
#include "common/lanes.h"
#include "common/textformat.h"
#include "common/textlines.h"
#include "formats/datafiles.h"
#include "formats/limits.h"
#include "geometry/angles.h"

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

struct TakenPointLines {
  int bytes = 0;    // with their line ends
  int length = -1;  // of the last line without its end, -1 for none
};

}  // namespace lines

// The reader, compiled into the run below.
namespace lines::pointread {

using lanes::kBytes;
using lanes::loadWord;

// The layout takeLineAt is compiled for.
inline constexpr const FormatPlan& kPointPlan = kPointLineRead.format().plan;
static_assert(kPointPlan.items == 4 && kPointPlan.item[0].column == 0 && kPointPlan.item[0].width == 10 &&
              kPointPlan.item[1].column == 10 && kPointPlan.item[1].width == 10 && kPointPlan.item[2].column == 21 &&
              kPointPlan.item[2].width == 10 && kPointPlan.item[2].decimals == 0 && kPointPlan.item[3].column == 32 &&
              kPointPlan.item[3].width == 8 && kPointPlan.quietEnd[3]);
constexpr int kLabelColumn = 32;
constexpr int kLongest = kPointLineLongest;

using lanes::ByteLanes;

// The two integers' twenty columns hold blanks and digits only: columns 0
// to 15 and 4 to 19, a lane a column.
inline bool integerColumnsPlain(const unsigned char* p) {
  const ByteLanes zero = ByteLanes{} + static_cast<std::uint8_t>('0');
  const ByteLanes nine = ByteLanes{} + static_cast<std::uint8_t>(9);
  const ByteLanes blank = ByteLanes{} + static_cast<std::uint8_t>(' ');
  ByteLanes front = lanes::byteLanesAt(p);
  ByteLanes back = lanes::byteLanesAt(p + 4);
  auto plain = (((front - zero) <= nine) | (front == blank)) & (((back - zero) <= nine) | (back == blank));
  std::uint64_t halves[2];
  std::memcpy(halves, &plain, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

struct TwoIntegers {
  std::int64_t longitude;
  std::int64_t latitude;
  // The tens of a minute or second (columns 3 and 5, 13 and 15) 6 or more.
  bool sixty;
};

// The two integers of columns 0 to 19, known to be blanks and digits. In
// lanes: columns 0 to 15 and 4 to 19 side by side, digits paired in 16-bit
// lanes ((first * 2561) >> 8 keeps 10 * first + second), the pairs weighed
// into the longitude's columns 0-3, 4-7, 8-9 and the latitude's 10-11,
// 12-15, 16-19, those into 0-7 and 8-9, 10-11 and 12-19, and each integer
// put together in a 64-bit lane. An angle DDDMMSSsss has minutes and
// seconds below 60 when the tens of each are below 6.
inline TwoIntegers twoIntegers(const unsigned char* p) {
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i times = _mm_set1_epi16(2561);
  const __m128i front = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
  const __m128i back = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), low);
  const __m128i longitude =
      _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(front, times), 8), _mm_setr_epi16(100, 1, 100, 1, 1, 0, 0, 0));
  const __m128i latitude =
      _mm_madd_epi16(_mm_srli_epi16(_mm_mullo_epi16(back, times), 8), _mm_setr_epi16(0, 0, 0, 1, 100, 1, 100, 1));
  const __m128i parts =
      _mm_madd_epi16(_mm_packs_epi32(longitude, latitude), _mm_setr_epi16(10000, 1, 1, 0, 0, 1, 10000, 1));
  const __m128i both =
      _mm_add_epi64(_mm_mul_epu32(parts, _mm_setr_epi32(100, 0, 100000000, 0)), _mm_srli_epi64(parts, 32));
  const __m128i five = _mm_set1_epi8(5);
  const __m128i tens = _mm_or_si128(
      _mm_and_si128(_mm_cmpgt_epi8(front, five), _mm_setr_epi8(0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
      _mm_and_si128(_mm_cmpgt_epi8(back, five), _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0)));
  return {_mm_cvtsi128_si64(both), _mm_cvtsi128_si64(_mm_shuffle_epi32(both, 0xEE)), _mm_movemask_epi8(tens) != 0};
#else
  auto tenDigits = [](const unsigned char* q) {
    return static_cast<std::int64_t>(fields::tenDigits(loadWord(q), loadWord(q + 2)));
  };
  // A digit's low four bits plus 10 reach 16 from 6 up: bytes 3 and 5 of
  // the first word, 5 and 7 of the second.
  constexpr std::uint64_t kLongitudeTens = 0x00000F000F000000u;
  constexpr std::uint64_t kLatitudeTens = 0x0F000F0000000000u;
  std::uint64_t sixty = (((loadWord(p) & kLongitudeTens) + (kLongitudeTens / 15 * 10)) |
                         ((loadWord(p + 8) & kLatitudeTens) + (kLatitudeTens / 15 * 10))) &
                        kBytes(0x10);
  return {tenDigits(p), tenDigits(p + 10), sixty != 0};
#endif
}

// The fields go straight where they are kept; on -1 some may have been
// written.
[[gnu::always_inline]] inline int takeLineAt(const unsigned char* p, int left, std::int32_t& longitudeOut,
                                             std::int32_t& latitudeOut, float& zOut, Label& labelOut,
                                             bool& valuesClean) {
  if constexpr (std::endian::native != std::endian::little) {
    return -1;
  } else {
    if (left < kLongest + kLineEndLength) return -1;
    std::uint64_t label = loadWord(p + kLabelColumn);
    std::uint64_t low = lanes::bytesBelowBlank(label);
    int length = kLabelColumn + std::countr_zero(low) / 8;  // 64 / 8 when there is none
    if (p[length] != '\r' || p[length + 1] != '\n') return -1;
    // The two integers' columns blanks and digits; no control character in
    // the columns between them and the label (a Z the word-wide conversion
    // takes has none).
    if (!integerColumnsPlain(p) || p[20] < 0x20 || p[31] < 0x20) {
      return -1;
    }
    const auto [longitude, latitude, sixty] = twoIntegers(p);
    if (longitude > INT32_MAX || latitude > INT32_MAX) return -1;
    const char* z = reinterpret_cast<const char*>(p) + 21;
    if (!fields::pointedReal10(z, &zOut) &&
        ((lanes::bytesBelowBlank(loadWord(p + 20)) | lanes::bytesBelowBlank(loadWord(p + 24))) != 0 ||
         !plainRealFixed<10>(z, 0, &zOut))) {
      return -1;
    }
    longitudeOut = static_cast<std::int32_t>(longitude);
    latitudeOut = static_cast<std::int32_t>(latitude);
    std::uint64_t keep = ((low & (0 - low)) >> 7) - 1;
    label = (label & keep) | (kBytes(' ') & ~keep);
    std::memcpy(labelOut.data(), &label, sizeof label);
    // Clean: no tens of minutes or seconds past 5, no DEL in the label (it
    // holds nothing below 0x20 already), angles within 180 and 90 degrees.
    valuesClean =
        !sixty && lanes::bytesEqual(label, 0x7F) == 0 && longitude <= kLongitudeRange && latitude <= kLatitudeRange;
    return length;
  }
}

}  // namespace lines::pointread

namespace lines {

// The usual lines from at (left bytes there), one after the other, into the
// point stores of text (longitude, latitude, z, label, kMaxPoints of each)
// after text.count, to the first other line or the last store; each point
// not known to be clean goes on text.unsureAt after text.unsure. Out of
// line: a loop of its own keeps its values in registers.
template <typename Stores>
[[gnu::noinline]] TakenPointLines takePointLines(const unsigned char* at, int left, Stores& text) {
  const unsigned char* p = at;
  const unsigned char* end = at + left;
  TakenPointLines taken;
  int i = text.count;
  int unsure = text.unsure;
  for (int length; i < kMaxPoints; ++i) {
    bool clean = false;
    length = pointread::takeLineAt(p, static_cast<int>(end - p), text.longitude[i], text.latitude[i], text.z[i],
                                   text.label[i], clean);
    if (length < 0) break;
    text.unsureAt[unsure] = static_cast<std::int16_t>(i);
    unsure += clean ? 0 : 1;
    p += length + kLineEndLength;
    taken.length = length;
  }
  text.count = i;
  text.unsure = unsure;
  taken.bytes = static_cast<int>(p - at);
  return taken;
}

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
