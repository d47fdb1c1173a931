/*
 * Turns a typed answer into a fixed-size padded name, and later splits such a name into the device
 * or host name it stands for. Both directions work on fixed-size buffers with no shared state, so
 * the length limits are what keep every write in bounds. Blanks serve only as padding: they are
 * squeezed out when building and trimmed before checking.
 */
#include "common/filenames.h"

#include <cstring>

bool endsPhase(const TypedName& typed) {
  static constexpr TypedName blank = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static constexpr TypedName none = {'N', 'O', 'N', 'E', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  return typed == blank || typed == none;
}

FileName buildFileName(const TypedName& typed, const Extension& extension) {
  FileName name;
  name.fill(' ');
  std::size_t kept = 0;
  for (char c : typed) {
    if (c == ' ') continue;
    if (kept < 10) name[kept] = c;
    ++kept;
  }
  // The count ran on past 10, so it is capped here: 12 typed characters put the extension at
  // places 10 to 13, the last four of the name.
  if (kept > 10) kept = 10;
  for (std::size_t i = 0; i < extension.size(); ++i) name[kept + i] = extension[i];
  return name;
}

std::string_view trimmedName(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  // The result views the caller's characters, so it must not outlive them; an all-blank name gives
  // an empty view.
  return name.substr(0, n);
}

namespace {

constexpr std::size_t kMaxNameLength = 21;
constexpr std::size_t kMaxNamePart = 8;
constexpr std::size_t kMaxExtensionPart = 3;

bool forbiddenInName(unsigned char c) {
  if (c < 32 || c == 127 || c >= 253) return true;
  return std::strchr(" \"*+,/;=?", static_cast<char>(c)) != nullptr;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Device deviceNamed(std::string_view part) {
  if (part.size() > 4) return Device::None;
  char padded[5] = "    ";
  // Padding to four lets "con" match "CON " in one comparison, whatever its case.
  for (std::size_t i = 0; i < part.size(); ++i) padded[i] = upper(part[i]);
  if (std::strcmp(padded, "USER") == 0 || std::strcmp(padded, "CON ") == 0) return Device::Console;
  if (std::strcmp(padded, "LINE") == 0) return Device::SerialLine;
  if (std::strcmp(padded, "LPT1") == 0 || std::strcmp(padded, "PRN ") == 0) return Device::Printer;
  return Device::None;
}

std::size_t partEnd(std::string_view name, std::size_t from) {
  std::size_t at = from;
  while (at < name.size() && name[at] != '.' && name[at] != ':') ++at;
  return at;
}

}  // namespace

ErrorNumber readFileName(std::string_view name, HostName& host) {
  host = HostName{};
  // Trimming comes first because a blank counts as a forbidden character below.
  name = trimmedName(name);
  if (name.size() > kMaxNameLength) return kErrBadNameCharacter;
  for (char c : name) {
    if (forbiddenInName(static_cast<unsigned char>(c))) return kErrBadNameCharacter;
  }
  // An optional drive letter; every drive is the current directory here.
  std::size_t at = 0;
  if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') at = 2;
  std::size_t nameEnd = partEnd(name, at);
  std::string_view part = name.substr(at, nameEnd - at);
  // "A:" fails here, since nothing follows the drive letter.
  if (part.empty() || part.size() > kMaxNamePart) return kErrNamePartLength;
  std::string_view extension;
  if (nameEnd < name.size() && name[nameEnd] == '.') {
    std::size_t extEnd = partEnd(name, nameEnd + 1);
    extension = name.substr(nameEnd + 1, extEnd - nameEnd - 1);
    if (extension.size() > kMaxExtensionPart) return kErrExtensionTooLong;
  }
  // Anything after the extension part plays no part.
  host.device = deviceNamed(part);
  // At most 8 + 1 + 3 characters and the terminator, 13 of the 16 bytes.
  std::memcpy(host.text, part.data(), part.size());
  std::size_t n = part.size();
  // "X." becomes "X": an empty extension drops its point.
  if (!extension.empty()) {
    host.text[n++] = '.';
    std::memcpy(host.text + n, extension.data(), extension.size());
    n += extension.size();
  }
  host.text[n] = '\0';
  return 0;
}
