/*
 * Sets up a run's console and units, ends a failed run by unwinding, and settles the exit status
 * once everything is closed.
 */
#include "common/runtime.h"

void startRuntime(Runtime& rt, int inFd, int outFd) {
  hostAttachReader(rt.console.in, inFd);
  hostAttachWriter(rt.console.out, outFd);
  // No console at all (a run in memory) asks the terminal nothing.
  rt.console.echo = inFd < 0 || !hostIsTerminal(inFd);
  rt.console.lost = false;
  rt.console.lines = LineState{};
  rt.console.screen = Screen::AtLineStart;
  resetUnits(rt.units);
}

void stopWithFailure(Runtime& rt, ErrorNumber number, const char* unitName, Where where) {
  consoleStopWithFailure(rt.console, number, unitName, where);
}

void stopConsoleLost(Runtime& rt) {
  rt.console.lost = true;
  throw RunStopped{1};
}

int finishRuntime(Runtime& rt, int status) {
  status = closeAllUnits(rt, status);
  // consoleClose stands first so that it runs whatever the status; a nonzero status is kept, only
  // 0 becomes 1.
  if (!consoleClose(rt.console) && status == 0) status = 1;
  hostReleaseReader(rt.console.in);
  hostReleaseWriter(rt.console.out);
  return status;
}
