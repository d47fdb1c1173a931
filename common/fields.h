// Single fields of the fixed-column notation, as text: integers and reals
// turned into exactly w characters, and the text of a numeric field turned
// back into a number. Pure conversions: no unit, no statement, no state.
#pragma once

#include <cstdint>

#include "common/errors.h"

// The most decimals a real field is written with: no field is wider than the
// longest record a unit keeps (common/runtime.h checks that they agree).
inline constexpr int kMaxFieldDecimals = 4096;
// The longest numeric text a field keeps once blanks and leading zeros are
// gone; a longer one is error 1251.
inline constexpr int kMaxIntegerText = 36;
inline constexpr int kMaxRealText = 40;

// Iw on output: right-justified, "-" for negatives, w asterisks when it does
// not fit. Writes exactly w characters; returns false for asterisks.
bool formatIntegerField(std::int32_t value, int width, char* out);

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
ErrorNumber realFromText(const char* text, int length, int decimals, float* value);
