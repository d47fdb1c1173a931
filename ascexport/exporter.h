// ascexport: version-2 observed point files (.PTB) and boundary files (.LNB)
// back into text files (.PTA, .LNA), in a question-and-answer dialogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/filenames.h"
#include "common/runtime.h"
#include "formats/boundaryfile.h"
#include "formats/dataopen.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"

inline constexpr std::int16_t kExportInputUnit = 10;  // the version-2 file being read
inline constexpr std::int16_t kExportOutputUnit = 2;  // the text file being written

// Everything one run keeps; each file overwrites what it reads.
struct ExportState {
  TypedName typed;
  FileName inputName;
  FileName outputName;
  PointFile pointFile;
  BoundaryFile boundaryFile;
  // The loaded observed point file in its text form, positions turned back
  // into angles.
  PointText pointText;
};

// The whole dialogue of one run; returns the exit status (0). A failure
// report unwinds as RunStopped.
int runExport(Runtime& rt, ExportState& state);

// Asks for an input file until one that exists is named (true, open on the
// input unit) or the operator ends the phase (false).
bool askInputFile(Runtime& rt, ExportState& state, std::string_view prompt, const Extension& extension);
// Asks for the output name and creates that text file on the output unit.
void askOutputFile(Runtime& rt, ExportState& state, const Extension& extension);
// Closes the output, and says so when fields had to be written as asterisks.
void finishOutputFile(Runtime& rt, ExportState& state);
// Closes a damaged input file and says so; the phase's question comes again.
void rejectInputFile(Runtime& rt, const ExportState& state);

// Point phase: true when the file was loaded whole and every position can be
// turned back into angles.
bool loadPointFile(Runtime& rt, ExportState& state);

// Boundary phase: true when the file was loaded whole and consistent.
bool loadBoundaryFile(Runtime& rt, ExportState& state);
