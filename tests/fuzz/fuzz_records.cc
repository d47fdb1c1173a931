// Fuzzing the record-file reader and both version-2 loaders on arbitrary
// bytes, and the version-2 writers against the record statements. Input:
// one selector byte, then the file.
//   selector % 4 == 0: record statements with item lists taken from the
//                      selector, on a unit and over the bytes in memory:
//                      any difference aborts;
//   selector % 4 == 1: the observed point loader, and the text written from it;
//   selector % 4 == 2: the boundary loader, and the text written from it;
//   selector % 4 == 3: a point store and a boundary store filled from the
//                      bytes, their counts from the first four (within the
//                      stores or anywhere in 16 bits), each written laid out
//                      whole and by the record statements: any difference
//                      aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ascexport/exporter.h"
#include "common/recordfile.h"
#include "formats/boundarytext.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/recordtranscript.h"
#include "tests/support/statementrecords.h"

namespace {

// Record statements on a unit open on the file, and the same statements
// over its bytes in memory: any difference in an outcome, an error or a
// value aborts.
void plainRecords(Runtime& rt, std::uint8_t selector, ByteView file) {
  openRecordRead(rt, 10, "F.BIN");  // stops the run unless the header byte is there
  rewindUnit(rt, 10);
  const unsigned variant = selector / 4;
  const std::string onUnit = recordTranscript(RecordSource(rt, 10, HandleErrorAndEnd), variant);
  closeUnit(rt, 10);
  RecordBytes inMemory(file.subspan(1));
  if (recordTranscript(inMemory, variant) != onUnit) std::abort();
}

// The bytes over and over into a store.
void fill(void* into, std::size_t n, ByteView bytes) {
  auto* out = static_cast<unsigned char*>(into);
  if (bytes.empty()) {
    std::memset(out, 0, n);
    return;
  }
  for (std::size_t at = 0; at < n; at += bytes.size())
    std::memcpy(out + at, bytes.data(), n - at < bytes.size() ? n - at : bytes.size());
}

// A count from two bytes: mostly within -bound..bound, else any 16 bits.
std::int16_t countFrom(const unsigned char* b, int bound) {
  auto raw = static_cast<std::int16_t>(b[0] | b[1] << 8);
  return (raw & 0x4000) != 0 ? raw : static_cast<std::int16_t>(raw % (bound + 1));
}

void laidOutAgainstStatements(ByteView bytes) {
  static auto points = std::make_unique<PointStore>();
  static auto store = std::make_unique<BoundaryStore>();
  unsigned char counts[6] = {};
  std::memcpy(counts, bytes.data(), bytes.size() < sizeof counts ? bytes.size() : sizeof counts);
  TitleBlock title;
  SheetValues sheet;
  fill(&title, sizeof title, bytes);
  fill(&sheet, sizeof sheet, bytes);
  fill(points.get(), sizeof *points, bytes);
  fill(store.get(), sizeof *store, bytes);
  sheet.pointCount = countFrom(counts, kMaxPoints);
  store->pointCount = countFrom(counts + 2, kMaxBoundaryPoints);
  store->lineCount = countFrom(counts + 4, kMaxLines);
  SheetValues laidOut = sheet;
  Bytes expected = statementPointFile(title, sheet, *points);
  if (pointFileBytes(title, laidOut, *points) != expected || unitPointFile(title, sheet, *points) != expected)
    std::abort();
  expected = statementBoundaryFile(title, *store);
  if (boundaryFileBytes(title, *store) != expected || unitBoundaryFile(title, *store) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static auto rt = std::make_unique<Runtime>();
  static auto state = std::make_unique<ExportState>();
  freshScratchDirectory();
  std::uint8_t selector = data[0];
  if (selector % 4 == 3) {
    laidOutAgainstStatements(ByteView(data + 1, size - 1));
    return 0;
  }
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  startFuzzRuntime(*rt, "OUT\n");
  int status = 0;
  try {
    switch (selector % 4) {
      case 0:
        putFile("F.BIN", file);
        plainRecords(*rt, selector, ByteView(data + 1, size - 1));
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
