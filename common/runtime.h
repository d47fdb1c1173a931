// The beginning and the end of one program run, and its failure report.
//
// A run owns one Runtime (common/units.h). A failure that the failing
// statement does not handle itself prints the failure report and unwinds to
// the program's entry step as RunStopped.
#pragma once

#include "common/console.h"
#include "common/errors.h"
#include "common/units.h"

// Makes the console ready: operator lines from inFd, screen output to outFd.
// Answers are echoed when the input is not a terminal.
void startRuntime(Runtime& rt, int inFd, int outFd);

// Ends the run with the status the flow ended with (0: normal end): closes
// the units (closeAllUnits), writes the line break the console still owes
// and flushes it. Returns the exit status: 1 when a failure came up while
// ending or the screen could not be written.
int finishRuntime(Runtime& rt, int status);

// Prints the failure report for a failure on a unit (name as given when it
// was opened, "USER" for the console; nullptr for none) and ends the run.
[[noreturn]] void stopWithFailure(Runtime& rt, ErrorNumber number, const char* unitName, Where where);
// Ends the run when the console can no longer be written.
[[noreturn]] void stopConsoleLost(Runtime& rt);
