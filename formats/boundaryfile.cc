#include "formats/boundaryfile.h"

#include <span>

void writeBoundaryFile(Runtime& rt, std::int16_t unit, const TitleBlock& title,
                       const BoundaryStore& store) {
  writeVersionRecord(rt, unit);
  writeTitleRecord(rt, unit, title);
  RecordWrite(rt, unit).put(store.pointCount).put(store.lineCount).put(store.reserved).end();
  int lines = store.lineCount < 0 ? 0 : store.lineCount;
  int points = store.pointCount < 0 ? 0 : store.pointCount;
  RecordWrite(rt, unit).put(std::span<const std::int16_t>(store.length, static_cast<std::size_t>(lines))).end();
  RecordWrite(rt, unit)
      .put(std::span<const std::int16_t>(store.reservedLine, static_cast<std::size_t>(lines)))
      .end();
  {
    RecordWrite record(rt, unit);
    for (int i = 0; i < points; ++i) record.put(store.longitude[i]).put(store.latitude[i]);
    record.end();
  }
  closeUnit(rt, unit);
}

StatementResult readCountsRecord(Runtime& rt, std::int16_t unit, BoundaryStore& store, Handles handles) {
  return RecordRead(rt, unit, handles).get(store.pointCount).get(store.lineCount).get(store.reserved).end();
}

namespace {

std::size_t bounded(int count, int bound) {
  if (count <= 0) return 0;
  return static_cast<std::size_t>(count < bound ? count : bound);
}

}  // namespace

StatementResult readLineLengths(Runtime& rt, std::int16_t unit, int lines, BoundaryStore& store,
                                Handles handles) {
  return RecordRead(rt, unit, handles)
      .get(std::span<std::int16_t>(store.length, bounded(lines, kMaxLines)))
      .end();
}

StatementResult readReservedLineWords(Runtime& rt, std::int16_t unit, int lines, BoundaryStore& store,
                                      Handles handles) {
  return RecordRead(rt, unit, handles)
      .get(std::span<std::int16_t>(store.reservedLine, bounded(lines, kMaxLines)))
      .end();
}

StatementResult readBoundaryPoints(Runtime& rt, std::int16_t unit, int points, BoundaryStore& store,
                                   Handles handles) {
  RecordRead record(rt, unit, handles);
  std::size_t n = bounded(points, kMaxBoundaryPoints);
  for (std::size_t i = 0; i < n; ++i) record.get(store.longitude[i]).get(store.latitude[i]);
  return record.end();
}
