/*
 * Produces valid UTF-8 for display: ISO-8859-1 bytes are re-encoded one by one, while names pass
 * through a strict decoder whose rejects are written as hex. The decoder advances on every call,
 * which ends shownName's loop.
 */
#include "common/shown.h"

namespace {

bool isControl(std::int32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

void appendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte, the low six into the
      // second.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

std::int32_t nextUtf8(std::string_view text, std::size_t& at) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read unchecked, so at must be below text.size().
  unsigned char lead = byte(at);
  if (lead < 0x80) return text[at++];
  // 0xC0 and 0xC1 could only start overlong forms; refusing them here spares two-byte characters
  // the shortest-form test.
  int length = lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return -1;
  }
  std::int32_t c = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    unsigned char next = byte(at + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      // Skips the lead alone, so the next byte gets its own try: 0xC3 0x41 gives -1, then 'A'.
      ++at;
      return -1;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // The shortest form only, and no surrogate or value past U+10FFFF.
  bool shortest = length == 2 || (length == 3 && c >= 0x800) || (length == 4 && c >= 0x10000);
  if (!shortest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++at;
    return -1;
  }
  at += static_cast<std::size_t>(length);
  return c;
}

std::string shownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::size_t start = at;
    std::int32_t c = nextUtf8(name, at);
    if (c >= 0 && !isControl(c)) {
      out.append(name.substr(start, at - start));
    } else {
      // A control character can span two bytes: U+0085 shows as \xc2\x85.
      for (std::size_t i = start; i < at; ++i) appendHexByte(out, static_cast<unsigned char>(name[i]));
    }
  }
  return out;
}
