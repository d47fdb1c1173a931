/*
 * Takes a file's kind from its name, reads its bytes and hands them to that kind's reader, which
 * fills one store the LoadedFile owns. A failure before the reader leaves opened false and the
 * other results at their defaults.
 */
#include "asc/loadedfile.h"

#include <algorithm>

#include "asc/archive.h"
#include "formats/boundarytext.h"

// The kind must be set before the call, as it picks both the reader and the store; textLines is
// counted for the two text kinds alone.
void loadBytes(LoadedFile& f, ByteView bytes) {
  f.opened = true;
  f.size = static_cast<long>(bytes.size());
  if (f.kind == FileKind::PointText || f.kind == FileKind::BoundaryText) {
    f.textLines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    // An unended last line counts too: "a\nb" gives 1 + 1 = 2, "a\n" stays 1. A final 0x1A, the
    // DOS end-of-file mark, adds none.
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != 0x1A) ++f.textLines;
  }
  switch (f.kind) {
    case FileKind::PointText:
      f.pointText = std::make_unique<PointText>();
      f.damage = readPointText(bytes, *f.pointText);
      break;
    case FileKind::BoundaryText:
      f.boundaryText = std::make_unique<BoundaryStore>();
      f.damage = readBoundaryText(bytes, *f.boundaryText);
      break;
    case FileKind::PointFile:
      f.pointFile = std::make_unique<PointFile>();
      f.damage = readPointFile(bytes, *f.pointFile);
      break;
    case FileKind::BoundaryFile:
      f.boundaryFile = std::make_unique<BoundaryFile>();
      f.damage = readBoundaryFile(bytes, *f.boundaryFile);
      break;
  }
}

LoadedFile loadFile(const std::string& path) {
  LoadedFile f;
  f.path = path;
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // An unknown name returns before the disk is touched, so its kind means nothing.
  f.known = kindOfFileName(name, f.kind);
  if (!f.known) {
    f.reason = "not a .PTA, .LNA, .PTB or .LNB file";
    return f;
  }
  Bytes bytes;
  f.opened = readInputFile(path, bytes, f.reason);
  if (!f.opened) return f;
  loadBytes(f, bytes);
  return f;
}

std::string kindText(FileKind kind) {
  switch (kind) {
    case FileKind::PointText:
      return "observed point text file (.PTA)";
    case FileKind::BoundaryText:
      return "boundary text file (.LNA)";
    case FileKind::PointFile:
      return "observed point version-2 file (.PTB)";
    case FileKind::BoundaryFile:
      return "boundary version-2 file (.LNB)";
  }
  // Reached only by a value outside the four kinds.
  return "";
}

const char* kindName(FileKind kind) {
  switch (kind) {
    case FileKind::PointText:
      return "pointText";
    case FileKind::BoundaryText:
      return "boundaryText";
    case FileKind::PointFile:
      return "pointFile";
    case FileKind::BoundaryFile:
      return "boundaryFile";
  }
  return "";
}
