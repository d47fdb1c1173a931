#include "ascexport/exporter.h"

#include "common/textfields.h"
#include "formats/boundarytext.h"

namespace {

constexpr Extension kPointInput = {'.', 'P', 'T', 'B'};
constexpr Extension kPointOutput = {'.', 'P', 'T', 'A'};
constexpr Extension kBoundaryInput = {'.', 'L', 'N', 'B'};
constexpr Extension kBoundaryOutput = {'.', 'L', 'N', 'A'};

}  // namespace

bool askInputFile(Runtime& rt, ExportState& state, std::string_view prompt, const Extension& extension) {
  for (;;) {
    TextWrite(rt, kConsoleUnit, "(X,A\\)").put(prompt).end();
    TextRead(rt, kConsoleUnit, "(A12)").get(state.typed).end();
    if (endsPhase(state.typed)) return false;
    state.inputName = buildFileName(state.typed, extension);
    if (openDataFile(rt, kExportInputUnit, state.inputName, kModeExistingFile) == kOpenDone) return true;
  }
}

void askOutputFile(Runtime& rt, ExportState& state, const Extension& extension) {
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
  while (askInputFile(rt, state, "NAME OF OBSERVED POINT FILE: ", kPointInput)) {
    if (!loadPointFile(rt, state)) {
      rejectInputFile(rt, state);
      continue;
    }
    askOutputFile(rt, state, kPointOutput);
    writePointText(rt, kExportOutputUnit, state.pointText);
    finishOutputFile(rt, state);
  }
  while (askInputFile(rt, state, "BOUNDARY FILE NAME: ", kBoundaryInput)) {
    if (!loadBoundaryFile(rt, state)) {
      rejectInputFile(rt, state);
      continue;
    }
    askOutputFile(rt, state, kBoundaryOutput);
    writeBoundaryText(rt, kExportOutputUnit, state.boundaryFile.store);
    finishOutputFile(rt, state);
  }
  return 0;
}
