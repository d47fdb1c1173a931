// ascexport's part of the shared entry step.
#include <memory>

#include "ascexport/exporter.h"
#include "common/program.h"

const char kProgramName[] = "ascexport";

int runProgram(Runtime& rt) { return runExport(rt, *std::make_unique<ExportState>()); }
