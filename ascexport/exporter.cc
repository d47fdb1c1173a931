#include "ascexport/exporter.h"

#include "common/dialogue.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"

namespace {

// The two phases, alike but for the kinds of file: each asks for input files
// until the operator ends it, and writes the text form of each one loaded.
struct ExportPhase {
  std::string_view question;
  FileKind input;
  FileKind output;
};

constexpr ExportPhase kExportPhases[] = {
    {"NAME OF OBSERVED POINT FILE: ", FileKind::PointFile, FileKind::PointText},
    {"BOUNDARY FILE NAME: ", FileKind::BoundaryFile, FileKind::BoundaryText},
};

bool loadInputFile(Runtime& rt, ExportState& state, FileKind input) {
  return input == FileKind::PointFile ? loadPointFile(rt, state) : loadBoundaryFile(rt, state);
}

void writeOutputText(Runtime& rt, const ExportState& state, FileKind output) {
  if (output == FileKind::PointText) {
    writePointText(rt, kExportOutputUnit, state.pointText);
  } else {
    writeBoundaryText(rt, kExportOutputUnit, state.boundaryFile.store);
  }
}

}  // namespace

bool askInputFile(Runtime& rt, ExportState& state, std::string_view prompt, const Extension& extension) {
  for (;;) {
    askName(rt, "(X,A\\)", prompt, state.typed);
    if (endsPhase(state.typed)) return false;
    state.inputName = buildFileName(state.typed, extension);
    if (openDataFile(rt, kExportInputUnit, state.inputName, kModeExistingFile) == kOpenDone) return true;
  }
}

void askOutputFile(Runtime& rt, ExportState& state, const Extension& extension) {
  // The answer is taken as it stands: NONE names a file, and a blank one is no
  // file name and stops the run.
  TextWrite(rt, kConsoleUnit, "(A\\)").put(std::string_view(" ENTER OUTPUT FILE NAME: ")).end();
  TextRead(rt, kConsoleUnit, "(A)").get(state.typed).end();
  state.outputName = buildFileName(state.typed, extension);
  openTextWrite(rt, kExportOutputUnit, std::string_view(state.outputName.data(), state.outputName.size()));
}

void finishOutputFile(Runtime& rt, ExportState& state) {
  std::int32_t lost = overflowFieldCount(rt, kExportOutputUnit);
  closeUnit(rt, kExportOutputUnit);
  if (lost > 0) {
    TextWrite(rt, kConsoleUnit, "(1X,A14,' WRITTEN, BUT',I6,' VALUES DID NOT FIT THEIR COLUMNS')")
        .put(state.outputName)
        .put(lost)
        .end();
  }
}

void rejectInputFile(Runtime& rt, const ExportState& state) {
  closeUnit(rt, kExportInputUnit);
  TextWrite(rt, kConsoleUnit, "(1X,A14,' IS DAMAGED OR INCOMPLETE. PLEASE TRY AGAIN')").put(state.inputName).end();
}

int runExport(Runtime& rt, ExportState& state) {
  for (const ExportPhase& phase : kExportPhases) {
    while (askInputFile(rt, state, phase.question, extensionFor(phase.input))) {
      if (!loadInputFile(rt, state, phase.input)) {
        rejectInputFile(rt, state);
        continue;
      }
      askOutputFile(rt, state, extensionFor(phase.output));
      writeOutputText(rt, state, phase.output);
      finishOutputFile(rt, state);
    }
  }
  return 0;
}
