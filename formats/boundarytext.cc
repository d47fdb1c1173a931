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

using fields::eightDigits;
using fields::kBytes;
using fields::notBlankOrDigit;

inline std::uint64_t load(const unsigned char* p) { return fields::loadWord(p); }

}  // namespace

namespace {

// The numbers of a usual line: degrees and minutes as one of six digits
// and thousandths as one of six, longitude then latitude.
struct LineDigits {
  std::uint32_t degreesMinutes[2];
  std::uint32_t thousandths[2];
  std::uint64_t label;  // its eight bytes, blanks past the line's end
};

[[gnu::always_inline]] inline int takeDigitsAt(const unsigned char* p, int left, LineDigits& digits) {
  if constexpr (std::endian::native != std::endian::little) {
    return -1;
  } else {
    constexpr int kLongest = kDigitColumns + kLabelColumns;
    if (left < kLongest + kLineEndLength) return -1;
    std::uint64_t w0 = load(p), w1 = load(p + 8), w2 = load(p + 16), w3 = load(p + 24);
    // The line's end: the first byte below 0x20 in the label's columns (the
    // lowest flagged is exact), or right after them.
    std::uint64_t low = (w3 - kBytes(0x20)) & ~w3 & kBytes(0x80);
    int length = kDigitColumns + std::countr_zero(low) / 8;  // 64 / 8 when there is none
    if (p[length] != '\r' || p[length + 1] != '\n') return -1;
    if (notBlankOrDigit(w0, w1, w2) != 0) return -1;
    // Each number in the last six bytes of a word.
    constexpr std::uint64_t kSix = 0x0F0F0F0F0F0F0000u;
    digits.degreesMinutes[0] = eightDigits(w0 << 16, kSix);
    digits.thousandths[0] = eightDigits(load(p + 4), kSix);
    digits.degreesMinutes[1] = eightDigits(load(p + 10), kSix);
    digits.thousandths[1] = eightDigits(w2, kSix);
    // The label's characters before the end, blanks from there on.
    std::uint64_t keep = ((low & (0 - low)) >> 7) - 1;
    digits.label = (w3 & keep) | (kBytes(' ') & ~keep);
    return length;
  }
}

[[gnu::always_inline]] inline int takeLineAt(const unsigned char* p, int left, BoundaryLineFields& fields) {
  LineDigits digits;
  int length = takeDigitsAt(p, left, digits);
  if (length < 0) return -1;
  for (int k = 0; k < 2; ++k) {
    fields.degrees[k] = static_cast<std::int32_t>(digits.degreesMinutes[k] / 1000);
    fields.minutes[k] = static_cast<std::int32_t>(digits.degreesMinutes[k] % 1000);
    fields.thousandths[k] = static_cast<std::int32_t>(digits.thousandths[k]);
  }
  std::memcpy(fields.label.data(), &digits.label, sizeof digits.label);
  return length;
}

// The packed angle of a usual line's numbers (as packAngleThousandths
// forms it), in 64 bits: past 32 bits it is damage.
inline std::int64_t packedOf(std::uint32_t degreesMinutes, std::uint32_t thousandths) {
  // degrees * 10^7 + minutes * 10^5, minutes being degreesMinutes - degrees * 1000.
  std::int64_t degrees = degreesMinutes / 1000;
  return std::int64_t{degreesMinutes} * 100000 - degrees * 90000000 + thousandths;
}

}  // namespace

int takeUsualBoundaryLine(const unsigned char* p, int left, BoundaryLineFields& fields) {
  return takeLineAt(p, left, fields);
}

namespace {

std::optional<PackedAngle> packed(std::int32_t degrees, std::int32_t minutes, std::int32_t thousandths) {
  return packAngleThousandths(static_cast<std::int16_t>(degrees), static_cast<std::int16_t>(minutes), thousandths);
}

// Any other data line, through the statement.
[[gnu::noinline]] StatementResult readOtherBoundaryLine(Runtime& rt, std::int16_t unit, BoundaryLine& line) {
  return readRecord<kBoundaryLineRead>(rt, unit, HandleErrorAndEnd, line.degrees[0], line.minutes[0],
                                       line.thousandths[0], line.degrees[1], line.minutes[1], line.thousandths[1],
                                       line.label);
}

// The store being filled line by line: a new line begins wherever the
// label changes.
struct BoundaryReading {
  BoundaryStore& store;
  Label* lineLabels;
  int points = 0;      // in the lines closed so far and the one being built
  int first = 0;       // the first point of the line being built
  int lineNumber = 1;  // of the text file, the title line 1
  bool started = false;
  Label currentLabel = blankText<8>();

  void closeLine() {
    if (lineLabels != nullptr) lineLabels[store.lineCount] = currentLabel;
    store.length[store.lineCount] = static_cast<std::int16_t>(points - first);
    store.reservedLine[store.lineCount] = 0;
    ++store.lineCount;
    first = points;
  }
  FileDamage damage(Damage what, ErrorNumber error, long count) {
    store.pointCount = static_cast<std::int16_t>(first);
    return {what, lineNumber, error, count};
  }

  // The next data line, read with this outcome.
  [[gnu::always_inline]] FileDamage take(const BoundaryLine& line, Outcome outcome, ErrorNumber error) {
    ++lineNumber;
    if (!started) {
      started = true;
      currentLabel = line.label;
    } else if (outcome == Outcome::Done && line.label != currentLabel) {
      closeLine();
      if (store.lineCount == kMaxLines) return damage(Damage::TooManyLines, 0, kMaxLines + 1);
      currentLabel = line.label;
    }
    // An 8001st data line is refused for being there, readable or not.
    if (points == kMaxBoundaryPoints) return damage(Damage::TooManyPoints, 0, kMaxBoundaryPoints + 1);
    if (outcome == Outcome::Error) return damage(Damage::LineUnreadable, error, 0);
    auto longitude = packed(line.degrees[0], line.minutes[0], line.thousandths[0]);
    auto latitude = packed(line.degrees[1], line.minutes[1], line.thousandths[1]);
    if (!longitude || !latitude) return damage(Damage::LineUnreadable, 0, 0);
    store.longitude[points] = *longitude;
    store.latitude[points] = *latitude;
    ++points;
    return {};
  }
};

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
  BoundaryReading reading{store, lineLabels};
  BoundaryLine line;
  for (;;) {
    // The usual lines straight from the unit's buffer, one after the other,
    // once the first line has set the label; the unit is left after the
    // last one taken. A new label closes the line built so far; a point too
    // many or an angle past 32 bits goes the general way.
    int left = 0;
    const unsigned char* at = conn != nullptr && reading.started ? bufferedLine(*conn, &left) : nullptr;
    if (at != nullptr) {
      const unsigned char* p = at;
      const unsigned char* end = at + left;
      int points = reading.points;
      std::uint64_t current = 0;
      std::memcpy(&current, reading.currentLabel.data(), sizeof current);
      int last = -1;
      int taken = 0;
      FileDamage damage{};
      LineDigits digits;
      for (int length; (length = takeDigitsAt(p, static_cast<int>(end - p), digits)) >= 0;) {
        std::int64_t lon = packedOf(digits.degreesMinutes[0], digits.thousandths[0]);
        std::int64_t lat = packedOf(digits.degreesMinutes[1], digits.thousandths[1]);
        if (digits.label != current && points != kMaxBoundaryPoints) {
          // A new line begins: the one built so far is closed.
          reading.points = points;
          reading.closeLine();
          if (store.lineCount == kMaxLines) {
            reading.lineNumber += taken + 1;
            taken = 0;
            damage = reading.damage(Damage::TooManyLines, 0, kMaxLines + 1);
          }
          std::memcpy(reading.currentLabel.data(), &digits.label, sizeof digits.label);
          current = digits.label;
        }
        if (!damage && (points == kMaxBoundaryPoints || lon > INT32_MAX || lat > INT32_MAX)) {
          // Damage, and the lines before it kept, the general way.
          reading.points = points;
          reading.lineNumber += taken;
          taken = 0;
          takeLineAt(p, static_cast<int>(end - p), line);
          damage = reading.take(line, Outcome::Done, 0);
          points = reading.points;
          std::memcpy(&current, reading.currentLabel.data(), sizeof current);
        } else if (!damage) {
          store.longitude[points] = static_cast<PackedAngle>(lon);
          store.latitude[points] = static_cast<PackedAngle>(lat);
          ++points;
          ++taken;
        }
        p += length + kLineEndLength;
        last = length;
        if (damage) break;
      }
      reading.points = points;
      reading.lineNumber += taken;
      if (last >= 0) tookBufferedLines(*conn, static_cast<int>(p - at), last, kDigitColumns + kLabelColumns);
      if (damage) return damage;
    }
    // Any other line through the statement.
    StatementResult read = readOtherBoundaryLine(rt, unit, line);
    if (read.outcome == Outcome::End) break;
    if (FileDamage damage = reading.take(line, read.outcome, read.error)) return damage;
  }
  reading.closeLine();  // the last line, even when it has no points
  store.pointCount = static_cast<std::int16_t>(reading.points);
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

// The layout putUsualBoundaryLine is compiled for.
constexpr const FormatPlan& kWrittenPlan = kBoundaryLineWritten.format().plan;
static_assert(kWrittenPlan.items == 8 && kWrittenPlan.item[0].column == 0 && kWrittenPlan.item[1].column == 3 &&
              kWrittenPlan.item[2].column == 6 && kWrittenPlan.item[3].column == 12 &&
              kWrittenPlan.item[4].column == 15 && kWrittenPlan.item[5].column == 18 &&
              kWrittenPlan.item[6].column == 24 && kWrittenPlan.item[7].column == 28 &&
              kWrittenPlan.item[7].width == 3 && kWrittenPlan.quietEnd[7]);
constexpr int kWrittenColumns = 31;
constexpr int kWrittenRoom = 36;  // the line, its end and the spare bytes of the last 4-byte copy

// Three columns of 0 to 999 (blanks in front), and a fourth byte after them
// that the next field overwrites.
inline void putThree(char* at, std::uint32_t v) { std::memcpy(at, fields::kThreeDigits.blanked[v], 4); }
// Six columns of 0 to 999999.
inline void putSix(char* at, std::uint32_t v) {
  std::uint32_t high = v / 1000;
  if (high == 0) {
    std::memcpy(at, "   ", 3);
    std::memcpy(at + 3, fields::kThreeDigits.blanked[v], 4);
  } else {
    putThree(at, high);
    std::memcpy(at + 3, fields::kThreeDigits.zeroed[v - high * 1000], 4);
  }
}

}  // namespace

namespace {

[[gnu::always_inline]] inline int putLineAt(const SplitAngle& longitude, const SplitAngle& latitude,
                                            std::int32_t lineNumber, char* out) {
  auto three = [](std::int32_t v) { return static_cast<std::uint32_t>(v) < 1000u; };
  auto six = [](std::int32_t v) { return static_cast<std::uint32_t>(v) < 1000000u; };
  if (!three(longitude.degrees) || !three(longitude.minutes) || !six(longitude.thousandths) ||
      !three(latitude.degrees) || !three(latitude.minutes) || !six(latitude.thousandths) || !three(lineNumber)) {
    return -1;
  }
  // Left to right, each copy's fourth byte overwritten by the next field.
  putThree(out, static_cast<std::uint32_t>(longitude.degrees));
  putThree(out + 3, static_cast<std::uint32_t>(longitude.minutes));
  putSix(out + 6, static_cast<std::uint32_t>(longitude.thousandths));
  putThree(out + 12, static_cast<std::uint32_t>(latitude.degrees));
  putThree(out + 15, static_cast<std::uint32_t>(latitude.minutes));
  putSix(out + 18, static_cast<std::uint32_t>(latitude.thousandths));
  std::memcpy(out + 24, kBoundaryLineLabel.data(), 4);
  putThree(out + 28, static_cast<std::uint32_t>(lineNumber));
  std::memcpy(out + kWrittenColumns, kLineEnd, kLineEndLength);
  return kWrittenColumns + kLineEndLength;
}

}  // namespace

int putUsualBoundaryLine(const SplitAngle& longitude, const SplitAngle& latitude, std::int32_t lineNumber, char* out) {
  return putLineAt(longitude, latitude, lineNumber, out);
}

namespace {

// The points of every line that is not skipped, labelled as the exporter
// labels them or, given lineLabels, with each line's own label.
void writeBoundaryLines(Runtime& rt, std::int16_t unit, const BoundaryStore& store, const Label* lineLabels) {
  TextWrite(rt, unit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  // The unit's connection, found once for all its lines.
  Connection* conn = lineLabels == nullptr ? findUnit(rt, unit) : nullptr;
  constexpr int kLine = kWrittenColumns + kLineEndLength;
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
    char* out = conn != nullptr ? lineRoom(*conn, owned * kLine + (kWrittenRoom - kLine)) : nullptr;
    if (out != nullptr) {
      char* start = out;
      for (; j < first; ++j, out += kLine) {
        if (putLineAt(splitPackedAngle(store.longitude[j]), splitPackedAngle(store.latitude[j]), lineNumber, out) < 0) {
          break;
        }
      }
      putLine(*conn, static_cast<int>(out - start));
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
  return boundaryTextBytesWith(store, lineLabels, lostFields);
}
