// Single fields of the fixed-column notation, as text: integers and reals
// turned into exactly w characters, and the text of a numeric field turned
// back into a number. Pure conversions: no unit, no statement, no state.
// These are the reference: every field the interpreter of a format reads or
// writes goes through them, and the straight-line conversions of
// common/fastfields.h are held to them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/errors.h"

// The most decimals a real field is written with: no field is wider than the
// longest record a unit keeps (common/runtime.h checks that they agree).
inline constexpr int kMaxFieldDecimals = 4096;
// The longest numeric text a field keeps once blanks and leading zeros are
// gone; a longer one is error 1251.
inline constexpr int kMaxIntegerText = 36;
inline constexpr int kMaxRealText = 40;

// Iw on output: right-justified, "-" for negatives, w asterisks when it does
// not fit. Writes exactly w characters; returns false for asterisks. Inline:
// it runs for every integer field written.
inline bool formatIntegerField(std::int32_t value, int width, char* out) {
  // One pass from the right, in 32-bit unsigned arithmetic (the magnitude of
  // -2147483648 fits); a field that runs out of room is asterisks.
  bool negative = value < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* p = out + width;
  do {
    if (p == out) break;
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (magnitude != 0 || (negative && p == out)) {
    for (int k = 0; k < width; ++k) out[k] = '*';
    return false;
  }
  if (negative) *--p = '-';
  while (p > out) *--p = ' ';
  return true;
}

// Fw.d on output: rounded once, half away from zero, on the exact value of the
// single-precision number, at d decimals or 7 significant digits, whichever
// comes first. Writes exactly w characters; returns false for asterisks (also
// for a value that is not finite).
bool formatRealField(float value, int width, int decimals, char* out);

// The text of an Iw field, blanks and leading zeros already taken out: an
// optional sign, then decimal digits or r#digits (radix r up to 36; 0 or
// nothing means 16). Returns 0 with the value (within 32 bits), or error 1274;
// a text longer than kMaxIntegerText is error 1251.
ErrorNumber integerFromText(const char* text, int length, std::int64_t* value);

// The text of an Fw.d field, blanks and leading zeros already taken out: sign,
// digits with at most one point, an exponent after E, e, D or d, or after a
// sign that follows the digits. Without a point the last d digits are the
// fraction. Rounded once to single precision. Returns 0 with the value, or
// error 1236 (not a number, or beyond the range); a text longer than
// kMaxRealText is error 1251.
// Inline: it runs for every real field read.
inline ErrorNumber realFromText(const char* text, int length, int decimals, float* value);

namespace fields {

// Skips an optional leading sign; returns where the digits start.
inline int leadingSign(const char* text, int length, bool* negative) {
  *negative = length > 0 && text[0] == '-';
  return length > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
}

}  // namespace fields

inline ErrorNumber realFromText(const char* text, int length, int decimals, float* value) {
  *value = 0.0f;
  if (length > kMaxRealText) return kErrFieldTooLong;
  bool negative = false;
  int i = fields::leadingSign(text, length, &negative);
  char mantissa[kMaxRealText + 1];
  int mantissaLength = 0;
  int fractionDigits = 0;
  bool point = false;
  for (; i < length; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      mantissa[mantissaLength++] = c;
      if (point) ++fractionDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long exponent = 0;
  bool hasExponent = false;
  if (i < length) {
    char c = text[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd')
      ++i;
    else if (c != '+' && c != '-')
      return kErrRealField;
    bool expNegative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i == length) return kErrRealField;
    for (; i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') return kErrRealField;
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (expNegative) exponent = -exponent;
    hasExponent = true;
  }
  if (mantissaLength == 0) {
    if (hasExponent) return kErrRealField;
    *value = negative ? -0.0f : 0.0f;
    return 0;
  }
  long scale = exponent - (point ? fractionDigits : decimals);
  int firstNonZero = 0;
  while (firstNonZero < mantissaLength && mantissa[firstNonZero] == '0') ++firstNonZero;
  if (firstNonZero == mantissaLength) {
    *value = negative ? -0.0f : 0.0f;
    return 0;
  }
  char canonical[kMaxRealText + 16];
  int n = 0;
  if (negative) canonical[n++] = '-';
  std::memcpy(canonical + n, mantissa + firstNonZero, static_cast<std::size_t>(mantissaLength - firstNonZero));
  n += mantissaLength - firstNonZero;
  canonical[n++] = 'e';
  auto written = std::to_chars(canonical + n, canonical + sizeof canonical, scale);
  n = static_cast<int>(written.ptr - canonical);
  float result = 0.0f;
  auto parsed = std::from_chars(canonical, canonical + n, result);
  if (parsed.ec == std::errc::result_out_of_range) {
    // The decimal magnitude tells overflow (an error) from underflow (zero).
    long magnitude = (mantissaLength - firstNonZero) + scale;
    if (magnitude > 0) return kErrRealField;
    *value = negative ? -0.0f : 0.0f;
    return 0;
  }
  if (parsed.ec != std::errc() || !std::isfinite(result)) return kErrRealField;
  *value = result;
  return 0;
}
