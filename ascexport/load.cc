// Loading the version-2 input files whole, for both phases; an observed
// point file has every map coordinate turned back into angles as well.
#include "ascexport/exporter.h"
#include "formats/sheet.h"

namespace {

// The first two records cannot be missing from a file of this kind: their
// failure is reported and ends the run.
void stopOnOpeningRecords(Runtime& rt, const FileDamage& damage, Where where = Where()) {
  bool opening = damage.damage == Damage::RecordMissing || damage.damage == Damage::RecordDamaged;
  if (!opening || damage.where > 2) return;
  const Connection* conn = findUnit(rt, kExportInputUnit);
  stopWithFailure(rt, damage.error, conn != nullptr ? unitReportName(*conn) : nullptr, where);
}

}  // namespace

bool loadPointFile(Runtime& rt, ExportState& state) {
  FileDamage damage = readPointFile(rt, kExportInputUnit, state.pointFile);
  stopOnOpeningRecords(rt, damage);
  if (damage) return false;
  closeUnit(rt, kExportInputUnit);
  return !unprojectPoints(state.pointFile, state.pointText);
}

bool loadBoundaryFile(Runtime& rt, ExportState& state) {
  FileDamage damage = readBoundaryFile(rt, kExportInputUnit, state.boundaryFile);
  stopOnOpeningRecords(rt, damage);
  if (damage) return false;
  closeUnit(rt, kExportInputUnit);
  return true;
}
