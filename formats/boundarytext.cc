#include "formats/boundarytext.h"

#include <bit>
#include <cstring>

#include "common/textfields.h"

namespace {

using BoundaryLine = BoundaryLineFields;

// The layout takeUsualBoundaryLine is compiled for.
constexpr const FormatPlan& kBoundaryPlan = kBoundaryLineRead.format().plan;
static_assert(kBoundaryPlan.items == 7 && kBoundaryPlan.item[0].column == 0 && kBoundaryPlan.item[1].column == 3 &&
              kBoundaryPlan.item[2].column == 6 && kBoundaryPlan.item[3].column == 12 &&
              kBoundaryPlan.item[4].column == 15 && kBoundaryPlan.item[5].column == 18 &&
              kBoundaryPlan.item[5].width == 6 && kBoundaryPlan.item[6].column == 24 &&
              kBoundaryPlan.item[6].width == 8 && kBoundaryPlan.quietEnd[6]);
constexpr int kDigitColumns = 24;
constexpr int kLabelColumns = 8;

constexpr std::uint64_t kBytes(unsigned char b) { return 0x0101010101010101u * b; }

// Flags (bit 7 or bit 4 of a byte) every byte of w that is neither a blank
// nor a digit; 0 when all are. Exact in every byte: no carry crosses one.
inline std::uint64_t notBlankOrDigit(std::uint64_t w) {
  std::uint64_t a = w ^ kBytes(0x30);  // digits 0 to 9, a blank 0x10
  std::uint64_t low = a & kBytes(0x0F);
  std::uint64_t b = a & ~kBytes(0x10);                                            // a blank 0
  std::uint64_t over = (((b & kBytes(0x7F)) + kBytes(0x76)) | b) & kBytes(0x80);  // 10 or more
  std::uint64_t ten = a & (low + kBytes(0x0F)) & kBytes(0x10);                    // 0x11 to 0x1F: '!' to '/'
  return over | ten;
}

// The number of eight digits (a blank is 0), the first the highest, from
// the low four bits of each byte; bytes masked off count as leading zeros.
inline std::uint32_t eightDigits(std::uint64_t w, std::uint64_t mask) {
  std::uint64_t v = w & mask;
  v = (v * 10) + (v >> 8);  // pairs in bytes 0, 2, 4, 6
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

inline std::uint64_t load(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

int takeUsualBoundaryLine(const unsigned char* p, int left, BoundaryLineFields& fields) {
  if constexpr (std::endian::native != std::endian::little) {
    return -1;
  } else {
    constexpr int kLongest = kDigitColumns + kLabelColumns;
    if (left < kLongest + kLineEndLength) return -1;
    std::uint64_t w0 = load(p), w1 = load(p + 8), w2 = load(p + 16), w3 = load(p + 24);
    // The line's end: the first byte below 0x20 in the label's columns (the
    // lowest flagged is exact), or right after them.
    std::uint64_t low = (w3 - kBytes(0x20)) & ~w3 & kBytes(0x80);
    int length = low != 0 ? kDigitColumns + std::countr_zero(low) / 8 : kLongest;
    if (p[length] != '\r' || p[length + 1] != '\n') return -1;
    if ((notBlankOrDigit(w0) | notBlankOrDigit(w1) | notBlankOrDigit(w2)) != 0) return -1;
    // Degrees and minutes as one number of six digits, thousandths as one of
    // six, each in the last six bytes of a word.
    constexpr std::uint64_t kSix = 0x0F0F0F0F0F0F0000u;
    std::uint32_t lonDegreesMinutes = eightDigits(w0 << 16, kSix);
    std::uint32_t latDegreesMinutes = eightDigits(load(p + 10), kSix);
    fields.degrees[0] = static_cast<std::int32_t>(lonDegreesMinutes / 1000);
    fields.minutes[0] = static_cast<std::int32_t>(lonDegreesMinutes % 1000);
    fields.thousandths[0] = static_cast<std::int32_t>(eightDigits(load(p + 4), kSix));
    fields.degrees[1] = static_cast<std::int32_t>(latDegreesMinutes / 1000);
    fields.minutes[1] = static_cast<std::int32_t>(latDegreesMinutes % 1000);
    fields.thousandths[1] = static_cast<std::int32_t>(eightDigits(load(p + 16), kSix));
    // The label's characters before the end, blanks after it.
    int inside = length - kDigitColumns;
    std::uint64_t keep = inside == kLabelColumns ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inside)) - 1;
    std::uint64_t label = (w3 & keep) | (kBytes(' ') & ~keep);
    std::memcpy(fields.label.data(), &label, sizeof label);
    return length;
  }
}

namespace {

// The next data line: the usual one straight from the unit's buffer, any
// other through the statement.
StatementResult readBoundaryLine(Runtime& rt, std::int16_t unit, Connection* conn, BoundaryLine& line) {
  int left = 0;
  const unsigned char* at = conn != nullptr ? bufferedLine(*conn, &left) : nullptr;
  if (at != nullptr) {
    int length = takeUsualBoundaryLine(at, left, line);
    if (length >= 0) {
      tookBufferedLine(*conn, length, kDigitColumns + kLabelColumns);
      return StatementResult{};
    }
  }
  return readRecord<kBoundaryLineRead>(rt, unit, HandleErrorAndEnd, line.degrees[0], line.minutes[0],
                                       line.thousandths[0], line.degrees[1], line.minutes[1], line.thousandths[1],
                                       line.label);
}

std::optional<PackedAngle> packed(std::int32_t degrees, std::int32_t minutes, std::int32_t thousandths) {
  return packAngleThousandths(static_cast<std::int16_t>(degrees), static_cast<std::int16_t>(minutes), thousandths);
}

}  // namespace

FileDamage readBoundaryText(Runtime& rt, std::int16_t unit, BoundaryStore& store, Label* lineLabels) {
  store.lineCount = 0;
  store.pointCount = 0;
  store.reserved = 0;
  // The title line is read and dropped.
  std::array<char, 12> title;
  StatementResult titleRead = TextRead(rt, unit, kBoundaryTitleRead, HandleErrorAndEnd).get(title).end();
  if (titleRead.outcome == Outcome::End) return {Damage::HeaderUnreadable, 1, kErrEndOfFile, 0};
  if (titleRead.outcome == Outcome::Error) return {Damage::HeaderUnreadable, 1, titleRead.error, 0};
  // The unit's connection, found once for all its lines.
  Connection* conn = findUnit(rt, unit);
  int points = 0;  // in the lines closed so far and the one being built
  int first = 0;   // the first point of the line being built
  int lineNumber = 2;
  BoundaryLine line;
  StatementResult read = readBoundaryLine(rt, unit, conn, line);
  Label currentLabel = line.label;
  auto closeLine = [&] {
    if (lineLabels != nullptr) lineLabels[store.lineCount] = currentLabel;
    store.length[store.lineCount] = static_cast<std::int16_t>(points - first);
    store.reservedLine[store.lineCount] = 0;
    ++store.lineCount;
    first = points;
  };
  while (read.outcome != Outcome::End) {
    // An 8001st data line is refused for being there, readable or not.
    if (points == kMaxBoundaryPoints) {
      store.pointCount = static_cast<std::int16_t>(first);
      return {Damage::TooManyPoints, lineNumber, 0, kMaxBoundaryPoints + 1};
    }
    if (read.outcome == Outcome::Error) {
      store.pointCount = static_cast<std::int16_t>(first);
      return {Damage::LineUnreadable, lineNumber, read.error, 0};
    }
    auto longitude = packed(line.degrees[0], line.minutes[0], line.thousandths[0]);
    auto latitude = packed(line.degrees[1], line.minutes[1], line.thousandths[1]);
    if (!longitude || !latitude) {
      store.pointCount = static_cast<std::int16_t>(first);
      return {Damage::LineUnreadable, lineNumber, 0, 0};
    }
    store.longitude[points] = *longitude;
    store.latitude[points] = *latitude;
    ++points;
    read = readBoundaryLine(rt, unit, conn, line);
    ++lineNumber;
    if (read.outcome == Outcome::Done && line.label != currentLabel) {
      closeLine();
      if (store.lineCount == kMaxLines) {
        store.pointCount = static_cast<std::int16_t>(first);
        return {Damage::TooManyLines, lineNumber, 0, kMaxLines + 1};
      }
      currentLabel = line.label;
    }
  }
  closeLine();  // the last line, even when it has no points
  store.pointCount = static_cast<std::int16_t>(points);
  return {};
}

FileDamage readBoundaryText(ByteView bytes, BoundaryStore& store, Label* lineLabels) {
  auto rt = memoryRuntime();
  try {
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "LNA", bytes);
    return readBoundaryText(*rt, kMemoryUnit, store, lineLabels);
  } catch (const RunStopped&) {
    return {Damage::LineUnreadable, 0, kErrReadFailed, 0};
  }
}

namespace {

// The points of every line that is not skipped, labelled as the exporter
// labels them or, given lineLabels, with each line's own label.
void writeBoundaryLines(Runtime& rt, std::int16_t unit, const BoundaryStore& store, const Label* lineLabels) {
  TextWrite(rt, unit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  int first = 0;
  for (int k = 0; k < store.lineCount; ++k) {
    int length = store.length[k];
    int owned = length < 0 ? -length : length;
    if (length > 0) {
      for (int j = first; j < first + owned; ++j) {
        SplitAngle lon = splitPackedAngle(store.longitude[j]);
        SplitAngle lat = splitPackedAngle(store.latitude[j]);
        if (lineLabels != nullptr) {
          writeRecord<kBoundaryLineLabelled>(rt, unit, lon.degrees, lon.minutes, lon.thousandths, lat.degrees,
                                             lat.minutes, lat.thousandths, lineLabels[k]);
        } else {
          writeRecord<kBoundaryLineWritten>(rt, unit, lon.degrees, lon.minutes, lon.thousandths, lat.degrees,
                                            lat.minutes, lat.thousandths, kBoundaryLineLabel,
                                            static_cast<std::int32_t>(k + 1));
        }
      }
    }
    first += owned;
  }
}

Bytes boundaryTextBytesWith(const BoundaryStore& store, const Label* lineLabels, int* lostFields) {
  Bytes out;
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
  return boundaryTextBytesWith(store, lineLabels, lostFields);
}
