// The boundary phase's body: the boundary text file's data lines into the
// boundary store, a new line beginning wherever the label changes, then the
// output file. Points stay geographic.
#include "ascimport/importer.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"

namespace {

constexpr Extension kBoundaryOutput = {'.', 'L', 'N', 'B'};

struct BoundaryLine {
  std::int16_t degrees[2] = {};
  std::int16_t minutes[2] = {};
  std::int32_t thousandths[2] = {};
  Label label = blankText<8>();
};

StatementResult readBoundaryLine(Runtime& rt, BoundaryLine& line) {
  return TextRead(rt, kImportInputUnit, kBoundaryLineRead, HandleErrorAndEnd)
      .get(line.degrees[0])
      .get(line.minutes[0])
      .get(line.thousandths[0])
      .get(line.degrees[1])
      .get(line.minutes[1])
      .get(line.thousandths[1])
      .get(line.label)
      .end();
}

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
  BoundaryStore& store = state.boundary;
  // The title line is read and dropped; a file without one stops the run.
  TypedName title;
  TextRead(rt, kImportInputUnit, kBoundaryTitleRead).get(title).end();
  store.lineCount = 0;
  store.pointCount = 0;
  store.reserved = 0;
  std::int16_t current = 0;  // points of the line being built
  BoundaryLine line;
  StatementResult read = readBoundaryLine(rt, line);
  Label currentLabel = line.label;
  auto closeLine = [&] {
    store.length[store.lineCount] = current;
    store.reservedLine[store.lineCount] = 0;
    ++store.lineCount;
    store.pointCount = static_cast<std::int16_t>(store.pointCount + current);
    current = 0;
  };
  while (read.outcome != Outcome::End) {
    // An 8001st data line is refused for being there, readable or not.
    if (store.pointCount + current == kMaxBoundaryPoints) {
      return errorExit(rt, " MORE THAN 8000 POINTS IN INPUT FILE");
    }
    if (read.outcome == Outcome::Error) return errorExit(rt);
    auto longitude = packAngleThousandths(line.degrees[0], line.minutes[0], line.thousandths[0]);
    auto latitude = packAngleThousandths(line.degrees[1], line.minutes[1], line.thousandths[1]);
    if (!longitude || !latitude) return errorExit(rt);
    int i = store.pointCount + current;
    store.longitude[i] = *longitude;
    store.latitude[i] = *latitude;
    ++current;
    read = readBoundaryLine(rt, line);
    if (read.outcome == Outcome::Done && line.label != currentLabel) {
      closeLine();
      if (store.lineCount == kMaxLines) return errorExit(rt, " MORE THAN 500 LINES IN INPUT FILE");
      currentLabel = line.label;
    }
  }
  closeLine();  // the last line, even when it has no points
  writeOutput(rt, state);
  return ImportEnd::Written;
}
