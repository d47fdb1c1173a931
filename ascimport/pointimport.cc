// The point phase's body: data lines of the observed point text file into the
// point store, each position projected onto the sheet, then the output file.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"

namespace {

constexpr Extension kPointOutput = {'.', 'P', 'T', 'B'};

ImportEnd pointOutsideRange(Runtime& rt, std::int32_t lineNumber) {
  TextWrite(rt, kConsoleUnit, "(' POINT ON LINE',I6,' IS OUTSIDE THE PROJECTION RANGE')").put(lineNumber).end();
  return errorExit(rt);
}

void writeOutput(Runtime& rt, ImportState& state) {
  TextWrite(rt, kConsoleUnit, "(' A NEW OBSERVED POINT FILE IS BEING CREATED, PROVIDE')").end();
  do {
    askName(rt, "(X,A\\)", "NAME OF OBSERVED POINT FILE: ", state.typed);
  } while (state.typed == blankText<12>());
  state.fileName = buildFileName(state.typed, kPointOutput);
  openDataFile(rt, kImportOutputUnit, state.fileName, kModeNewFile);
  writePointFile(rt, kImportOutputUnit, state.pointTitle, state.sheet, state.points);
}

}  // namespace

ImportEnd importPoints(Runtime& rt, ImportState& state) {
  // The lines are read to the first that cannot be taken; a point outside
  // the projection before it is the reason given, as it comes first.
  FileDamage damage = readPointLines(rt, kImportInputUnit, state.pointText);
  int outside = projectPoints(state.pointText, state.sheet, state.points);
  if (outside >= 0) return pointOutsideRange(rt, outside + 2);
  if (damage.damage == Damage::TooManyPoints) return errorExit(rt, " MORE THAN 500 POINTS IN INPUT FILE");
  if (damage) return errorExit(rt);
  writeOutput(rt, state);
  return ImportEnd::Written;
}
