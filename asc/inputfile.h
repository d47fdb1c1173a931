// A data file named on the command line: its path, whether it could be read,
// and what the one reading of formats/loadedfile.h made of its bytes.
#pragma once

#include <string>

#include "formats/loadedfile.h"

struct InputFile {
  std::string path;
  bool known = false;   // the name gives a kind
  bool opened = false;  // the bytes were read
  std::string reason;   // why not
  LoadedFile loaded;    // when opened
  int textLines = 0;    // of a text file, when opened
  bool usable() const { return known && opened; }
};

InputFile readDataFile(const std::string& path);
