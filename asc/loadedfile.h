// A data file loaded whole for inspection, as the programs would load it.
#pragma once

#include <memory>
#include <string>

#include "formats/boundaryfile.h"
#include "formats/datafiles.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"

struct LoadedFile {
  std::string path;
  bool known = false;   // the name gives a kind
  bool opened = false;  // the bytes were read
  std::string reason;   // why not
  FileKind kind = FileKind::PointText;
  long size = 0;      // bytes
  int textLines = 0;  // lines of a text file
  FileDamage damage;  // the reader's first damage
  // One of these, by kind.
  std::unique_ptr<PointText> pointText;
  std::unique_ptr<BoundaryStore> boundaryText;
  std::unique_ptr<PointFile> pointFile;
  std::unique_ptr<BoundaryFile> boundaryFile;
};

LoadedFile loadFile(const std::string& path);
// Runs the reader of file.kind on the bytes.
void loadBytes(LoadedFile& file, ByteView bytes);

// "observed point text file (.PTA)"
std::string kindText(FileKind kind);
// Stable name of a kind in JSON: "pointText", "boundaryText", "pointFile", "boundaryFile".
const char* kindName(FileKind kind);
