// The point phase's last part: the data lines of the observed point text
// file, each position projected onto the settled sheet, then the output file.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"

namespace {

ImportEnd pointOutsideRange(Runtime& rt, std::int32_t lineNumber) {
  TextWrite(rt, kConsoleUnit, "(' POINT ON LINE',I6,' IS OUTSIDE THE PROJECTION RANGE')").put(lineNumber).end();
  return errorExit(rt);
}

}  // namespace

ImportEnd projectAndWritePoints(Runtime& rt, ImportState& state) {
  // The lines are read to the first that cannot be taken; a point outside
  // the projection before it is the reason given, as it comes first.
  FileDamage damage = readPointLines(rt, kImportInputUnit, state.pointText);
  if (FileDamage outside = projectPoints(state.pointText, state.sheet, state.points)) {
    return pointOutsideRange(rt, outside.where);
  }
  if (damage.damage == Damage::TooManyPoints) return errorExit(rt, " MORE THAN 500 POINTS IN INPUT FILE");
  if (damage) return errorExit(rt);
  createOutputFile(rt, state, "(' A NEW OBSERVED POINT FILE IS BEING CREATED, PROVIDE')",
                   "NAME OF OBSERVED POINT FILE: ", FileKind::PointFile);
  writePointFile(rt, kImportOutputUnit, state.pointTitle, state.sheet, state.points);
  return ImportEnd::Written;
}
