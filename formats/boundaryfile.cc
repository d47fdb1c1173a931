/*
 * Writes and reads boundary files, record files of six records: version, title, counts, line
 * lengths, one reserved word per line, and the points as longitude and latitude pairs. Both
 * directions have two paths: a quick one that handles the records as one stretch of bytes, and
 * statements that go record by record where the quick one cannot serve. The two must agree on
 * bytes and values, so a change to the format has to be made in both.
 */
#include "formats/boundaryfile.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

// Makes a count usable as an array length: -3 gives 0, and anything above bound gives bound, so
// loops over the store stay inside its arrays.
std::size_t bounded(int count, int bound) {
  if (count <= 0) return 0;
  return static_cast<std::size_t>(count < bound ? count : bound);
}

constexpr std::size_t kCountsLength = 6;  // point count, line count, reserved
constexpr std::size_t kPointBytes = 8;    // longitude, latitude

// Records 1 to 6, framed.
std::size_t boundaryRecordsLength(std::size_t lines, std::size_t points) {
  // Must equal what layOutBoundaryRecords puts down, as the room is taken from this figure. With 3
  // lines and 10 points the payloads are 6 bytes of counts, twice 6 bytes of words and 80 bytes of
  // points, each plus its framing. The header byte and the end mark are not included.
  return kVersionAndTitleLength + framedRecordLength(kCountsLength) + 2 * framedRecordLength(2 * lines) +
         framedRecordLength(kPointBytes * points);
}

// A record of 16-bit words: the store's own bytes on a little-endian host.
unsigned char* layOutWords(unsigned char* at, const std::int16_t* words, std::size_t n) {
  FramedRecord r = beginFramedRecord(at, 2 * n);
  // The file holds the low byte first, so 0x0102 is stored as 02 01. Where memory has that order
  // too, the array is copied as it lies; otherwise each word is converted on its own.
  if constexpr (std::endian::native == std::endian::little) {
    putFramedBytes(r, words, 2 * n);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char b[2];
      storeLittleEndian(b, words[i]);
      putFramedBytes(r, b, sizeof b);
    }
  }
  return endFramedRecord(r);
}

// Records 1 to 6 laid out whole.
unsigned char* layOutBoundaryRecords(unsigned char* at, const TitleBlock& title, const BoundaryStore& store) {
  std::size_t lines = bounded(store.lineCount, kMaxLines);
  std::size_t points = bounded(store.pointCount, kMaxBoundaryPoints);
  unsigned char counts[kCountsLength];
  // The counts go out as the store has them, not bounded: a point count of -1 is written as -1 and
  // its point record is empty.
  storeLittleEndian(counts, store.pointCount);
  storeLittleEndian(counts + 2, store.lineCount);
  storeLittleEndian(counts + 4, store.reserved);
  FramedRecord r = beginFramedRecord(layOutVersionAndTitle(at, title), sizeof counts);
  putFramedBytes(r, counts, sizeof counts);
  // Works from the inside out: the counts record is closed, then the lengths and the reserved
  // words follow, each call returning where the next record starts.
  at = layOutWords(layOutWords(endFramedRecord(r), store.length, lines), store.reservedLine, lines);
  // Longitude and latitude side by side, a run of points at a time: four
  // whole blocks.
  FramedRecord both = beginFramedRecord(at, kPointBytes * points);
  constexpr std::size_t kRun = 64;
  unsigned char run[kRun * kPointBytes];
  for (std::size_t i = 0; i < points; i += kRun) {
    // The last run may be short: 150 points go as 64, 64 and 22, that is 512, 512 and 176 bytes.
    std::size_t k = points - i < kRun ? points - i : kRun;
    for (std::size_t j = 0; j < k; ++j) {
      storeLittleEndian(run + kPointBytes * j, store.longitude[i + j]);
      storeLittleEndian(run + kPointBytes * j + 4, store.latitude[i + j]);
    }
    putFramedBytes(both, run, kPointBytes * k);
  }
  return endFramedRecord(both);
}

}  // namespace

void writeBoundaryRecords(Runtime& rt, std::int16_t unit, const TitleBlock& title, const BoundaryStore& store) {
  writeVersionRecord(rt, unit);
  writeTitleRecord(rt, unit, title);
  RecordWrite(rt, unit).put(store.pointCount).put(store.lineCount).put(store.reserved).end();
  std::size_t lines = bounded(store.lineCount, kMaxLines);
  std::size_t points = bounded(store.pointCount, kMaxBoundaryPoints);
  RecordWrite(rt, unit).put(std::span<const std::int16_t>(store.length, lines)).end();
  RecordWrite(rt, unit).put(std::span<const std::int16_t>(store.reservedLine, lines)).end();
  RecordWrite record(rt, unit);
  for (std::size_t i = 0; i < points; ++i) record.put(store.longitude[i]).put(store.latitude[i]);
  record.end();
}

void writeBoundaryFile(Runtime& rt, std::int16_t unit, const TitleBlock& title, const BoundaryStore& store) {
  std::size_t length =
      boundaryRecordsLength(bounded(store.lineCount, kMaxLines), bounded(store.pointCount, kMaxBoundaryPoints));
  // An empty span leaves the writing to the statements. Either way closeUnit adds the end mark,
  // which length leaves out, and gives the file its name.
  std::span<unsigned char> room = takeRecordRoom(rt, unit, length);
  if (room.empty()) {
    writeBoundaryRecords(rt, unit, title, store);
  } else {
    layOutBoundaryRecords(room.data(), title, store);
  }
  closeUnit(rt, unit);
}

StatementResult readCountsRecord(const RecordSource& in, BoundaryStore& store) {
  return RecordRead(in).get(store.pointCount).get(store.lineCount).get(store.reserved).end();
}

StatementResult readLineLengths(const RecordSource& in, int lines, BoundaryStore& store) {
  return RecordRead(in).get(std::span<std::int16_t>(store.length, bounded(lines, kMaxLines))).end();
}

StatementResult readReservedLineWords(const RecordSource& in, int lines, BoundaryStore& store) {
  return RecordRead(in).get(std::span<std::int16_t>(store.reservedLine, bounded(lines, kMaxLines))).end();
}

StatementResult readBoundaryPoints(const RecordSource& in, int points, BoundaryStore& store) {
  RecordRead record(in);
  std::size_t n = bounded(points, kMaxBoundaryPoints);
  for (std::size_t i = 0; i < n; ++i) record.get(store.longitude[i]).get(store.latitude[i]);
  return record.end();
}

// Stops at the first damage; what was read up to then stays in file. The counts must be read
// before the later records, whose lengths follow from them.
FileDamage readBoundaryRecords(const RecordSource& in, BoundaryFile& file) {
  if (auto d = recordDamage(readVersionRecord(in, file.version), kBoundaryVersionRecord)) return d;
  if (auto d = recordDamage(readTitleRecord(in, file.title), kBoundaryTitleRecord)) return d;
  BoundaryStore& store = file.store;
  if (auto d = recordDamage(readCountsRecord(in, store), kCountsRecord)) return d;
  // Counts that are too large are refused here, because the bounded reads below would otherwise
  // cut them without notice. Negative counts pass and are taken as zero.
  if (store.pointCount > kMaxBoundaryPoints) return {Damage::TooManyPoints, kCountsRecord, 0, store.pointCount};
  if (store.lineCount > kMaxLines) return {Damage::TooManyLines, kCountsRecord, 0, store.lineCount};
  int lines = store.lineCount < 0 ? 0 : store.lineCount;
  int points = store.pointCount < 0 ? 0 : store.pointCount;
  if (auto d = recordDamage(readLineLengths(in, lines, store), kLineLengthsRecord)) return d;
  if (auto d = recordDamage(readReservedLineWords(in, lines, store), kReservedWordsRecord)) return d;
  // The lines must find all their points in the point record.
  std::int32_t owned = 0;
  // The sign of a length does not matter here: 5, -3 and 4 own 12 points, so a file with 10 is
  // refused and one with 12 or more passes. The sum is 32 bits wide because 16-bit lengths can
  // exceed 32767 together.
  for (int k = 0; k < lines; ++k) owned += store.length[k] < 0 ? -store.length[k] : store.length[k];
  if (owned > points) return {Damage::LinesPastPoints, kLineLengthsRecord, 0, owned};
  return recordDamage(readBoundaryPoints(in, points, store), kBoundaryPointsRecord);
}

namespace {

// Records 1 to 6 taken where they lie when each holds exactly what its
// statement reads, framed as layOutBoundaryRecords frames it, with counts
// the statements take whole and lines that find their points: the values
// the statements read. False, with nothing stored, for any other file (the
// statements' to read, with their damage).
bool readLaidOutBoundaryFile(ByteView bytes, BoundaryFile& file) {
  LaidOutOpening at;
  if (!findLaidOutOpening(bytes, kCountsLength, at)) return false;
  // One framing byte comes before the payload, so the three counts lie 1, 3 and 5 bytes from the
  // record's start.
  const auto pointCount = loadLittleEndian<std::int16_t>(at.third + 1);
  const auto lineCount = loadLittleEndian<std::int16_t>(at.third + 3);
  if (pointCount > kMaxBoundaryPoints || lineCount > kMaxLines) return false;
  const std::size_t lines = bounded(lineCount, kMaxLines);
  const std::size_t points = bounded(pointCount, kMaxBoundaryPoints);
  // Each call gives the end of one record, which is the start of the next, or null where the
  // framing differs. So reserved and both are where the fifth and sixth records start, and a null
  // is not passed on.
  const unsigned char* reserved = laidOutRecordEnd(at.next, at.end, 2 * lines);
  const unsigned char* both = reserved != nullptr ? laidOutRecordEnd(reserved, at.end, 2 * lines) : nullptr;
  if (both == nullptr || laidOutRecordEnd(both, at.end, kPointBytes * points) == nullptr) return false;
  unsigned char words[2 * kMaxLines];
  copyLaidOutRecord(at.next, 2 * lines, words);
  std::int32_t owned = 0;
  for (std::size_t k = 0; k < lines; ++k) {
    const auto length = loadLittleEndian<std::int16_t>(words + 2 * k);
    owned += length < 0 ? -length : length;
  }
  if (owned > static_cast<std::int32_t>(points)) return false;

  // All checks are behind this point. A new one belongs above it, or a false return would leave
  // file half changed.
  copyVersionAndTitle(at, file.version, file.title);
  BoundaryStore& store = file.store;
  store.pointCount = pointCount;
  store.lineCount = lineCount;
  store.reserved = loadLittleEndian<std::int16_t>(at.third + 5);
  for (std::size_t k = 0; k < lines; ++k) store.length[k] = loadLittleEndian<std::int16_t>(words + 2 * k);
  copyLaidOutRecord(reserved, 2 * lines, words);
  for (std::size_t k = 0; k < lines; ++k) store.reservedLine[k] = loadLittleEndian<std::int16_t>(words + 2 * k);
  unsigned char angles[kPointBytes * kMaxBoundaryPoints];
  copyLaidOutRecord(both, kPointBytes * points, angles);
  for (std::size_t i = 0; i < points; ++i) {
    // A point takes 8 bytes: counted from 0, point 2 has its longitude at 16 and its latitude at
    // 20.
    store.longitude[i] = loadLittleEndian<PackedAngle>(angles + kPointBytes * i);
    store.latitude[i] = loadLittleEndian<PackedAngle>(angles + kPointBytes * i + 4);
  }
  return true;
}

}  // namespace

FileDamage readBoundaryFile(Runtime& rt, std::int16_t unit, BoundaryFile& file) {
  return readBoundaryRecords(RecordSource(rt, unit, HandleErrorAndEnd), file);
}

FileDamage readBoundaryFile(ByteView bytes, BoundaryFile& file) {
  if (bytes.empty() || bytes[0] != kRecordHeader) return {Damage::NotRecordFile, 0, kErrBadHeader, 0};
  if (readLaidOutBoundaryFile(bytes, file)) return {};
  RecordBytes records(bytes.subspan(1));
  return readBoundaryRecords(records, file);
}

Bytes boundaryFileBytes(const TitleBlock& title, const BoundaryStore& store) {
  std::size_t length =
      boundaryRecordsLength(bounded(store.lineCount, kMaxLines), bounded(store.pointCount, kMaxBoundaryPoints));
  // One byte for the header, then the records, then one byte for the end mark that closeUnit
  // writes when the file goes through a unit.
  Bytes out(1 + length + 1);
  out.front() = kRecordHeader;
  layOutBoundaryRecords(out.data() + 1, title, store);
  out.back() = kRecordEndMark;
  return out;
}
