// Fuzzing the record-file reader and both version-2 loaders on arbitrary
// bytes. Input: one selector byte, then the file.
//   selector % 3 == 0: record statements with item lists taken from the selector;
//   selector % 3 == 1: the observed point loader, and the text written from it;
//   selector % 3 == 2: the boundary loader, and the text written from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "ascexport/exporter.h"
#include "common/recordfile.h"
#include "formats/boundarytext.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void plainRecords(Runtime& rt, std::uint8_t selector) {
  openRecordRead(rt, 10, "F.BIN");
  rewindUnit(rt, 10);
  std::int16_t small = 0;
  std::int32_t large = 0;
  float real = 0;
  double wide = 0;
  std::array<char, 12> text{};
  for (int i = 0; i < 10000; ++i) {
    RecordRead read(rt, 10, HandleErrorAndEnd);
    switch ((selector / 3 + i) % 4) {
      case 0:
        read.get(text);
        break;
      case 1:
        read.get(small).get(wide).get(large).get(real);
        break;
      case 2:
        for (int k = 0; k < 100; ++k) read.get(large);
        break;
      default:
        break;
    }
    if (!read.end().done()) break;
  }
  closeUnit(rt, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static auto rt = std::make_unique<Runtime>();
  static auto state = std::make_unique<ExportState>();
  freshScratchDirectory();
  std::uint8_t selector = data[0];
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  startFuzzRuntime(*rt, "OUT\n");
  int status = 0;
  try {
    switch (selector % 3) {
      case 0:
        putFile("F.BIN", file);
        plainRecords(*rt, selector);
        break;
      case 1:
        putFile("F.PTB", file);
        state->inputName = {'F', '.', 'P', 'T', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        if (openDataFile(*rt, kExportInputUnit, state->inputName, kModeExistingFile) == kOpenDone &&
            loadPointFile(*rt, *state)) {
          askOutputFile(*rt, *state, {'.', 'P', 'T', 'A'});
          writePointText(*rt, kExportOutputUnit, state->pointText);
          finishOutputFile(*rt, *state);
        }
        break;
      default:
        putFile("F.LNB", file);
        state->inputName = {'F', '.', 'L', 'N', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        if (openDataFile(*rt, kExportInputUnit, state->inputName, kModeExistingFile) == kOpenDone &&
            loadBoundaryFile(*rt, *state)) {
          askOutputFile(*rt, *state, {'.', 'L', 'N', 'A'});
          writeBoundaryText(*rt, kExportOutputUnit, state->boundaryFile.store);
          finishOutputFile(*rt, *state);
        }
        break;
    }
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  endFuzzRuntime(*rt, status);
  return 0;
}
