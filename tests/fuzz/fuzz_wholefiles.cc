// Fuzzing the whole-file readers on arbitrary bytes. Input: one selector
// byte, then the file; the selector picks the kind. Whatever reads without
// damage is written again, and what is written whole must read back to the
// same bytes: the writers and readers share one layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "formats/boundarytext.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void pointFile(ByteView bytes) {
  auto file = std::make_unique<PointFile>();
  if (readPointFile(bytes, *file)) return;
  Bytes written = pointFileBytes(file->title, file->sheet, file->points);
  auto again = std::make_unique<PointFile>();
  require(!readPointFile(written, *again));
  require(pointFileBytes(again->title, again->sheet, again->points) == written);
  auto text = std::make_unique<PointText>();
  if (!unprojectPoints(*file, *text)) pointTextBytes(*text);
}

void boundaryFile(ByteView bytes) {
  auto file = std::make_unique<BoundaryFile>();
  if (readBoundaryFile(bytes, *file)) return;
  Bytes written = boundaryFileBytes(file->title, file->store);
  auto again = std::make_unique<BoundaryFile>();
  require(!readBoundaryFile(written, *again));
  require(boundaryFileBytes(again->title, again->store) == written);
  boundaryTextBytes(file->store);
}

void pointText(ByteView bytes) {
  auto text = std::make_unique<PointText>();
  if (readPointText(bytes, *text)) return;
  // A field written as asterisks does not read back: only a file written
  // whole is held to the round trip.
  int lost = 0;
  Bytes written = pointTextBytes(*text, &lost);
  auto again = std::make_unique<PointText>();
  if (lost == 0) {
    require(!readPointText(written, *again));
    require(pointTextBytes(*again) == written);
  }
  SheetValues sheet;
  auto points = std::make_unique<PointStore>();
  if (!computeSheet(text->header.corners, sheet) && !projectPoints(*text, sheet, *points)) {
    pointFileBytes(blankText<80>(), sheet, *points);
  }
}

void boundaryText(ByteView bytes) {
  auto store = std::make_unique<BoundaryStore>();
  if (readBoundaryText(bytes, *store)) return;
  boundaryFileBytes(blankText<80>(), *store);
  boundaryTextBytes(*store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ByteView bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      pointFile(bytes);
      break;
    case 1:
      boundaryFile(bytes);
      break;
    case 2:
      pointText(bytes);
      break;
    default:
      boundaryText(bytes);
      break;
  }
  return 0;
}
