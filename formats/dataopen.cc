#include "formats/dataopen.h"

#include <cstring>
#include <string_view>

#include "common/recordfile.h"
#include "common/textfields.h"

namespace {

// Whether the file exists; probe, when given, keeps it open when it was
// found by opening it.
bool dataFileFound(Runtime& rt, const FileName& name, HostReader* probe) {
  // The test takes the name up to its first blank.
  std::string_view full(name.data(), name.size());
  std::string_view tested = full.substr(0, full.find(' '));
  if (unitConnectedTo(rt, tested)) return true;
  HostName host;
  if (readFileName(tested, host) != 0) return false;
  // The console exists (a record file on it is refused when it is opened); a
  // printer or a serial line cannot be opened for reading, so it does not.
  if (host.device == Device::Console) return true;
  if (host.device != Device::None) return false;
  HostReader opened;
  if (hostOpenRead(host.text, opened) != HostStatus::Ok) return false;
  // Kept only when the whole name is the host name opened; otherwise the
  // file is opened again by its whole name.
  HostName whole;
  if (probe != nullptr && readFileName(full, whole) == 0 && whole.device == host.device &&
      std::strcmp(whole.text, host.text) == 0) {
    hostHandOverReader(opened, *probe);
  } else {
    hostReleaseReader(opened);
  }
  return true;
}

}  // namespace

bool dataFileExists(Runtime& rt, const FileName& name) { return dataFileFound(rt, name, nullptr); }

std::int16_t openDataFile(Runtime& rt, std::int16_t unit, const FileName& name, std::int16_t mode, Where where) {
  std::string_view text(name.data(), name.size());
  if (mode == kModeNewFile) {
    openRecordWrite(rt, unit, text, where);
    return kOpenDone;
  }
  // The file found is the file read: it is opened once.
  HostReader found;
  if (!dataFileFound(rt, name, &found)) {
    TextWrite(rt, kConsoleUnit, "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')", HandleNothing, where).put(name).end();
    return kOpenMissing;
  }
  openRecordRead(rt, unit, text, where, &found);
  hostReleaseReader(found);  // when the unit did not take it (a connected unit, the console)
  rewindUnit(rt, unit, where);
  return kOpenDone;
}

Extension extensionFor(FileKind kind) {
  std::string_view text = extensionOf(kind);
  Extension extension;
  extension.fill(' ');
  for (std::size_t i = 0; i < extension.size() && i < text.size(); ++i) extension[i] = text[i];
  return extension;
}
