#include "formats/boundarytext.h"

#include "common/textfields.h"

namespace {

struct BoundaryLine {
  std::int16_t degrees[2] = {};
  std::int16_t minutes[2] = {};
  std::int32_t thousandths[2] = {};
  Label label = blankText<8>();
};

StatementResult readBoundaryLine(Runtime& rt, std::int16_t unit, BoundaryLine& line) {
  return readRecord<kBoundaryLineRead>(rt, unit, HandleErrorAndEnd, line.degrees[0], line.minutes[0],
                                       line.thousandths[0], line.degrees[1], line.minutes[1], line.thousandths[1],
                                       line.label);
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
  std::int16_t current = 0;  // points of the line being built
  int lineNumber = 2;
  BoundaryLine line;
  StatementResult read = readBoundaryLine(rt, unit, line);
  Label currentLabel = line.label;
  auto closeLine = [&] {
    if (lineLabels != nullptr) lineLabels[store.lineCount] = currentLabel;
    store.length[store.lineCount] = current;
    store.reservedLine[store.lineCount] = 0;
    ++store.lineCount;
    store.pointCount = static_cast<std::int16_t>(store.pointCount + current);
    current = 0;
  };
  while (read.outcome != Outcome::End) {
    // An 8001st data line is refused for being there, readable or not.
    if (store.pointCount + current == kMaxBoundaryPoints) {
      return {Damage::TooManyPoints, lineNumber, 0, kMaxBoundaryPoints + 1};
    }
    if (read.outcome == Outcome::Error) return {Damage::LineUnreadable, lineNumber, read.error, 0};
    auto longitude = packAngleThousandths(line.degrees[0], line.minutes[0], line.thousandths[0]);
    auto latitude = packAngleThousandths(line.degrees[1], line.minutes[1], line.thousandths[1]);
    if (!longitude || !latitude) return {Damage::LineUnreadable, lineNumber, 0, 0};
    int i = store.pointCount + current;
    store.longitude[i] = *longitude;
    store.latitude[i] = *latitude;
    ++current;
    read = readBoundaryLine(rt, unit, line);
    ++lineNumber;
    if (read.outcome == Outcome::Done && line.label != currentLabel) {
      closeLine();
      if (store.lineCount == kMaxLines) return {Damage::TooManyLines, lineNumber, 0, kMaxLines + 1};
      currentLabel = line.label;
    }
  }
  closeLine();  // the last line, even when it has no points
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

void writeBoundaryText(Runtime& rt, std::int16_t unit, const BoundaryStore& store) {
  TextWrite(rt, unit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  int first = 0;
  for (int k = 0; k < store.lineCount; ++k) {
    int length = store.length[k];
    int owned = length < 0 ? -length : length;
    if (length > 0) {
      for (int j = first; j < first + owned; ++j) {
        SplitAngle lon = splitPackedAngle(store.longitude[j]);
        SplitAngle lat = splitPackedAngle(store.latitude[j]);
        writeRecord<kBoundaryLineWritten>(rt, unit, lon.degrees, lon.minutes, lon.thousandths, lat.degrees, lat.minutes,
                                          lat.thousandths, kBoundaryLineLabel, static_cast<std::int32_t>(k + 1));
      }
    }
    first += owned;
  }
}

Bytes boundaryTextBytes(const BoundaryStore& store, int* lostFields) {
  Bytes out;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", out);
  writeBoundaryText(*rt, kMemoryUnit, store);
  if (lostFields != nullptr) *lostFields = overflowFieldCount(*rt, kMemoryUnit);
  closeUnit(*rt, kMemoryUnit);
  return out;
}
