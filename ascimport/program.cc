// ascimport's part of the shared entry step.
#include "common/program.h"

#include <memory>

#include "ascimport/importer.h"

const char kProgramName[] = "ascimport";

int runProgram(Runtime& rt) {
  // Default-initialised: the readers set what the writers read, so the
  // state is not zeroed first (that would touch all of its pages).
  std::unique_ptr<ImportState> state(new ImportState);
  return runImport(rt, *state);
}
