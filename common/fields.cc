#include "common/fields.h"

#include <charconv>
#include <cmath>
#include <cstring>

// ---- output ----

namespace {

// The exact decimal value of a single-precision number has at most 39
// digits before the point and 149 after it.
constexpr int kExactFractionDigits = 149;

struct ExactDecimal {
  char text[64 + kExactFractionDigits];
  int intDigits = 0;       // digits before the point
  int fractionDigits = 0;  // digits after it

  // Digit at a place counted from the first integer digit; zero beyond.
  char digit(int place) const {
    if (place < intDigits) return text[place];
    int f = place - intDigits;
    return f < fractionDigits ? text[intDigits + 1 + f] : '0';
  }
};

void exactDecimal(double magnitude, ExactDecimal& e) {
  auto done = std::to_chars(e.text, e.text + sizeof e.text, magnitude, std::chars_format::fixed, kExactFractionDigits);
  int length = static_cast<int>(done.ptr - e.text);
  e.intDigits = 0;
  while (e.intDigits < length && e.text[e.intDigits] != '.') ++e.intDigits;
  e.fractionDigits = e.intDigits < length ? length - e.intDigits - 1 : 0;
}

}  // namespace

bool formatRealField(float value, int width, int decimals, char* out) {
  auto stars = [&] {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return false;
  };
  if (!std::isfinite(value) || decimals > kMaxFieldDecimals) return stars();
  bool negative = std::signbit(value);
  ExactDecimal exact;
  exactDecimal(std::fabs(static_cast<double>(value)), exact);

  // Round once, half away from zero, after the last kept place: d decimals or
  // 7 significant digits, whichever comes first. digits[0] takes a carry out
  // of the top digit.
  int total = exact.intDigits + decimals;
  int first = -1;
  for (int place = 0; place < exact.intDigits + exact.fractionDigits; ++place) {
    if (exact.digit(place) != '0') {
      first = place;
      break;
    }
  }
  int keep = first >= 0 && first + 7 < total ? first + 7 : total;
  char digits[1 + 40 + kMaxFieldDecimals];
  char* d = digits + 1;
  digits[0] = '0';
  for (int place = 0; place < total; ++place) d[place] = place < keep ? exact.digit(place) : '0';
  if (first >= 0 && exact.digit(keep) >= '5') {
    int place = keep - 1;
    while (place >= 0 && d[place] == '9') d[place--] = '0';
    if (place >= 0) {
      ++d[place];
    } else {
      digits[0] = '1';
    }
  }
  // The integer part without leading zeros (the carry place included).
  const char* intPart = digits;
  int intLength = exact.intDigits + 1;
  while (intLength > 0 && *intPart == '0') {
    ++intPart;
    --intLength;
  }
  const char* fraction = d + exact.intDigits;
  bool zero = intLength == 0;
  for (int k = 0; zero && k < decimals; ++k) zero = fraction[k] == '0';
  bool sign = negative && !zero;
  int shownInt = intLength == 0 && decimals == 0 ? 1 : intLength;  // "0." keeps its digit
  int length = (sign ? 1 : 0) + shownInt + 1 + decimals;
  if (length > width) return stars();
  char* p = out;
  std::memset(p, ' ', static_cast<std::size_t>(width - length));
  p += width - length;
  if (sign) *p++ = '-';
  if (intLength == 0 && shownInt == 1) {
    *p++ = '0';
  } else {
    std::memcpy(p, intPart, static_cast<std::size_t>(intLength));
    p += intLength;
  }
  *p++ = '.';
  std::memcpy(p, fraction, static_cast<std::size_t>(decimals));
  return true;
}

// ---- input ----

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

}  // namespace

ErrorNumber integerFromText(const char* text, int length, std::int64_t* value) {
  *value = 0;
  if (length > kMaxIntegerText) return kErrFieldTooLong;
  bool negative = false;
  int i = fields::leadingSign(text, length, &negative);
  int radix = 10;
  int hash = -1;
  for (int k = i; k < length; ++k) {
    if (text[k] == '#') {
      if (hash >= 0) return kErrIntegerField;
      hash = k;
    }
  }
  if (hash >= 0) {
    // r#digits: r from 0 to 36, 0 (or nothing, once leading zeros are gone)
    // meaning 16.
    int r = 0;
    for (int k = i; k < hash; ++k) {
      if (text[k] < '0' || text[k] > '9') return kErrIntegerField;
      r = r * 10 + (text[k] - '0');
      if (r > 36) return kErrIntegerField;
    }
    radix = r == 0 ? 16 : r;
    i = hash + 1;
    if (i == length) return kErrIntegerField;
  }
  std::int64_t magnitude = 0;
  for (int k = i; k < length; ++k) {
    int digit = digitValue(text[k]);
    if (digit >= radix) return kErrIntegerField;
    magnitude = magnitude * radix + digit;
    if (magnitude > 2147483648LL) return kErrIntegerField;
  }
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v > 2147483647LL) return kErrIntegerField;
  *value = v;
  return 0;
}
