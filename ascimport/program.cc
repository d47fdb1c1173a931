// ascimport's part of the shared entry step.
#include <memory>

#include "ascimport/importer.h"
#include "common/program.h"

const char kProgramName[] = "ascimport";

int runProgram(Runtime& rt) { return runImport(rt, *std::make_unique<ImportState>()); }
