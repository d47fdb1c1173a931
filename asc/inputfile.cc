/*
 * Reads one data file in steps, from name to kind, to bytes, to parsed content; a name or read
 * that fails returns early, leaving known or opened false.
 */
#include "asc/inputfile.h"

#include "asc/archive.h"

InputFile readDataFile(const std::string& path) {
  InputFile f;
  f.path = path;
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  f.known = kindOfFileName(name, f.loaded.kind);
  if (!f.known) {
    f.reason = "not a " + extensionsText(kAllKinds) + " file";
    return f;
  }
  Bytes bytes;
  f.opened = readInputFile(path, bytes, f.reason);
  if (!f.opened) return f;
  f.loaded = loadDataFile(f.loaded.kind, bytes);
  if (isTextKind(f.loaded.kind)) f.textLines = countTextLines(bytes);
  return f;
}
