// Fuzzing whole runs of ascexport in-process: an answer stream and the files
// it may name ("#FILE <name>" lines introduce them). Every run starts from a
// fresh state and an empty scratch directory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ascexport/exporter.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto rt = std::make_unique<Runtime>();
  freshScratchDirectory();
  auto state = std::make_unique<ExportState>();
  startFuzzRuntime(*rt, stageRunInput(data, size));
  int status = 0;
  try {
    status = runExport(*rt, *state);
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  endFuzzRuntime(*rt, status);
  return 0;
}
