#include "formats/lines/boundaryline.h"

#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/lanes.h"
#include "common/textlines.h"

namespace lines {

namespace {

// The layout takeUsualAt is compiled for.
constexpr const FormatPlan& kBoundaryPlan = kBoundaryLineRead.format().plan;
static_assert(kBoundaryPlan.items == 7 && kBoundaryPlan.item[0].column == 0 && kBoundaryPlan.item[1].column == 3 &&
              kBoundaryPlan.item[2].column == 6 && kBoundaryPlan.item[3].column == 12 &&
              kBoundaryPlan.item[4].column == 15 && kBoundaryPlan.item[5].column == 18 &&
              kBoundaryPlan.item[5].width == 6 && kBoundaryPlan.item[6].column == 24 &&
              kBoundaryPlan.item[6].width == 8 && kBoundaryPlan.quietEnd[6]);
constexpr int kDigitColumns = 24;
constexpr int kLabelColumns = 8;
// The bytes read from a line's start: the longest usual line and its line
// end.
constexpr int kLineRoom = kDigitColumns + kLabelColumns + kLineEndLength;
static_assert(kDigitColumns + kLabelColumns == kBoundaryLineLongest);

using lanes::kBytes;

}  // namespace

// What the compiled reader takes of a usual line.
struct UsualLine {
  std::int64_t longitude;  // packed, in 64 bits: past 32 bits it is damage
  std::int64_t latitude;
  // The label's bytes before the line's end, zeros from there on; none of
  // them is zero, so that two are the same label of the same length.
  std::uint64_t label;
  int length;  // without the line end
};

namespace {

// The label the statement reads: blanks past the line's end.
Label labelOf(std::uint64_t bytes) {
  const std::uint64_t past = bytes == 0 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (std::countl_zero(bytes) & ~7));
  bytes |= kBytes(' ') & past;
  Label label;
  std::memcpy(label.data(), &bytes, sizeof bytes);
  return label;
}

#if defined(__SSE2__) && defined(__x86_64__)

// Sixteen columns at a time, from the line's start (the longitude in
// columns 0 to 11 of them) and from column 12 (the latitude in 0 to 11).
// An angle's twelve columns are degrees(3), minutes(3), thousandths(6). A
// usual line has blanks and digits in all 24, minutes below 60 and
// thousandths below 60000 (anything else is the statement's): the first
// column of its minutes and of its thousandths is 0, so that its packed
// angle is its ten other digits as one decimal number, which splits back
// into the numbers the statement reads.
inline __m128i bytes16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// A byte plus 0x50: a digit d is -128 + d as a signed byte, a blank 0x70;
// its low four bits are the digit's value, a blank's 0.
inline __m128i shifted(__m128i bytes) { return _mm_add_epi8(bytes, _mm_set1_epi8(0x50)); }

// The highest digit of each column of an angle on a usual line, shifted;
// the four columns after it are the other load's (any byte).
inline __m128i highestDigits() {
  return _mm_setr_epi8(-119, -119, -119, -128, -123, -119, -128, -123, -119, -119, -119, -119, 127, 127, 127, 127);
}
// The same below 90 degrees (degrees of at most 89).
inline __m128i highestDigitsBelow90() {
  return _mm_setr_epi8(-128, -120, -119, -128, -123, -119, -128, -123, -119, -119, -119, -119, 127, 127, 127, 127);
}

// The columns of an angle at bytes that are neither a blank nor a digit up
// to the highest given.
[[gnu::always_inline]] inline __m128i notUsual(__m128i bytes, __m128i shifted, __m128i highest) {
  return _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpgt_epi8(shifted, highest));
}

// An angle's packed value in two 32-bit lanes, its 10^4s and (in the
// second) its units, from its digits in bytes 0 to 11.
[[gnu::always_inline]] inline __m128i placesOf(__m128i shifted) {
  const __m128i digits = _mm_and_si128(shifted, _mm_set1_epi8(0x0F));
  // Each pair of columns as 10 x the first + the second (the places 10^8,
  // 10^6, 10^5, 10^4, 10^2, 1); then the places 10^6, 10^4 and 1.
  // (The pair is the lane times 2561, shifted down 8: one multiply, hidden
  // from the compiler, which would make it two shifts and two adds.)
  __m128i times = _mm_set1_epi16(2561);
  __asm__("" : "+x"(times));
  const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(digits, times), 8);
  return _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 10, 1, 100, 1, 0, 0));
}

// Both angles in 64 bits, the longitude in the low lane.
[[gnu::always_inline]] inline __m128i anglesOf(__m128i shiftedA, __m128i shiftedB) {
  // [lon 10^4s, lon units, lat 10^4s, lat units]
  const __m128i parts = _mm_madd_epi16(_mm_packs_epi32(placesOf(shiftedA), placesOf(shiftedB)),
                                       _mm_setr_epi16(100, 1, 1, 0, 100, 1, 1, 0));
  return _mm_add_epi64(_mm_mul_epu32(parts, _mm_set1_epi32(10000)), _mm_srli_epi64(parts, 32));
}
inline std::int64_t lowLane(__m128i v) { return _mm_cvtsi128_si64(v); }
inline std::int64_t highLane(__m128i v) { return _mm_cvtsi128_si64(_mm_shuffle_epi32(v, 0xEE)); }

// The line at p, kLineRoom bytes readable there, when it is a usual line.
[[gnu::always_inline]] inline bool takeUsualAt(const unsigned char* p, UsualLine& line) {
  const __m128i a = bytes16(p);
  const __m128i b = bytes16(p + 12);
  const __m128i sa = shifted(a), sb = shifted(b);
  if (_mm_movemask_epi8(_mm_or_si128(notUsual(a, sa, highestDigits()), notUsual(b, sb, highestDigits()))) != 0) {
    return false;
  }
  // The line's end: the first byte below 0x20 in the label's columns (the
  // lowest flagged is exact), or right after them.
  const std::uint64_t w3 = lanes::loadWord(p + kDigitColumns);
  const std::uint64_t low = lanes::bytesBelowBlank(w3);
  const int length = kDigitColumns + std::countr_zero(low) / 8;  // 64 / 8 when there is none
  if (p[length] != '\r' || p[length + 1] != '\n') return false;
  line.length = length;
  line.label = w3 & (((low & (0 - low)) >> 7) - 1);
  const __m128i angles = anglesOf(sa, sb);
  line.longitude = lowLane(angles);
  line.latitude = highLane(angles);
  return true;
}

// A run of lines like a usual line: the same label and length, angles
// within the clean range. Their label columns and line end are compared as
// one image of columns 18 to 33.
struct LineImage {
  __m128i bytes;
  __m128i lanes;  // the lanes compared
};

// For each length of label (0 to 8): the lanes compared and the line end.
constexpr int kImageFirst = kDigitColumns - 18;
constexpr struct ImageTables {
  alignas(16) unsigned char lanes[kLabelColumns + 1][16];
  alignas(16) unsigned char lineEnd[kLabelColumns + 1][16];
} kImages = [] {
  ImageTables t{};
  for (int n = 0; n <= kLabelColumns; ++n) {
    for (int k = kImageFirst; k < kImageFirst + n + kLineEndLength; ++k) t.lanes[n][k] = 0xFF;
    t.lineEnd[n][kImageFirst + n] = '\r';
    t.lineEnd[n][kImageFirst + n + 1] = '\n';
  }
  return t;
}();

LineImage imageOf(const UsualLine& line) {
  const int n = line.length - kDigitColumns;
  const __m128i lineEnd = _mm_load_si128(reinterpret_cast<const __m128i*>(kImages.lineEnd[n]));
  const __m128i label = _mm_slli_si128(_mm_cvtsi64_si128(static_cast<long long>(line.label)), kImageFirst);
  return {_mm_or_si128(label, lineEnd), _mm_load_si128(reinterpret_cast<const __m128i*>(kImages.lanes[n]))};
}

#else

// Without the vector instructions, every line is the statement's.
inline bool takeUsualAt(const unsigned char*, UsualLine&) { return false; }

#endif

}  // namespace

int takeBoundaryLine(const unsigned char* p, int left, BoundaryLineFields& fields) {
  // A line near the end of the bytes, from a copy with room after it.
  unsigned char room[kLineRoom] = {};
  if (left < kLineRoom) {
    std::memcpy(room, p, static_cast<std::size_t>(left));
    p = room;
  }
  UsualLine line;
  if (!takeUsualAt(p, line)) return 0;
  const std::int64_t angles[2] = {line.longitude, line.latitude};
  for (int k = 0; k < 2; ++k) {
    fields.degrees[k] = static_cast<std::int32_t>(angles[k] / 10000000);
    fields.minutes[k] = static_cast<std::int32_t>(angles[k] / 100000 % 100);
    fields.thousandths[k] = static_cast<std::int32_t>(angles[k] % 100000);
  }
  fields.label = labelOf(line.label);
  return line.length + kLineEndLength;
}

namespace {

std::optional<PackedAngle> packed(std::int32_t degrees, std::int32_t minutes, std::int32_t thousandths) {
  return packAngleThousandths(static_cast<std::int16_t>(degrees), static_cast<std::int16_t>(minutes), thousandths);
}
std::optional<PackedAngle> packed(std::int64_t angle) {
  if (angle > INT32_MAX) return std::nullopt;
  return static_cast<PackedAngle>(angle);
}

}  // namespace

FileDamage BoundaryLineReading::damage(Damage what, ErrorNumber error, long count) {
  store.pointCount = static_cast<std::int16_t>(first);
  return {what, lineNumber, error, count};
}

// The next data line, read with this outcome; clean: its values are
// known to be clean.
FileDamage BoundaryLineReading::take(const Label& label, std::optional<PackedAngle> longitude,
                                     std::optional<PackedAngle> latitude, Outcome outcome, ErrorNumber error,
                                     bool clean, bool mixed) {
  ++lineNumber;
  if (!started) {
    started = true;
    currentLabel = label;
  } else if (outcome == Outcome::Done && label != currentLabel) {
    closeLine();
    if (store.lineCount == kMaxLines) return damage(Damage::TooManyLines, 0, kMaxLines + 1);
    currentLabel = label;
  }
  // An 8001st data line is refused for being there, readable or not.
  if (points == kMaxBoundaryPoints) return damage(Damage::TooManyPoints, 0, kMaxBoundaryPoints + 1);
  if (outcome == Outcome::Error) return damage(Damage::LineUnreadable, error, 0);
  if (!longitude || !latitude) return damage(Damage::LineUnreadable, 0, 0);
  store.longitude[points] = *longitude;
  store.latitude[points] = *latitude;
  if (!clean && unsure != nullptr) unsure->push_back(points);
  if (mixed && mixedSigns != nullptr) mixedSigns->push_back(points);
  ++points;
  return {};
}
FileDamage BoundaryLineReading::take(const BoundaryLineFields& line, Outcome outcome, ErrorNumber error) {
  bool mixed = partsDifferInSign(line.degrees[0], line.minutes[0], line.thousandths[0]) ||
               partsDifferInSign(line.degrees[1], line.minutes[1], line.thousandths[1]);
  return take(line.label, packed(line.degrees[0], line.minutes[0], line.thousandths[0]),
              packed(line.degrees[1], line.minutes[1], line.thousandths[1]), outcome, error, false, mixed);
}
FileDamage BoundaryLineReading::take(const UsualLine& line) {
  bool clean = line.longitude <= kLongitudeRange && line.latitude <= kLatitudeRange;
  return take(labelOf(line.label), packed(line.longitude), packed(line.latitude), Outcome::Done, 0, clean);
}

#if defined(__SSE2__) && defined(__x86_64__)
// The lines like `like` (just taken) from p on, as long as they start
// before stop (each with kLineRoom bytes readable there) and the store has
// room; a usual line of a new label with clean angles closes the line
// built so far and the lines like it follow. p is left after the last line
// taken (its length in last).
[[gnu::noinline]] void BoundaryLineReading::takeLinesLike(UsualLine like, const unsigned char*& p,
                                                          const unsigned char* stop, int& last) {
  const unsigned char* at = p;
  int taken = points;
  const int linesPastPoints = lineNumber - points;
  for (;;) {
    const int bytes = like.length + kLineEndLength;
    // The room left bounds the lines, all of one length.
    const unsigned char* runStop = stop;
    const long room = kMaxBoundaryPoints - taken;
    if (runStop - at > room * bytes) runStop = at + room * bytes;
    const LineImage image = imageOf(like);
    PackedAngle* longitude = store.longitude + taken;
    PackedAngle* latitude = store.latitude + taken;
    for (; at < runStop; at += bytes, ++longitude, ++latitude) {
      const __m128i a = bytes16(at);
      const __m128i b = bytes16(at + 12);
      const __m128i sa = shifted(a), sb = shifted(b);
      const __m128i differs = _mm_andnot_si128(_mm_cmpeq_epi8(bytes16(at + 18), image.bytes), image.lanes);
      const __m128i unlike = _mm_or_si128(_mm_or_si128(notUsual(a, sa, highestDigits()), differs),
                                          notUsual(b, sb, highestDigitsBelow90()));
      if (_mm_movemask_epi8(unlike) != 0) break;
      const __m128i angles = anglesOf(sa, sb);
      const std::int64_t lon = lowLane(angles);
      if (lon > kLongitudeRange) break;
      *longitude = static_cast<PackedAngle>(lon);
      *latitude = static_cast<PackedAngle>(highLane(angles));
    }
    taken = static_cast<int>(longitude - store.longitude);
    // A new line begins here, as take would begin it; anything else is
    // take's or the statement's.
    UsualLine next;
    if (at >= stop || taken == kMaxBoundaryPoints || store.lineCount + 1 == kMaxLines || !takeUsualAt(at, next) ||
        next.longitude > kLongitudeRange || next.latitude > kLatitudeRange) {
      break;
    }
    const Label label = labelOf(next.label);
    if (label == currentLabel) break;
    points = taken;
    closeLine();
    currentLabel = label;
    store.longitude[taken] = static_cast<PackedAngle>(next.longitude);
    store.latitude[taken] = static_cast<PackedAngle>(next.latitude);
    ++taken;
    at += next.length + kLineEndLength;
    last = next.length;
    like = next;
  }
  points = taken;
  lineNumber = taken + linesPastPoints;
  p = at;
}
#else
void BoundaryLineReading::takeLinesLike(UsualLine, const unsigned char*&, const unsigned char*, int&) {}
#endif

// The usual lines from p on, each with kLineRoom bytes readable from its
// start, as long as they start before stop: each that is not like the one
// before it the general way, then the run of lines like it. p is left
// after the last one taken (its length in last).
FileDamage BoundaryLineReading::takeUsualLines(const unsigned char*& p, const unsigned char* stop, int& last) {
  UsualLine line;
  while (p < stop && takeUsualAt(p, line)) {
    FileDamage damage = take(line);
    p += line.length + kLineEndLength;
    last = line.length;
    if (damage) return damage;
    takeLinesLike(line, p, stop, last);
  }
  return {};
}

// The usual lines buffered at `at` (left bytes there), the last few from
// a copy with room after them; bytes: how many were taken.
FileDamage BoundaryLineReading::takeBufferedLines(const unsigned char* at, int left, int& bytes, int& last) {
  const unsigned char* p = at;
  const unsigned char* end = at + left;
  FileDamage damage{};
  if (left >= kLineRoom) damage = takeUsualLines(p, end - (kLineRoom - 1), last);
  if (!damage && p < end && end - p < kLineRoom) {
    unsigned char tail[2 * kLineRoom] = {};
    const auto n = static_cast<std::size_t>(end - p);
    std::memcpy(tail, p, n);
    const unsigned char* t = tail;
    damage = takeUsualLines(t, tail + n, last);
    p += t - tail;
  }
  bytes = static_cast<int>(p - at);
  return damage;
}

}  // namespace lines
