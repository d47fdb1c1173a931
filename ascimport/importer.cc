#include "ascimport/importer.h"

#include <span>

#include "common/dialogue.h"
#include "common/textfields.h"
#include "formats/sheet.h"

namespace {

void say(Runtime& rt, const FormatText& format) { TextWrite(rt, kConsoleUnit, format).end(); }

void prompt(Runtime& rt, std::string_view text) { TextWrite(rt, kConsoleUnit, "(A\\)").put(text).end(); }

bool isBlank(std::span<const char> text) {
  for (char c : text) {
    if (c != ' ') return false;
  }
  return true;
}

std::string_view nameText(const FileName& name) { return std::string_view(name.data(), name.size()); }

// The header line fills the scale, the units of Z and the corner set. An
// unreadable or missing header line stops the run with the failure report.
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

// The corners of the header line, shown to the operator, who keeps them or
// enters all four again.
void confirmCorners(Runtime& rt, CornerSet& corners) {
  listCorners(rt, corners);
  prompt(rt, " DO YOU WANT TO ENTER NEW CORNER POINTS? ");
  std::array<char, 1> answer;
  TextRead(rt, kConsoleUnit, "(A1)").get(answer).end();
  if (answer[0] != 'N' && answer[0] != 'n') askCorners(rt, corners);
}

// Asked again until the answer reads as an integer; the end of the input is
// not an answer and stops the run.
void askScale(Runtime& rt, std::int32_t& scale) {
  for (;;) {
    prompt(rt, " ENTER SCALE: ");
    StatementResult read = TextRead(rt, kConsoleUnit, "(I10)", HandleErrorAndEnd).get(scale).end();
    if (read.done()) return;
    if (read.outcome == Outcome::End) stopWithFailure(rt, kErrEndOfFile, "USER", Where());
  }
}

// A scale or units that the header line does not give are asked for; the
// units go into the title block of the output.
void completeHeader(Runtime& rt, ImportState& state) {
  PointHeader& header = state.pointText.header;
  if (header.scale <= 0) askScale(rt, header.scale);
  if (isBlank(header.units)) {
    prompt(rt, " ENTER UNITS OF Z VALUES: ");
    TextRead(rt, kConsoleUnit, "(A4)").get(header.units).end();
  }
  setTitleUnits(state.pointTitle, header.units);
  state.sheet.scale = header.scale;
}

// One observed point file, open on the input unit: its sheet settled with
// the operator, then its points.
ImportEnd importPointFile(Runtime& rt, ImportState& state) {
  readHeaderLine(rt, state);
  confirmCorners(rt, state.pointText.header.corners);
  if (computeSheet(state.pointText.header.corners, state.sheet)) {
    return errorExit(rt, " SHEET CORNERS ARE OUTSIDE THE PROJECTION RANGE");
  }
  completeHeader(rt, state);
  return projectAndWritePoints(rt, state);
}

// The two phases: each asks for input files of its kind until the operator
// ends it with a blank answer or NONE.
struct ImportPhase {
  std::string_view question;
  FileKind input;
};

constexpr ImportPhase kImportPhases[] = {
    {" ENTER OBSERVED POINT FILE INPUT NAME: ", FileKind::PointText},
    {" ENTER INPUT BOUNDARY FILE NAME: ", FileKind::BoundaryText},
};

ImportEnd importFile(Runtime& rt, ImportState& state, FileKind input) {
  state.fileName = buildFileName(state.typed, extensionFor(input));
  openTextRead(rt, kImportInputUnit, nameText(state.fileName));
  return input == FileKind::PointText ? importPointFile(rt, state) : groupAndWriteBoundaries(rt, state);
}

}  // namespace

ImportEnd errorExit(Runtime& rt, std::string_view reason) {
  closeUnit(rt, kImportInputUnit);
  if (!reason.empty()) TextWrite(rt, kConsoleUnit, "(A)").put(reason).end();
  TextWrite(rt, kConsoleUnit, "(A)").put(std::string_view(" \a\aERROR IN INPUT FILE")).end();
  return ImportEnd::ErrorExit;
}

void createOutputFile(Runtime& rt, ImportState& state, const FormatText& heading, std::string_view question,
                      FileKind kind) {
  say(rt, heading);
  askNonBlankName(rt, "(X,A\\)", question, state.typed);
  state.fileName = buildFileName(state.typed, extensionFor(kind));
  openDataFile(rt, kImportOutputUnit, state.fileName, kModeNewFile);
}

int runImport(Runtime& rt, ImportState& state) {
  state.pointTitle.fill(' ');
  state.boundaryTitle.fill(' ');
  for (const ImportPhase& phase : kImportPhases) {
    for (;;) {
      askName(rt, "(A\\)", phase.question, state.typed);
      if (endsPhase(state.typed)) break;
      if (importFile(rt, state, phase.input) == ImportEnd::ErrorExit) return 1;
    }
  }
  return 0;
}
