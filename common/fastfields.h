// Straight-line conversions of one fixed-column field, for a field that lies
// wholly inside its record in blanks-are-zeros mode (the usual field of a
// data line). Each gives exactly what its reference in common/fields.h gives,
// or declines (false) and leaves the field to it: anything unusual (a comma,
// a radix, an exponent, a value near a limit, an error) goes the general way.
//
//   reading Iw     plainIntegerFixed<W> (blanksAndDigits<W> for blanks and
//                  digits, signedIntegerFixed<W> for the rest), and
//                  plainIntegerField, the same for a width known when run:
//                  held to integerFromText
//   reading Fw.d   plainRealFixed<W> (pointedReal10 first for W = 10) and
//                  plainRealField, both over plainReal and scaledReal: held
//                  to realFromText
//   writing Iw     putIntegerDigits, putIntegerFixed<W>: held to
//                  formatIntegerField
//   writing Fw.d   formatPlainReal: held to formatRealField
//
// tests/common/fastfields_test.cc compares each with its reference, values
// and errors, over a seeded table of field texts and of values, in every
// build, and tests/fuzz/fuzz_fields over any; tests/fuzz/fuzz_plan holds the
// planned transfers built on them to the interpreter. The line readers of
// formats/lines take tenDigits, eightDigits and the digit tables from here.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/lanes.h"

namespace fields {

// Blanks and tabs count as 0; anything else that is no digit is 255.
constexpr auto kPlainDigit = [] {
  struct Table {
    unsigned char value[256];
  } table{};
  for (int c = 0; c < 256; ++c) table.value[c] = 255;
  for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<unsigned char>(c - '0');
  table.value[static_cast<unsigned char>(' ')] = 0;
  table.value[static_cast<unsigned char>('\t')] = 0;
  return table;
}();

inline unsigned plainDigit(char c) { return kPlainDigit.value[static_cast<unsigned char>(c)]; }

// ---- Eight characters at a time (little-endian words) -----------------------

using lanes::kBytes;
using lanes::loadWord;

// Flags every byte of w that is neither a blank nor a digit; 0 when all
// are. With a = byte ^ 0x30 (digits 0 to 9, a blank 0x10), a byte is good
// when a has no bit above bit 4, its low four bits are at most 9, and they
// are 0 where bit 4 is set. Exact in every byte: no carry crosses one.
inline std::uint64_t notBlankOrDigit(std::uint64_t w) {
  std::uint64_t a = w ^ kBytes(0x30);
  std::uint64_t low = a & kBytes(0x0F);
  std::uint64_t over = low + kBytes(0x06);     // bit 4: low is 10 or more
  std::uint64_t nonzero = low + kBytes(0x0F);  // bit 4: low is not 0
  return (a & kBytes(0xE0)) | ((over | (a & nonzero)) & kBytes(0x10));
}
// The same for three words at once: 0 when all their bytes are good.
inline std::uint64_t notBlankOrDigit(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2) {
  std::uint64_t a0 = w0 ^ kBytes(0x30), a1 = w1 ^ kBytes(0x30), a2 = w2 ^ kBytes(0x30);
  std::uint64_t l0 = a0 & kBytes(0x0F), l1 = a1 & kBytes(0x0F), l2 = a2 & kBytes(0x0F);
  std::uint64_t bit4 = (l0 + kBytes(0x06)) | (l1 + kBytes(0x06)) | (l2 + kBytes(0x06)) | (a0 & (l0 + kBytes(0x0F))) |
                       (a1 & (l1 + kBytes(0x0F))) | (a2 & (l2 + kBytes(0x0F)));
  return ((a0 | a1 | a2) & kBytes(0xE0)) | (bit4 & kBytes(0x10));
}

// The number of eight digits (a blank is 0), the first the highest, from
// the low four bits of each byte; bytes masked off count as leading zeros.
inline std::uint32_t eightDigits(std::uint64_t w, std::uint64_t mask = kBytes(0x0F)) {
  std::uint64_t v = w & mask;
  v = (v * 10) + (v >> 8);  // pairs in bytes 0, 2, 4, 6
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// The value of ten columns known to hold blanks and digits only (a blank is
// 0), from the word of the first two (its low bytes) and that of the last
// eight.
inline std::uint64_t tenDigits(std::uint64_t firstTwo, std::uint64_t lastEight) {
  return ((firstTwo & 0x0F) * 10 + ((firstTwo >> 8) & 0x0F)) * std::uint64_t{100000000} + eightDigits(lastEight);
}

// The usual integer field of at most 10 characters, blanks (tabs) and
// digits only: no sign to track, one test for the whole field at its end (a
// digit is at most 9, anything else 255). False for anything else, which
// signedIntegerFixed below takes.
template <int W>
inline bool blanksAndDigits(const char* field, std::int32_t* value) {
  static_assert(W >= 1 && W <= 10);
  if constexpr (W == 10 && std::endian::native == std::endian::little) {
    // Blanks and digits only, checked and combined eight at a time: the
    // last eight and the first two (in a word with the next six).
    std::uint64_t last = loadWord(field + 2);
    std::uint64_t firstTwo = (loadWord(field) & 0xFFFF) | (kBytes(' ') & ~std::uint64_t{0xFFFF});
    if ((notBlankOrDigit(last) | notBlankOrDigit(firstTwo)) == 0) {
      std::uint64_t v = tenDigits(firstTwo, last);
      if (v > 2147483647u) return false;
      *value = static_cast<std::int32_t>(v);
      return true;
    }
  }
  // Ten digits can pass 32 bits.
  using Magnitude = std::conditional_t<(W <= 9), std::uint32_t, std::uint64_t>;
  unsigned seen = 0;
  Magnitude magnitude = 0;
#pragma GCC unroll 10
  for (int i = 0; i < W; ++i) {
    unsigned digit = plainDigit(field[i]);
    seen |= digit;
    magnitude = magnitude * 10 + digit;
  }
  if ((seen & 0xF0u) != 0) return false;
  if constexpr (W == 10) {
    if (magnitude > 2147483647u) return false;
  }
  *value = static_cast<std::int32_t>(magnitude);
  return true;
}

// The three-character texts of 0 to 999, with blanks in front ("  7") and
// with zeros ("007"), for writing three digits at a time.
constexpr auto kThreeDigits = [] {
  struct Table {
    char blanked[1000][4];
    char zeroed[1000][4];
  } table{};
  for (int n = 0; n < 1000; ++n) {
    char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                      static_cast<char>('0' + n % 10)};
    for (int k = 0; k < 3; ++k) {
      table.zeroed[n][k] = digits[k];
      table.blanked[n][k] = digits[k];
    }
    table.zeroed[n][3] = table.blanked[n][3] = 0;
    if (n < 100) table.blanked[n][0] = ' ';
    if (n < 10) table.blanked[n][1] = ' ';
  }
  return table;
}();

// The two-digit texts of 0 to 99, for writing two digits at a time.
constexpr auto kDigitPairs = [] {
  struct Table {
    char text[200];
  } table{};
  for (int n = 0; n < 100; ++n) {
    table.text[2 * n] = static_cast<char>('0' + n / 10);
    table.text[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return table;
}();

}  // namespace fields

// Iw for a width known when compiled, at most 10: one unrolled pass over
// blanks and zeros, an optional sign, then digits and blanks, within 32
// bits (a blank or a zero before the sign adds nothing to the value). Kept
// out of line, so that the usual field's test in front stays small.
template <int W>
[[gnu::noinline]] bool signedIntegerFixed(const char* field, std::int32_t* value) {
  static_assert(W >= 1 && W <= 10);
  std::uint64_t magnitude = 0;
  bool sign = false;
  bool negative = false;
  int after = 0;  // digits after the sign
  for (int i = 0; i < W; ++i) {
    char c = field[i];
    unsigned digit = fields::plainDigit(c);
    if (digit <= 9) {
      magnitude = magnitude * 10 + digit;
      ++after;
    } else if ((c == '-' || c == '+') && !sign && magnitude == 0) {
      sign = true;
      negative = c == '-';
      after = 0;
    } else {
      return false;
    }
  }
  if (sign && after == 0) return false;
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  *value = static_cast<std::int32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

// The usual field of blanks and digits first (blanksAndDigits), then the
// pass above.
template <int W>
inline bool plainIntegerFixed(const char* field, std::int32_t* value) {
  if (fields::blanksAndDigits<W>(field, value)) return true;
  return signedIntegerFixed<W>(field, value);
}

// The same for a width known when run: the conversion of that width. A
// field wider than 10 (no format of the programs has one) is declined.
template <std::size_t... W>
constexpr auto integerFieldReaders(std::index_sequence<W...>) {
  return std::array<bool (*)(const char*, std::int32_t*), sizeof...(W)>{&plainIntegerFixed<int{W} + 1>...};
}
inline constexpr auto kIntegerFieldReaders = integerFieldReaders(std::make_index_sequence<10>{});

inline bool plainIntegerField(const char* field, int width, std::int32_t* value) {
  if (width < 1 || width > static_cast<int>(kIntegerFieldReaders.size())) return false;
  return kIntegerFieldReaders[static_cast<std::size_t>(width - 1)](field, value);
}

namespace fields {

// The value of a plain real field from its digits: the mantissa, the power
// of ten it is scaled by and the sign, rounded once to single precision as
// the general path rounds it. False when that cannot be had here.
//
// A mantissa within 2^24 and a power within 10^10 are both exact floats, so
// one single-precision multiplication or division rounds the exact value.
// A longer mantissa (a survey value's eight digits) within 2^53 and a power
// within 10^22 are exact doubles: one double-precision operation rounds the
// exact value x to d, and rounding d to float gives x rounded to float
// unless d is a midpoint of two floats. (A midpoint m strictly between x and
// d would be a double nearer to x than d; so when d is no midpoint, no
// midpoint lies between x and d and both round the same way.) A midpoint,
// where x may be a little above or below it, is left to the general path.
// Such values, at least 1e-22 and below 2^53 * 1e22, are normal floats, so
// the midpoints are where float's 24 bits of d are followed by one 1 bit
// and zeros.
inline bool scaledReal(std::uint64_t mantissa, int scale, bool negative, float* value) {
  if (mantissa == 0) {
    *value = negative ? -0.0f : 0.0f;
    return true;
  }
  static constexpr float kFloatPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (mantissa <= (1u << 24) && scale >= -10 && scale <= 10) {
    float m = static_cast<float>(mantissa);
    float result = scale < 0 ? m / kFloatPowers[-scale] : m * kFloatPowers[scale];
    *value = negative ? -result : result;
    return true;
  }
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa < (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double m = static_cast<double>(mantissa);
    double d = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    // The 29 bits below float's 24: exactly one half of its last unit.
    if ((bits & 0x1FFFFFFFu) == 0x10000000u) return false;
    float result = static_cast<float>(d);
    *value = negative ? -result : result;
    return true;
  }
  // A mantissa of up to 19 digits: its trailing zeros leave the exact
  // quotient as it is, so they may be taken off to bring it within reach.
  while ((mantissa > (1u << 24) || scale < -10) && scale < 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    ++scale;
  }
  if (mantissa > (1u << 24) || scale < -10 || scale > 10) return false;
  float m = static_cast<float>(mantissa);
  float result = scale < 0 ? m / kFloatPowers[-scale] : m * kFloatPowers[scale];
  *value = negative ? -result : result;
  return true;
}

}  // namespace fields

namespace fields {

using lanes::bytesEqual;
// Flags (0x80) every byte of w that is no digit, and no other (exact too).
inline std::uint64_t notDigitBytes(std::uint64_t w) {
  std::uint64_t x = w ^ kBytes(0x30);
  return (((x & kBytes(0x7F)) + kBytes(0x76)) | x) & kBytes(0x80);
}

// A real field of ten characters whose point is among its last eight, as a
// survey value is written ("  5384.5961", "-9163.7019"): blanks, an
// optional minus, then only digits and the point, at least one digit after
// the blanks. Eight characters at a time: the characters in front of the
// point move one place to the right over it, which leaves the nine places
// of the mantissa in one word with the first character in front of it.
// False, having taken nothing, for any other field (a point in front,
// none, a plus, a blank inside, an exponent), and for a midpoint of two
// floats, as scaledReal declines it.
[[gnu::always_inline]] inline bool pointedReal10(const char* field, float* value) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    std::uint64_t tail = loadWord(field + 2);
    // Four decimals, as the files are written, without a search (another
    // point is then no digit in front of it, which is refused below).
    std::uint64_t point = std::uint64_t{0x80} << 24;
    if (field[5] != '.') {
      point = bytesEqual(tail, '.');
      point &= 0 - point;  // the first, if there are more
      if (point == 0) return false;
    }
    std::uint64_t upToPoint = (point << 1) - 1;  // all eight bytes when the point ends the field
    std::uint64_t places = (((tail << 8) | static_cast<unsigned char>(field[1])) & upToPoint) | (tail & ~upToPoint);
    // What is no digit must be a run in front, of blanks and a minus last.
    std::uint64_t run = (notDigitBytes(places) >> 7) * 0xFF;
    if ((run & (run + 1)) != 0 || run == ~std::uint64_t{0}) return false;
    // The minus, if any, last in the run and in front of the point: the run
    // may reach past the point (blanks there are zeros), but a minus after
    // it ("  .-12345") is no sign.
    std::uint64_t marks = (places ^ kBytes(' ')) & run;
    bool negative = marks != 0;
    if (negative && marks != ((run ^ (run >> 8)) & upToPoint & kBytes(' ' ^ '-'))) return false;
    unsigned first = static_cast<unsigned char>(field[0]);
    std::uint64_t lead = 0;
    if (first != ' ') {
      // A digit or a minus, with only digits after it.
      if (run != 0) return false;
      if (first == '-') {
        negative = true;
      } else {
        lead = first - '0';
        if (lead > 9) return false;
      }
    }
    std::uint64_t mantissa = lead * 100000000u + eightDigits(places, ~run & kBytes(0x0F));
    // The mantissa below 10^9 and the divisor 10^0 to 10^7 are exact
    // doubles: scaledReal's second case, which holds for small mantissas
    // too (only a quotient on a midpoint goes the general way; zero is
    // none).
    static constexpr double kDivisorByPlace[] = {1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0};
    double d = static_cast<double>(mantissa) / kDivisorByPlace[static_cast<unsigned>(std::countr_zero(point)) >> 3];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    if ((bits & 0x1FFFFFFFu) == 0x10000000u) return false;
    float result = static_cast<float>(d);
    *value = negative ? -result : result;
    return true;
  }
}

}  // namespace fields

namespace fields {

// Fw.d in one pass over the field: blanks and zeros, an optional sign,
// digits and blanks with at most one point, within what scaledReal takes. A
// blank or a zero before the sign adds nothing to the value, so the sign is
// taken where only those came before it.
[[gnu::always_inline]] inline bool plainReal(const char* field, int width, int decimals, float* value) {
  std::uint64_t mantissa = 0;
  int digits = 0;  // significant digits; past 19 the mantissa wraps, and is refused
  int fraction = -1;
  bool sign = false;
  bool negative = false;
  for (int i = 0; i < width; ++i) {
    char c = field[i];
    unsigned digit = plainDigit(c);
    if (digit <= 9) {
      digits += (mantissa | digit) != 0;
      mantissa = mantissa * 10 + digit;
      fraction += fraction >= 0;
    } else if (c == '.' && fraction < 0) {
      fraction = 0;
    } else if ((c == '-' || c == '+') && !sign && mantissa == 0 && fraction < 0) {
      sign = true;
      negative = c == '-';
    } else {
      return false;
    }
  }
  if (width > 18 && digits > 18) return false;  // a narrower field has no more
  return scaledReal(mantissa, fraction >= 0 ? -fraction : -decimals, negative, value);
}

}  // namespace fields

inline bool plainRealField(const char* field, int width, int decimals, float* value) {
  return fields::plainReal(field, width, decimals, value);
}

// The same for a width known when compiled: a survey value of ten
// characters first (pointedReal10), then the one pass above, unrolled. Kept
// out of line, one copy for each width.
template <int W>
[[gnu::noinline]] bool plainRealFixed(const char* field, int decimals, float* value) {
  static_assert(W >= 1);
  if constexpr (W == 10) {
    if (fields::pointedReal10(field, value)) return true;
  }
  return fields::plainReal(field, W, decimals, value);
}

// Iw on output into a field that already holds blanks: the digits (two at a
// time) and the sign at its right end, or false when they do not fit (the
// field is then left to the caller). With the blanks, the same text as
// formatIntegerField.
inline bool putIntegerDigits(std::int32_t value, int width, char* out) {
  bool negative = value < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* p = out + width;
  while (magnitude >= 100 && p - out >= 2) {
    std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    p -= 2;
    p[0] = fields::kDigitPairs.text[2 * pair];
    p[1] = fields::kDigitPairs.text[2 * pair + 1];
  }
  do {
    if (p == out) return false;
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) {
    if (p == out) return false;
    *--p = '-';
  }
  return true;
}

// The same for a width known when compiled: the fit decided by one
// comparison, then the digits two at a time.
template <int W>
inline bool putIntegerFixed(std::int32_t value, char* out) {
  static_assert(W >= 1);
  bool negative = value < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  if constexpr (W <= 10) {
    // The digits that fit: W, or W - 1 beside a sign.
    constexpr std::uint64_t kLimit = [] {
      std::uint64_t limit = 1;
      for (int k = 0; k < W; ++k) limit *= 10;
      return limit;
    }();
    if (magnitude >= (negative ? kLimit / 10 : kLimit)) return false;
  }
  // The usual non-negative value, three digits a look-up (the field holds
  // blanks already, and blanks is what the look-up puts in front).
  if constexpr (W >= 3) {
    if (!negative && magnitude < 1000) {
      std::memcpy(out + W - 3, fields::kThreeDigits.blanked[magnitude], 3);
      return true;
    }
    if constexpr (W >= 6) {
      if (!negative && magnitude < 1000000) {
        std::uint32_t high = magnitude / 1000;
        std::memcpy(out + W - 6, fields::kThreeDigits.blanked[high], 3);
        std::memcpy(out + W - 3, fields::kThreeDigits.zeroed[magnitude - high * 1000], 3);
        return true;
      }
    }
  }
  char* p = out + W;
  while (magnitude >= 100) {
    std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    p -= 2;
    p[0] = fields::kDigitPairs.text[2 * pair];
    p[1] = fields::kDigitPairs.text[2 * pair + 1];
  }
  if (magnitude >= 10) {
    p -= 2;
    p[0] = fields::kDigitPairs.text[2 * magnitude];
    p[1] = fields::kDigitPairs.text[2 * magnitude + 1];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (negative) *--p = '-';
  return true;
}

// Fw.d on output, into a field that already holds blanks, for a finite value
// below 10^7 with at most 12 decimals: the value times 10^d (or, when that
// is 10^7 or more and the value at least 1, times the power of ten that
// keeps 7 significant digits) is exact in double precision, so rounding it
// half away from zero is exact too. *fits is false for asterisks. Declines
// (false) anything else. With the blanks, the same text as formatRealField.
inline bool formatPlainReal(float value, int width, int decimals, char* out, bool* fits) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (decimals > 12 || !(std::fabs(value) < 1e7f)) return false;
  double magnitude = std::fabs(static_cast<double>(value));
  double scaled = magnitude * kPowers[decimals];
  int zeros = 0;  // decimals past the seventh significant digit
  if (!(scaled < 1e7)) {
    // At least 1 (else decline): rounded at 7 significant digits, the
    // decimals after them zeros.
    if (magnitude < 1.0) return false;
    int intDigits = 1;
    for (double power = 10.0; magnitude >= power; power *= 10.0) ++intDigits;
    int kept = 7 - intDigits;
    zeros = decimals - kept;
    scaled = magnitude * kPowers[kept];
  }
  double whole = std::floor(scaled);
  auto units = static_cast<std::uint32_t>(whole);
  if (scaled - whole >= 0.5) ++units;
  // The digits, at least decimals of them (zeros in front where needed),
  // then the point in front of the last decimals.
  char digits[32];
  char* d = digits + sizeof digits;
  int n = 0;
  for (; n < zeros; ++n) *--d = '0';
  while (units != 0 || n < decimals) {
    *--d = static_cast<char>('0' + units % 10);
    units /= 10;
    ++n;
  }
  int intLength = n - decimals;
  bool zero = true;
  for (int k = 0; k < n && zero; ++k) zero = d[k] == '0';
  bool sign = std::signbit(value) && !zero;
  int shownInt = intLength == 0 && decimals == 0 ? 1 : intLength;
  int length = (sign ? 1 : 0) + shownInt + 1 + decimals;
  if (length > width) {
    for (int k = 0; k < width; ++k) out[k] = '*';
    *fits = false;
    return true;
  }
  char* p = out + (width - length);
  if (sign) *p++ = '-';
  if (intLength == 0 && shownInt == 1) *p++ = '0';
  for (int k = 0; k < intLength; ++k) *p++ = d[k];
  *p++ = '.';
  for (int k = 0; k < decimals; ++k) *p++ = d[intLength + k];
  *fits = true;
  return true;
}
