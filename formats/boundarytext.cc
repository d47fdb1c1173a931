#include "formats/boundarytext.h"

#include <vector>

#include "common/textfields.h"
#include "formats/lines/boundaryline.h"
#include "formats/textbytes.h"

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

// A point through the statement on out, labelled as the exporter labels it
// or, given lineLabels, with its line's own label.
template <typename Out>
void writeOtherBoundaryPoint(Out& out, const BoundaryStore& store, const Label* lineLabels, int k, int j) {
  SplitAngle lon = splitPackedAngle(store.longitude[j]);
  SplitAngle lat = splitPackedAngle(store.latitude[j]);
  if (lineLabels != nullptr) {
    out.template write<kBoundaryLineLabelled>(lon.degrees, lon.minutes, lon.thousandths, lat.degrees, lat.minutes,
                                              lat.thousandths, lineLabels[k]);
  } else {
    out.template write<kBoundaryLineWritten>(lon.degrees, lon.minutes, lon.thousandths, lat.degrees, lat.minutes,
                                             lat.thousandths, kBoundaryLineLabel, static_cast<std::int32_t>(k + 1));
  }
}

constexpr int kLine = lines::kBoundaryLineWrittenBytes;
// The room putting `owned` usual lines needs: the last one's copy spills over.
std::size_t roomForLines(int owned) {
  return static_cast<std::size_t>(owned * kLine + (lines::kBoundaryLineWrittenRoom - kLine));
}

// The title and the points of every line that is not skipped, labelled as
// the exporter labels them or, given lineLabels, with each line's own
// label, on out (a UnitTextOut or a TextFileBytes). A boundary line's usual
// points go straight where out has room for them all; the rest, and every
// labelled point, through the statement.
template <typename Out>
void writeBoundaryPoints(Out& out, const BoundaryStore& store, const Label* lineLabels) {
  out.template write<kBoundaryTitleWritten>(TextItem(kBoundaryTitleText));
  int first = 0;
  for (int k = 0; k < store.lineCount; ++k) {
    int length = store.length[k];
    int owned = length < 0 ? -length : length;
    first += owned;
    if (length <= 0) continue;
    int j = first - owned;
    char* at = lineLabels == nullptr ? out.room(roomForLines(owned)) : nullptr;
    if (at != nullptr) {
      int taken = lines::putBoundaryLines(store.longitude + j, store.latitude + j, owned, k + 1, at);
      j += taken / kLine;
      out.put(static_cast<std::size_t>(taken));
    }
    for (; j < first; ++j) writeOtherBoundaryPoint(out, store, lineLabels, k, j);
  }
}

// In memory: a line left open takes no line put straight.
struct FileBytesOut {
  TextFileBytes& file;
  char* room(std::size_t n) { return file.linesMayBePut() ? file.room(n) : nullptr; }
  void put(std::size_t n) { file.put(n); }
  template <const FormatText& F, typename... Items>
  void write(const Items&... items) {
    file.write<F>(items...);
  }
};

Bytes boundaryTextBytesWith(const BoundaryStore& store, const Label* lineLabels, int* lostFields) {
  // A line and its end never take 40 bytes.
  TextFileBytes file(40 * static_cast<std::size_t>((store.pointCount > 0 ? store.pointCount : 0) + 1) + 1);
  FileBytesOut out{file};
  writeBoundaryPoints(out, store, lineLabels);
  return file.finish(lostFields);
}

}  // namespace

void writeBoundaryText(Runtime& rt, std::int16_t unit, const BoundaryStore& store) {
  UnitTextOut out(rt, unit);
  writeBoundaryPoints(out, store, nullptr);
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
