// ascimport: text observed point files (.PTA) and boundary files (.LNA) into
// version-2 files (.PTB, .LNB), in a question-and-answer dialogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/filenames.h"
#include "common/runtime.h"
#include "common/textformat.h"
#include "formats/boundaryfile.h"
#include "formats/dataopen.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"

inline constexpr std::int16_t kImportInputUnit = 1;    // the text file being read
inline constexpr std::int16_t kImportOutputUnit = 11;  // the version-2 file being written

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

// Shared by the point and boundary phases.
// The error exit: closes the input file, writes the reason (when there is one)
// and "ERROR IN INPUT FILE".
ImportEnd errorExit(Runtime& rt, std::string_view reason = {});
// Writes the heading, asks for the output's name until one is given and
// creates that version-2 file (of the kind given) on the output unit.
void createOutputFile(Runtime& rt, ImportState& state, const FormatText& heading, std::string_view question,
                      FileKind kind);

// Point phase, once the sheet is settled: the data lines projected onto the
// sheet and written to the new observed point file.
ImportEnd projectAndWritePoints(Runtime& rt, ImportState& state);
// Boundary phase: the .LNA file's points grouped into lines by label and
// written to the new boundary file.
ImportEnd groupAndWriteBoundaries(Runtime& rt, ImportState& state);
