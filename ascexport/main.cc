// ascexport: the entry step makes the console ready and runs the dialogue.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "ascexport/exporter.h"

int main() {
  hostInstallSignalHandling();
  auto rt = std::make_unique<Runtime>();
  auto state = std::make_unique<ExportState>();
  startRuntime(*rt, STDIN_FILENO, STDOUT_FILENO);
  int status = 0;
  try {
    status = runExport(*rt, *state);
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  status = finishRuntime(*rt, status);
  if (rt->console.lost) std::fputs("ascexport: the screen output could not be written\n", stderr);
  return status;
}
