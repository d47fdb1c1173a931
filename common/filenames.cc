#include "common/filenames.h"

#include <cstring>

#include "common/runtime.h"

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
  if (kept > 10) kept = 10;
  for (std::size_t i = 0; i < extension.size(); ++i) name[kept + i] = extension[i];
  return name;
}

std::string_view trimmedName(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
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
  name = trimmedName(name);
  if (name.size() > kMaxNameLength) return ErrBadNameCharacter;
  for (char c : name) {
    if (forbiddenInName(static_cast<unsigned char>(c))) return ErrBadNameCharacter;
  }
  // An optional drive letter; every drive is the current directory here.
  std::size_t at = 0;
  if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') at = 2;
  std::size_t nameEnd = partEnd(name, at);
  std::string_view part = name.substr(at, nameEnd - at);
  if (part.empty() || part.size() > kMaxNamePart) return ErrNamePartLength;
  std::string_view extension;
  if (nameEnd < name.size() && name[nameEnd] == '.') {
    std::size_t extEnd = partEnd(name, nameEnd + 1);
    extension = name.substr(nameEnd + 1, extEnd - nameEnd - 1);
    if (extension.size() > kMaxExtensionPart) return ErrExtensionTooLong;
  }
  // Anything after the extension part plays no part.
  host.device = deviceNamed(part);
  std::memcpy(host.text, part.data(), part.size());
  std::size_t n = part.size();
  if (!extension.empty()) {
    host.text[n++] = '.';
    std::memcpy(host.text + n, extension.data(), extension.size());
    n += extension.size();
  }
  host.text[n] = '\0';
  return 0;
}

namespace {

// The error number of an opening the host refused.
ErrorNumber openingError(HostStatus status, bool creating) {
  switch (status) {
    case HostStatus::NotFound:
      // Only an existing file can be missing; a new one that finds no place
      // to be made cannot be created.
      return creating ? ErrCannotCreate : ErrFileNotFound;
    case HostStatus::AccessDenied:
      return ErrAccessDenied;
    case HostStatus::NotAFile:
      return ErrNotAFile;
    default:
      return creating ? ErrCannotCreate : ErrReadFailed;
  }
}

[[noreturn]] void stopOnOpening(Runtime& rt, std::string_view shown, ErrorNumber number, Where where) {
  char name[32];
  std::size_t n = shown.size() < sizeof name - 1 ? shown.size() : sizeof name - 1;
  std::memcpy(name, shown.data(), n);
  name[n] = '\0';
  stopWithFailure(rt, number, name, where);
}

}  // namespace

Connection& connectFile(Runtime& rt, std::int16_t unit, std::string_view fileName, UnitKind kind,
                        Where where) {
  bool creating = kind == UnitKind::TextOut || kind == UnitKind::RecordOut;
  bool text = kind == UnitKind::TextIn || kind == UnitKind::TextOut;
  std::string_view shown = trimmedName(fileName);
  HostName host;
  ErrorNumber bad = readFileName(fileName, host);
  if (bad == 0 && host.device == Device::Console && !text) bad = ErrRecordOnConsole;
  if (bad == 0 && (host.device == Device::Printer || host.device == Device::SerialLine)) bad = ErrDeviceOffline;
  if (bad != 0) stopOnOpening(rt, shown, bad, where);
  Connection& conn = claimUnit(rt, unit, where);
  std::size_t n = shown.size() < sizeof conn.name - 1 ? shown.size() : sizeof conn.name - 1;
  std::memcpy(conn.name, shown.data(), n);
  conn.name[n] = '\0';
  if (host.device == Device::Console) {
    conn.kind = UnitKind::ConsoleAlias;
    return conn;
  }
  HostStatus status = creating ? hostCreate(host.text, conn.writer) : hostOpenRead(host.text, conn.reader);
  if (status != HostStatus::Ok) {
    conn.kind = UnitKind::Free;
    conn.unit = -1;
    stopOnOpening(rt, shown, openingError(status, creating), where);
  }
  conn.kind = kind;
  return conn;
}
