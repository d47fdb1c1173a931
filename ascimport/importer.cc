#include "ascimport/importer.h"

#include <span>

#include "common/textfields.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"

namespace {

constexpr Extension kPointInput = {'.', 'P', 'T', 'A'};
constexpr Extension kBoundaryInput = {'.', 'L', 'N', 'A'};

void say(Runtime& rt, std::string_view format) { TextWrite(rt, kConsoleUnit, format).end(); }

void prompt(Runtime& rt, std::string_view text) { TextWrite(rt, kConsoleUnit, "(A\\)").put(text).end(); }

bool isBlank(std::span<const char> text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}

// Step 5: the header line fills the scale, the units of Z and the corner set.
// An unreadable or missing header line stops the run with the failure report.
void readHeaderLine(Runtime& rt, ImportState& state) {
  FileDamage damage = readPointHeader(rt, kImportInputUnit, state.pointText.header);
  if (!damage) return;
  const Connection* conn = findUnit(rt, kImportInputUnit);
  stopWithFailure(rt, damage.error, conn != nullptr ? unitReportName(*conn) : nullptr, Where());
}

void listCorners(Runtime& rt, const CornerSet& corners) {
  say(rt, "( ' YOUR CORNER COORDINATES ARE (XMIN, YMIN, XMAX, YMAX)')");
  for (const DmsAngle& row : corners.rows) {
    TextWrite(rt, kConsoleUnit, "(1X,I5,I3,I3)").put(row.degrees).put(row.minutes).put(row.seconds).end();
  }
}

void askCorners(Runtime& rt, CornerSet& corners) {
  static constexpr std::string_view questions[4] = {
      " ENTER SOUTHERN-MOST LATITUDE (DD,MM,SS): ",
      " ENTER NORTHERN-MOST LATITUDE (DD,MM,SS): ",
      " ENTER WESTERN-MOST LONGITUDE (DDD,MM,SS): ",
      " ENTER EASTERN-MOST LONGITUDE (DDD,MM,SS): ",
  };
  for (int row = 0; row < 4; ++row) {
    prompt(rt, questions[row]);
    DmsAngle& angle = corners.rows[row];
    TextRead(rt, kConsoleUnit, "(3I5)").get(angle.degrees).get(angle.minutes).get(angle.seconds).end();
  }
}

// Step 10: asked again until the answer reads as an integer; the end of the
// input is not an answer and stops the run.
void askScale(Runtime& rt, std::int32_t& scale) {
  for (;;) {
    prompt(rt, " ENTER SCALE: ");
    StatementResult read = TextRead(rt, kConsoleUnit, "(I10)", HandleErrorAndEnd).get(scale).end();
    if (read.done()) return;
    if (read.outcome == Outcome::End) stopWithFailure(rt, ErrEndOfFile, "USER", Where());
  }
}

// One observed point file, from its opening to its output (steps 4 to 13).
ImportEnd convertPointFile(Runtime& rt, ImportState& state) {
  state.fileName = buildFileName(state.typed, kPointInput);
  openTextRead(rt, kImportInputUnit, std::string_view(state.fileName.data(), state.fileName.size()));
  readHeaderLine(rt, state);
  PointHeader& header = state.pointText.header;
  listCorners(rt, header.corners);
  prompt(rt, " DO YOU WANT TO ENTER NEW CORNER POINTS? ");
  std::array<char, 1> answer;
  TextRead(rt, kConsoleUnit, "(A1)").get(answer).end();
  if (answer[0] != 'N' && answer[0] != 'n') askCorners(rt, header.corners);
  if (!computeSheet(header.corners, state.sheet)) {
    return errorExit(rt, " SHEET CORNERS ARE OUTSIDE THE PROJECTION RANGE");
  }
  if (header.scale <= 0) askScale(rt, header.scale);
  if (isBlank(header.units)) {
    prompt(rt, " ENTER UNITS OF Z VALUES: ");
    TextRead(rt, kConsoleUnit, "(A4)").get(header.units).end();
  }
  for (std::size_t i = 0; i < 4; ++i) state.pointTitle[kUnitsWordOffset + i] = header.units[i];
  state.sheet.scale = header.scale;
  return importPoints(rt, state);
}

ImportEnd convertBoundaryFile(Runtime& rt, ImportState& state) {
  state.fileName = buildFileName(state.typed, kBoundaryInput);
  openTextRead(rt, kImportInputUnit, std::string_view(state.fileName.data(), state.fileName.size()));
  return importBoundaries(rt, state);
}

}  // namespace

void askName(Runtime& rt, std::string_view format, std::string_view text, TypedName& typed) {
  TextWrite(rt, kConsoleUnit, format).put(text).end();
  TextRead(rt, kConsoleUnit, "(A12)").get(typed).end();
}

ImportEnd errorExit(Runtime& rt, std::string_view reason) {
  closeUnit(rt, kImportInputUnit);
  if (!reason.empty()) TextWrite(rt, kConsoleUnit, "(A)").put(reason).end();
  TextWrite(rt, kConsoleUnit, "(A)").put(std::string_view(" \a\aERROR IN INPUT FILE")).end();
  return ImportEnd::ErrorExit;
}

int runImport(Runtime& rt, ImportState& state) {
  state.pointTitle.fill(' ');
  state.boundaryTitle.fill(' ');
  for (;;) {
    askName(rt, "(A\\)", " ENTER OBSERVED POINT FILE INPUT NAME: ", state.typed);
    if (endsPhase(state.typed)) break;
    if (convertPointFile(rt, state) == ImportEnd::ErrorExit) return 1;
  }
  for (;;) {
    askName(rt, "(A\\)", " ENTER INPUT BOUNDARY FILE NAME: ", state.typed);
    if (endsPhase(state.typed)) return 0;
    if (convertBoundaryFile(rt, state) == ImportEnd::ErrorExit) return 1;
  }
}
