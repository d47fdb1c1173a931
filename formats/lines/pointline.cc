#include "formats/lines/pointline.h"

#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "common/fields.h"
#include "common/lanes.h"
#include "common/textlines.h"
#include "geometry/angles.h"

namespace lines {
namespace {

// The layout takeLineAt is compiled for.
constexpr const FormatPlan& kPointPlan = kPointLineRead.format().plan;
static_assert(kPointPlan.items == 4 && kPointPlan.item[0].column == 0 && kPointPlan.item[0].width == 10 &&
              kPointPlan.item[1].column == 10 && kPointPlan.item[1].width == 10 && kPointPlan.item[2].column == 21 &&
              kPointPlan.item[2].width == 10 && kPointPlan.item[2].decimals == 0 && kPointPlan.item[3].column == 32 &&
              kPointPlan.item[3].width == 8 && kPointPlan.quietEnd[3]);
constexpr int kLabelColumn = 32;
constexpr int kLongest = kPointLineLongest;

using lanes::ByteLanes;
using lanes::kBytes;
using lanes::loadWord;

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
    return ((q[0] & 0x0F) * 10 + (q[1] & 0x0F)) * std::int64_t{100000000} + fields::eightDigits(loadWord(q + 2));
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

// Out of line: a loop of its own keeps its values in registers.
[[gnu::noinline]] TakenPointLines takeLines(const unsigned char* at, int left, PointLineStores& stores) {
  const unsigned char* p = at;
  const unsigned char* end = at + left;
  TakenPointLines taken;
  // The stores in locals: the label's bytes could alias them.
  std::int32_t* const longitude = stores.longitude;
  std::int32_t* const latitude = stores.latitude;
  float* const z = stores.z;
  Label* const label = stores.label;
  std::int16_t* const unsureAt = stores.unsureAt;
  const int capacity = stores.capacity;
  int i = stores.count;
  int unsure = stores.unsure;
  for (int length; i < capacity; ++i) {
    bool clean = false;
    length = takeLineAt(p, static_cast<int>(end - p), longitude[i], latitude[i], z[i], label[i], clean);
    if (length < 0) break;
    unsureAt[unsure] = static_cast<std::int16_t>(i);
    unsure += clean ? 0 : 1;
    p += length + kLineEndLength;
    taken.length = length;
  }
  stores.count = i;
  stores.unsure = unsure;
  taken.bytes = static_cast<int>(p - at);
  return taken;
}

}  // namespace

TakenPointLines takePointLines(const unsigned char* at, int left, PointLineStores& stores) {
  return takeLines(at, left, stores);
}
int takePointLine(const unsigned char* p, int left, PointLineFields& fields) {
  PointLineFields taken;
  int length = takeLineAt(p, left, taken.longitude, taken.latitude, taken.z, taken.label, taken.valuesClean);
  if (length < 0) return 0;
  fields = taken;
  return length + kLineEndLength;
}

}  // namespace lines
