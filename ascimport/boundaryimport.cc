// The boundary phase's body: the boundary text file's data lines into the
// boundary store, a new line beginning wherever the label changes, then the
// output file. Points stay geographic.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"

namespace {

constexpr Extension kBoundaryOutput = {'.', 'L', 'N', 'B'};

void writeOutput(Runtime& rt, ImportState& state) {
  TextWrite(rt, kConsoleUnit, "(' NAME OF OUTPUT')").end();
  do {
    askName(rt, "(X,A\\)", "BOUNDARY FILE: ", state.typed);
  } while (state.typed == blankText<12>());
  state.fileName = buildFileName(state.typed, kBoundaryOutput);
  openDataFile(rt, kImportOutputUnit, state.fileName, kModeNewFile);
  writeBoundaryFile(rt, kImportOutputUnit, state.boundaryTitle, state.boundary);
}

}  // namespace

ImportEnd importBoundaries(Runtime& rt, ImportState& state) {
  FileDamage damage = readBoundaryText(rt, kImportInputUnit, state.boundary);
  switch (damage.damage) {
    case Damage::None:
      writeOutput(rt, state);
      return ImportEnd::Written;
    case Damage::HeaderUnreadable: {  // a file without its title line stops the run
      const Connection* conn = findUnit(rt, kImportInputUnit);
      stopWithFailure(rt, damage.error, conn != nullptr ? unitReportName(*conn) : nullptr, Where());
    }
    case Damage::TooManyPoints:
      return errorExit(rt, " MORE THAN 8000 POINTS IN INPUT FILE");
    case Damage::TooManyLines:
      return errorExit(rt, " MORE THAN 500 LINES IN INPUT FILE");
    default:
      return errorExit(rt);
  }
}
