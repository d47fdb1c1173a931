// One file's conversion in memory: the bytes of an input file in, the bytes
// the dialogue program writes for it out. A thin shell over the whole-file
// readers and writers; each call keeps its stores to itself, so any number of
// calls may run at once on different threads.
#pragma once

#include <cstdint>
#include <string>

#include "formats/datafiles.h"

// The answers the dialogue asks for only when a header lacks them.
struct SheetAnswers {
  std::int32_t scale = 0;        // 0: none given
  Units units = blankText<4>();  // blanks: none given
};

struct Conversion {
  bool ok = false;
  std::string reason;  // why not, for a person
  FileKind outputKind = FileKind::PointFile;
  long points = 0;      // points written
  std::string warning;  // what may be wrong with the input though it converts ("" for nothing)
  Bytes bytes;          // the output file
};

// Converts one file of the given kind in either direction (the kind it
// writes is convertedKind's). A damaged file is refused, and so is one whose
// output check would call damaged (a value the other kind cannot hold): asc
// writes no such file.
Conversion convertFile(FileKind kind, ByteView input, const SheetAnswers& answers);
