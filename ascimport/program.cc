// ascimport's part of the shared entry step.
#include "common/program.h"

#include <memory>

#include "ascimport/importer.h"

const char kProgramName[] = "ascimport";

int runProgram(Runtime& rt) { return runImport(rt, *std::make_unique<ImportState>()); }
