#include "formats/dataopen.h"

#include <string_view>

#include "common/recordfile.h"
#include "common/textfields.h"

bool dataFileExists(Runtime& rt, const FileName& name) {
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
  HostReader probe;
  if (hostOpenRead(host.text, probe) != HostStatus::Ok) return false;
  hostReleaseReader(probe);
  return true;
}

std::int16_t openDataFile(Runtime& rt, std::int16_t unit, const FileName& name, std::int16_t mode, Where where) {
  std::string_view text(name.data(), name.size());
  if (mode == kModeNewFile) {
    openRecordWrite(rt, unit, text, where);
    return kOpenDone;
  }
  if (!dataFileExists(rt, name)) {
    TextWrite(rt, kConsoleUnit, "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')", HandleNothing, where).put(name).end();
    return kOpenMissing;
  }
  openRecordRead(rt, unit, text, where);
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
