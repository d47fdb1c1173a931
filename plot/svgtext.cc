/*
 * Appends numbers and escaped text to the caller's string, which is never cleared, so a picture
 * can be built up call by call. Numbers go through std::to_chars, which ignores the locale and so
 * keeps '.' as the decimal point.
 */
#include "plot/svgtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/shown.h"

void appendScaled(std::string& out, long value, bool whole) {
  char buffer[24];
  char* end = buffer;
  // The sign is written first because the division by ten loses it for small values: -5 tenths
  // gives "-", "0", ".5".
  if (!whole && value < 0) {
    *end++ = '-';
    value = -value;
  }
  end = std::to_chars(end, buffer + sizeof buffer, whole ? value : value / 10).ptr;
  if (!whole && value % 10 != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + value % 10);
  }
  out.append(buffer, end);
}

void appendTenths(std::string& out, double v) { appendScaled(out, std::lround(v * 10), false); }

void appendNumber(std::string& out, float v) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

void appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::int32_t c = nextUtf8(text, at);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else if (c >= 0xa0) {
          // The reference is decimal: U+00E9 becomes "&#233;".
          out += "&#" + std::to_string(c) + ';';
        } else {
          out += "&#65533;";  // control characters cannot stand in XML, nor a byte that is no character
        }
    }
  }
}
