// The entry step of both programs: makes the console ready, runs the
// program's dialogue and ends the run with its exit status. Each program
// links this file with its own runProgram (common/program.h).
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "common/program.h"

int main() {
  hostInstallSignalHandling();
  // Default-initialised: every member has its initialiser and the buffers
  // are written before they are read; zeroing the whole state would touch
  // all of its pages.
  std::unique_ptr<Runtime> rt(new Runtime);
  startRuntime(*rt, STDIN_FILENO, STDOUT_FILENO);
  int status = 0;
  try {
    status = runProgram(*rt);
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  status = finishRuntime(*rt, status);
  if (rt->console.lost) std::fprintf(stderr, "%s: the screen output could not be written\n", kProgramName);
  return status;
}
