#include "formats/boundarytext.h"

#include <vector>

#include "common/textfields.h"
#include "formats/lines/boundaryline.h"

namespace {

// Any other data line, through the statement (out of the loop below).
template <typename Lines>
[[gnu::noinline]] StatementResult readOtherBoundaryLine(Lines& in, lines::BoundaryLineFields& line) {
  return in.template read<kBoundaryLineRead>(line.degrees[0], line.minutes[0], line.thousandths[0], line.degrees[1],
                                             line.minutes[1], line.thousandths[1], line.label);
}

template <typename Lines>
FileDamage readBoundaryFrom(Lines& in, BoundaryStore& store, Label* lineLabels, std::vector<int>* unsure,
                            std::vector<int>* mixedSigns) {
  store.lineCount = 0;
  store.pointCount = 0;
  store.reserved = 0;
  // The title line is read and dropped (taken whole, so that the data
  // lines start on a line of their own).
  std::array<char, 12> title;
  StatementResult titleRead = in.template read<kBoundaryTitleRead>(title);
  if (titleRead.outcome == Outcome::End) return {Damage::HeaderUnreadable, kHeaderLine, kErrEndOfFile, 0};
  if (titleRead.outcome == Outcome::Error) return {Damage::HeaderUnreadable, kHeaderLine, titleRead.error, 0};
  lines::BoundaryLineReading reading{store, lineLabels, unsure, mixedSigns};
  for (;;) {
    // The usual lines by the reader compiled for the layout.
    int left = 0;
    const unsigned char* at = lines::kBoundaryLinesCompiled ? in.offer(&left) : nullptr;
    if (at != nullptr) {
      int bytes = 0;
      int last = -1;
      FileDamage damage = reading.takeBufferedLines(at, left, bytes, last);
      if (last >= 0) in.took(bytes, last, lines::kBoundaryLineLongest);
      if (damage) return damage;
    }
    // Any other line through the statement.
    lines::BoundaryLineFields line;
    StatementResult read = readOtherBoundaryLine(in, line);
    if (read.outcome == Outcome::End) break;
    if (FileDamage damage = reading.take(line, read.outcome, read.error)) return damage;
  }
  reading.closeLine();  // the last line, even when it has no points
  store.pointCount = static_cast<std::int16_t>(reading.points);
  return {};
}

}  // namespace

FileDamage readBoundaryText(Runtime& rt, std::int16_t unit, BoundaryStore& store, Label* lineLabels,
                            std::vector<int>* unsure, std::vector<int>* mixedSigns) {
  UnitTextLines in(rt, unit);
  return readBoundaryFrom(in, store, lineLabels, unsure, mixedSigns);
}

FileDamage readBoundaryText(ByteView bytes, BoundaryStore& store, Label* lineLabels, std::vector<int>* unsure,
                            std::vector<int>* mixedSigns) {
  ByteTextLines in(bytes);
  return readBoundaryFrom(in, store, lineLabels, unsure, mixedSigns);
}

namespace {

// The points of every line that is not skipped, labelled as the exporter
// labels them or, given lineLabels, with each line's own label.
void writeBoundaryLines(Runtime& rt, std::int16_t unit, const BoundaryStore& store, const Label* lineLabels) {
  TextWrite(rt, unit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  // The unit's connection, found once for all its lines.
  Connection* conn = lineLabels == nullptr ? findUnit(rt, unit) : nullptr;
  constexpr int kLine = lines::kBoundaryLineWrittenBytes;
  int first = 0;
  for (int k = 0; k < store.lineCount; ++k) {
    int length = store.length[k];
    int owned = length < 0 ? -length : length;
    first += owned;
    if (length <= 0) continue;
    auto lineNumber = static_cast<std::int32_t>(k + 1);
    int j = first - owned;
    // The usual lines of a boundary line straight into the output buffer
    // when it has room for them all; the rest through the statement.
    char* out = conn != nullptr ? lineRoom(*conn, owned * kLine + (lines::kBoundaryLineWrittenRoom - kLine)) : nullptr;
    if (out != nullptr) {
      int put = lines::putBoundaryLines(store.longitude + j, store.latitude + j, owned, lineNumber, out);
      j += put / kLine;
      putLine(*conn, put);
    }
    for (; j < first; ++j) {
      SplitAngle lon = splitPackedAngle(store.longitude[j]);
      SplitAngle lat = splitPackedAngle(store.latitude[j]);
      if (lineLabels != nullptr) {
        writeRecord<kBoundaryLineLabelled>(rt, unit, lon.degrees, lon.minutes, lon.thousandths, lat.degrees,
                                           lat.minutes, lat.thousandths, lineLabels[k]);
      } else {
        writeRecord<kBoundaryLineWritten>(rt, unit, lon.degrees, lon.minutes, lon.thousandths, lat.degrees, lat.minutes,
                                          lat.thousandths, kBoundaryLineLabel, lineNumber);
      }
    }
  }
}

Bytes boundaryTextBytesWith(const BoundaryStore& store, const Label* lineLabels, int* lostFields) {
  // Room for the whole file from the start (a line and its end never take
  // 40 bytes), so that the memory writer never moves what it holds.
  Bytes out;
  out.reserve(40 * static_cast<std::size_t>((store.pointCount > 0 ? store.pointCount : 0) + 1) + 1);
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", out);
  writeBoundaryLines(*rt, kMemoryUnit, store, lineLabels);
  if (lostFields != nullptr) *lostFields = overflowFieldCount(*rt, kMemoryUnit);
  closeUnit(*rt, kMemoryUnit);
  return out;
}

}  // namespace

void writeBoundaryText(Runtime& rt, std::int16_t unit, const BoundaryStore& store) {
  writeBoundaryLines(rt, unit, store, nullptr);
}

Bytes boundaryTextBytes(const BoundaryStore& store, int* lostFields) {
  return boundaryTextBytesWith(store, nullptr, lostFields);
}

Bytes labelledBoundaryTextBytes(const BoundaryStore& store, const Label* lineLabels, int* lostFields) {
  // Each label without its trailing blanks, as the exporter writes LINE and
  // its number; the reader pads a label with blanks again.
  Bytes lines = boundaryTextBytesWith(store, lineLabels, lostFields);
  Bytes out;
  out.reserve(lines.size());
  std::size_t blanks = 0;
  for (unsigned char c : lines) {
    if (c == ' ') {
      ++blanks;
      continue;
    }
    if (c != '\r') out.insert(out.end(), blanks, ' ');
    blanks = 0;
    out.push_back(c);
  }
  out.insert(out.end(), blanks, ' ');
  return out;
}
