// The point phase's body: data lines of the observed point text file into the
// point store, each position projected onto the sheet, then the output file.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/pointtext.h"
#include "geometry/projection.h"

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
  SheetValues& sheet = state.sheet;
  PointStore& points = state.points;
  sheet.pointCount = 0;
  sheet.zmin = kZRangeStart;
  sheet.zmax = -kZRangeStart;
  std::int32_t lineNumber = 1;  // the header line
  for (;;) {
    std::int32_t longitude = 0;
    std::int32_t latitude = 0;
    float z = 0;
    Label label = blankText<8>();
    StatementResult read = TextRead(rt, kImportInputUnit, kPointLineRead, HandleErrorAndEnd)
                               .get(longitude)
                               .get(latitude)
                               .get(z)
                               .get(label)
                               .end();
    if (read.outcome == Outcome::End) break;
    ++lineNumber;
    // A 501st data line is refused for being there, readable or not.
    if (sheet.pointCount == kMaxPoints) return errorExit(rt, " MORE THAN 500 POINTS IN INPUT FILE");
    if (read.outcome == Outcome::Error) return errorExit(rt);
    auto map = projectToMap(longitude, latitude, sheet.centralMeridian);
    if (!map) return pointOutsideRange(rt, lineNumber);
    int i = sheet.pointCount++;
    points.x[i] = map->x;
    points.y[i] = map->y;
    points.z[i] = z;
    points.label[i] = label;
    if (z < sheet.zmin) sheet.zmin = z;
    if (z > sheet.zmax) sheet.zmax = z;
  }
  writeOutput(rt, state);
  return ImportEnd::Written;
}
