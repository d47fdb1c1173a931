#include "plot/svgtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

void appendScaled(std::string& out, long value, bool whole) {
  char buffer[24];
  char* end = buffer;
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
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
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
        if (byte >= 0x20 && byte < 0x7f) {
          out += c;
        } else if (byte >= 0xa0) {
          out += "&#" + std::to_string(byte) + ';';
        } else {
          out += "&#65533;";  // control characters cannot stand in XML
        }
    }
  }
}
