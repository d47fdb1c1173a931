// The boundary phase: the boundary text file's data lines into the boundary
// store, a new line beginning wherever the label changes, then the output
// file. Points stay geographic.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"

ImportEnd groupAndWriteBoundaries(Runtime& rt, ImportState& state) {
  FileDamage damage = readBoundaryText(rt, kImportInputUnit, state.boundary);
  switch (damage.damage) {
    case Damage::None:
      createOutputFile(rt, state, "(' NAME OF OUTPUT')", "BOUNDARY FILE: ", FileKind::BoundaryFile);
      writeBoundaryFile(rt, kImportOutputUnit, state.boundaryTitle, state.boundary);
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
