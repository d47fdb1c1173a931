// ascimport: text observed point files (.PTA) and boundary files (.LNA) into
// version-2 files (.PTB, .LNB), in a question-and-answer dialogue.
#pragma once

#include <cstdint>

#include "common/filenames.h"
#include "common/runtime.h"
#include "formats/boundaryfile.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"

inline constexpr std::int16_t kImportInputUnit = 1;   // the text file being read
inline constexpr std::int16_t kImportOutputUnit = 11; // the version-2 file being written

// Everything one run keeps. Nothing is allocated per file: each file refills
// the stores.
struct ImportState {
  TypedName typed;
  FileName fileName;
  PointText pointText;  // the header (scale, units, corners) and data lines read
  TitleBlock pointTitle;
  TitleBlock boundaryTitle;
  SheetValues sheet;
  PointStore points;
  BoundaryStore boundary;
};

// How a file's import ended.
enum class ImportEnd : std::uint8_t {
  Written,    // the output file was written
  ErrorExit,  // the input file could not be used: the run ends with status 1
};

// The whole dialogue of one run. Returns the exit status: 0 after the
// boundary phase, 1 after the error exit. A failure report unwinds as
// RunStopped.
int runImport(Runtime& rt, ImportState& state);

// Steps of the flow, shared by the point and boundary phases.
// Asks the question written with format/text and reads the answer with "(A12)".
void askName(Runtime& rt, std::string_view format, std::string_view text, TypedName& typed);
// The error exit: closes the input file, writes the reason (when there is one)
// and "ERROR IN INPUT FILE".
ImportEnd errorExit(Runtime& rt, std::string_view reason = {});

// Point phase body: data lines to the point store, then the output file.
ImportEnd importPoints(Runtime& rt, ImportState& state);
// Boundary phase body: the whole .LNA file to the boundary store and output.
ImportEnd importBoundaries(Runtime& rt, ImportState& state);
