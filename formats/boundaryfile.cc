#include "formats/boundaryfile.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

// A point's longitude and latitude as the record stores them: each
// little-endian, longitude first.
void storePoint(unsigned char* at, std::int32_t longitude, std::int32_t latitude) {
  std::uint64_t both = static_cast<std::uint32_t>(longitude) | std::uint64_t{static_cast<std::uint32_t>(latitude)}
                                                                   << 32;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &both, sizeof both);
  } else {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(both >> (8 * i));
  }
}

}  // namespace

void writeBoundaryFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, const BoundaryStore& store) {
  writeVersionRecord(rt, unit);
  writeTitleRecord(rt, unit, title);
  RecordWrite(rt, unit).put(store.pointCount).put(store.lineCount).put(store.reserved).end();
  int lines = store.lineCount < 0 ? 0 : store.lineCount;
  int points = store.pointCount < 0 ? 0 : store.pointCount;
  RecordWrite(rt, unit).put(std::span<const std::int16_t>(store.length, static_cast<std::size_t>(lines))).end();
  RecordWrite(rt, unit).put(std::span<const std::int16_t>(store.reservedLine, static_cast<std::size_t>(lines))).end();
  {
    // Longitude and latitude of each point, little-endian, laid out a run
    // of points at a time.
    RecordWrite record(rt, unit);
    constexpr int kRun = 128;
    unsigned char bytes[kRun * 8];
    for (int i = 0; i < points; i += kRun) {
      int n = points - i < kRun ? points - i : kRun;
      for (int k = 0; k < n; ++k) storePoint(bytes + 8 * k, store.longitude[i + k], store.latitude[i + k]);
      record.putBytes(std::span<const unsigned char>(bytes, static_cast<std::size_t>(n) * 8));
    }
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

StatementResult readLineLengths(Runtime& rt, std::int16_t unit, int lines, BoundaryStore& store, Handles handles) {
  return RecordRead(rt, unit, handles).get(std::span<std::int16_t>(store.length, bounded(lines, kMaxLines))).end();
}

StatementResult readReservedLineWords(Runtime& rt, std::int16_t unit, int lines, BoundaryStore& store,
                                      Handles handles) {
  return RecordRead(rt, unit, handles)
      .get(std::span<std::int16_t>(store.reservedLine, bounded(lines, kMaxLines)))
      .end();
}

StatementResult readBoundaryPoints(Runtime& rt, std::int16_t unit, int points, BoundaryStore& store, Handles handles) {
  RecordRead record(rt, unit, handles);
  std::size_t n = bounded(points, kMaxBoundaryPoints);
  for (std::size_t i = 0; i < n; ++i) record.get(store.longitude[i]).get(store.latitude[i]);
  return record.end();
}

FileDamage readBoundaryFile(Runtime& rt, std::int16_t unit, BoundaryFile& file) {
  if (auto d = recordDamage(readVersionRecord(rt, unit, file.version, HandleErrorAndEnd), kBoundaryVersionRecord))
    return d;
  if (auto d = recordDamage(readTitleRecord(rt, unit, file.title, HandleErrorAndEnd), kBoundaryTitleRecord)) return d;
  BoundaryStore& store = file.store;
  if (auto d = recordDamage(readCountsRecord(rt, unit, store, HandleErrorAndEnd), kCountsRecord)) return d;
  if (store.pointCount > kMaxBoundaryPoints) return {Damage::TooManyPoints, kCountsRecord, 0, store.pointCount};
  if (store.lineCount > kMaxLines) return {Damage::TooManyLines, kCountsRecord, 0, store.lineCount};
  int lines = store.lineCount < 0 ? 0 : store.lineCount;
  int points = store.pointCount < 0 ? 0 : store.pointCount;
  if (auto d = recordDamage(readLineLengths(rt, unit, lines, store, HandleErrorAndEnd), kLineLengthsRecord)) return d;
  if (auto d = recordDamage(readReservedLineWords(rt, unit, lines, store, HandleErrorAndEnd), kReservedWordsRecord))
    return d;
  // The lines must find all their points in the point record.
  std::int32_t owned = 0;
  for (int k = 0; k < lines; ++k) owned += store.length[k] < 0 ? -store.length[k] : store.length[k];
  if (owned > points) return {Damage::LinesPastPoints, kLineLengthsRecord, 0, owned};
  return recordDamage(readBoundaryPoints(rt, unit, points, store, HandleErrorAndEnd), kBoundaryPointsRecord);
}

FileDamage readBoundaryFile(ByteView bytes, BoundaryFile& file) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  auto rt = memoryRuntime();
  try {
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::RecordIn, "LNB", bytes.subspan(1));
    return readBoundaryFile(*rt, kMemoryUnit, file);
  } catch (const RunStopped&) {
    return {Damage::RecordDamaged, 0, kErrReadFailed, 0};
  }
}

Bytes boundaryFileBytes(const TitleBlock& title, const BoundaryStore& store) {
  Bytes out{kRecordHeader};
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::RecordOut, "LNB", out);
  writeBoundaryFile(*rt, kMemoryUnit, title, store);
  return out;
}
