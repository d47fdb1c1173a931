// ascexport's part of the shared entry step.
#include "common/program.h"

#include <memory>

#include "ascexport/exporter.h"

const char kProgramName[] = "ascexport";

int runProgram(Runtime& rt) {
  // Default-initialised: the readers set what the writers read, so the
  // state is not zeroed first (that would touch all of its pages).
  std::unique_ptr<ExportState> state(new ExportState);
  return runExport(rt, *state);
}
