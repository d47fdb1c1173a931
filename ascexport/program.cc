// ascexport's part of the shared entry step.
#include "common/program.h"

#include <memory>

#include "ascexport/exporter.h"

const char kProgramName[] = "ascexport";

int runProgram(Runtime& rt) { return runExport(rt, *std::make_unique<ExportState>()); }
