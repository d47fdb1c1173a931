#include "formats/pointtext.h"

#include "common/textfields.h"
#include "formats/lines/pointline.h"
#include "formats/textbytes.h"

FileDamage readPointHeader(Runtime& rt, std::int16_t unit, PointHeader& header) {
  TextRead line(rt, unit, kPointHeaderRead, HandleErrorAndEnd);
  line.get(header.scale).get(header.units);
  for (DmsAngle& row : header.corners.rows) line.get(row.degrees).get(row.minutes).get(row.seconds);
  StatementResult read = line.end();
  if (read.outcome == Outcome::End) return {Damage::HeaderUnreadable, 1, kErrEndOfFile, 0};
  if (read.outcome == Outcome::Error) return {Damage::HeaderUnreadable, 1, read.error, 0};
  return {};
}

FileDamage readPointLines(Runtime& rt, std::int16_t unit, PointText& text) {
  text.count = 0;
  text.unsure = 0;
  int lineNumber = 1;  // the header line
  // The unit's connection, found once for all its lines.
  Connection* conn = findUnit(rt, unit);
  for (;;) {
    // The usual lines straight from the unit's buffer, one after the other;
    // the unit is left after the last one taken. A 501st line goes the
    // general way, which refuses it.
    int left = 0;
    const unsigned char* at = conn != nullptr ? bufferedLine(*conn, &left) : nullptr;
    if (at != nullptr) {
      int before = text.count;
      lines::TakenPointLines taken = lines::takePointLines(at, left, text);
      lineNumber += text.count - before;
      if (taken.length >= 0) tookBufferedLines(*conn, taken.bytes, taken.length, lines::kPointLineLongest);
    }
    std::int32_t longitude = 0;
    std::int32_t latitude = 0;
    float z = 0;
    Label label;
    // The usual line straight from the unit's buffer, any other through the
    // statement.
    StatementResult read{};
    if (conn == nullptr || !takePlannedLine<kPointLineRead>(*conn, longitude, latitude, z, label)) {
      longitude = latitude = 0;
      z = 0;
      label = blankText<8>();
      read = readRecord<kPointLineRead>(rt, unit, HandleErrorAndEnd, longitude, latitude, z, label);
      if (read.outcome == Outcome::End) return {};
    }
    ++lineNumber;
    // A 501st data line is refused for being there, readable or not.
    if (text.count == kMaxPoints) return {Damage::TooManyPoints, lineNumber, 0, kMaxPoints + 1};
    if (read.outcome == Outcome::Error) return {Damage::LineUnreadable, lineNumber, read.error, 0};
    int i = text.count++;
    text.longitude[i] = longitude;
    text.latitude[i] = latitude;
    text.z[i] = z;
    text.label[i] = label;
    text.unsureAt[text.unsure++] = static_cast<std::int16_t>(i);
  }
}

FileDamage readPointText(ByteView bytes, PointText& text) {
  text.count = 0;
  text.unsure = 0;
  auto rt = memoryRuntime();
  try {
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "PTA", bytes);
    if (FileDamage d = readPointHeader(*rt, kMemoryUnit, text.header)) return d;
    return readPointLines(*rt, kMemoryUnit, text);
  } catch (const RunStopped&) {
    return {Damage::LineUnreadable, 0, kErrReadFailed, 0};
  }
}

namespace {

void writePointHeader(Runtime& rt, std::int16_t unit, const PointHeader& h) {
  TextWrite header(rt, unit, kPointHeaderWritten);
  header.put(h.scale).put(h.units);
  for (const DmsAngle& row : h.corners.rows) header.put(row.degrees).put(row.minutes).put(row.seconds);
  header.end();
}

void writeOtherPointLine(Runtime& rt, std::int16_t unit, const PointText& text, int i) {
  writeRecord<kPointLineWritten>(rt, unit, text.longitude[i], text.latitude[i], text.z[i], text.label[i]);
}

}  // namespace

void writePointText(Runtime& rt, std::int16_t unit, const PointText& text) {
  writePointHeader(rt, unit, text.header);
  // The usual lines straight into the output buffer while it has room for
  // the next one as it stands (where the statement would write it without
  // a flush); any other line through the statement.
  Connection* conn = findUnit(rt, unit);
  for (int i = 0; i < text.count; ++i) {
    if (conn != nullptr && planned::writesLineStart(*conn) &&
        conn->writer.capacity - conn->writer.length >= lines::kPointLineWrittenBytes) {
      char* out = reinterpret_cast<char*>(conn->writer.data + conn->writer.length);
      if (int put = lines::putPointLine(text.longitude[i], text.latitude[i], text.z[i], text.label[i], out); put > 0) {
        putLine(*conn, put);
        continue;
      }
    }
    writeOtherPointLine(rt, unit, text, i);
  }
}

Bytes pointTextBytes(const PointText& text, int* lostFields) {
  // A line and its end never take 64 bytes.
  TextFileBytes file("PTA", 64 * static_cast<std::size_t>((text.count > 0 ? text.count : 0) + 1) + 1);
  Runtime& rt = file.runtime();
  writePointHeader(rt, kMemoryUnit, text.header);
  // The usual lines straight into the file's bytes, any other through the
  // statement.
  for (int i = 0; i < text.count; ++i) {
    if (file.linesMayBePut()) {
      char* out = file.room(lines::kPointLineWrittenBytes);
      if (int put = lines::putPointLine(text.longitude[i], text.latitude[i], text.z[i], text.label[i], out); put > 0) {
        file.put(static_cast<std::size_t>(put));
        continue;
      }
    }
    writeOtherPointLine(rt, kMemoryUnit, text, i);
  }
  return file.finish(lostFields);
}
