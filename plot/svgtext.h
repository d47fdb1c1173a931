// Pieces of SVG and HTML text shared by the pictures and the report.
#pragma once

#include <string>
#include <string_view>

// v rounded to a tenth, without a trailing ".0": "12", "-3.5".
void appendTenths(std::string& out, double v);
// A count of tenths (or of units when whole) as a number.
void appendScaled(std::string& out, long value, bool whole);
// The shortest text that reads back as the same single-precision number.
void appendNumber(std::string& out, float v);
// Text for an element or attribute, from UTF-8 (common/shown.h): markup
// characters escaped, other characters past ASCII as character references,
// control characters and bytes that are no character as U+FFFD, so that
// any text gives well-formed ASCII output.
void appendEscaped(std::string& out, std::string_view text);
