#include "formats/pointtext.h"

#include "common/textfields.h"
#include "formats/lines/pointline.h"
#include "formats/textbytes.h"

namespace {

// Line 1, from either kind of lines.
template <typename Lines>
FileDamage readHeaderFrom(Lines& in, PointHeader& header) {
  CornerSet& c = header.corners;
  StatementResult read = in.template read<kPointHeaderRead>(
      header.scale, header.units, c.rows[0].degrees, c.rows[0].minutes, c.rows[0].seconds, c.rows[1].degrees,
      c.rows[1].minutes, c.rows[1].seconds, c.rows[2].degrees, c.rows[2].minutes, c.rows[2].seconds, c.rows[3].degrees,
      c.rows[3].minutes, c.rows[3].seconds);
  if (read.outcome == Outcome::End) return {Damage::HeaderUnreadable, kHeaderLine, kErrEndOfFile, 0};
  if (read.outcome == Outcome::Error) return {Damage::HeaderUnreadable, kHeaderLine, read.error, 0};
  return {};
}

// The data lines after it: the usual ones by the reader compiled for the
// layout, one run after the other; any other (and a 501st, which is
// refused for being there) through the statement.
template <typename Lines>
FileDamage readLinesFrom(Lines& in, PointText& text) {
  text.count = 0;
  text.unsure = 0;
  int lineNumber = kHeaderLine;
  for (;;) {
    int left = 0;
    if (const unsigned char* at = in.offer(&left); at != nullptr) {
      int before = text.count;
      lines::TakenPointLines taken = lines::takePointLines(at, left, text);
      lineNumber += text.count - before;
      if (taken.length >= 0) in.took(taken.bytes, taken.length, lines::kPointLineLongest);
    }
    lines::PointLineFields line;
    StatementResult read = in.template read<kPointLineRead>(line.longitude, line.latitude, line.z, line.label);
    if (read.outcome == Outcome::End) return {};
    ++lineNumber;
    if (text.count == kMaxPoints) return {Damage::TooManyPoints, lineNumber, 0, kMaxPoints + 1};
    if (read.outcome == Outcome::Error) return {Damage::LineUnreadable, lineNumber, read.error, 0};
    int i = text.count++;
    text.longitude[i] = line.longitude;
    text.latitude[i] = line.latitude;
    text.z[i] = line.z;
    text.label[i] = line.label;
    text.unsureAt[text.unsure++] = static_cast<std::int16_t>(i);
  }
}

}  // namespace

FileDamage readPointHeader(Runtime& rt, std::int16_t unit, PointHeader& header) {
  UnitTextLines in(rt, unit);
  return readHeaderFrom(in, header);
}

FileDamage readPointLines(Runtime& rt, std::int16_t unit, PointText& text) {
  UnitTextLines in(rt, unit);
  return readLinesFrom(in, text);
}

FileDamage readPointText(ByteView bytes, PointText& text) {
  text.count = 0;
  text.unsure = 0;
  ByteTextLines in(bytes);
  if (FileDamage d = readHeaderFrom(in, text.header)) return d;
  return readLinesFrom(in, text);
}

namespace {

// The header line's items, in their order, to write (a writeRecord of
// kPointHeaderWritten).
template <typename Write>
void withHeaderItems(const PointHeader& h, Write write) {
  const auto& r = h.corners.rows;
  write(h.scale, h.units, r[0].degrees, r[0].minutes, r[0].seconds, r[1].degrees, r[1].minutes, r[1].seconds,
        r[2].degrees, r[2].minutes, r[2].seconds, r[3].degrees, r[3].minutes, r[3].seconds);
}

void writePointHeader(Runtime& rt, std::int16_t unit, const PointHeader& h) {
  withHeaderItems(h, [&](const auto&... items) { writeRecord<kPointHeaderWritten>(rt, unit, items...); });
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
  TextFileBytes file(64 * static_cast<std::size_t>((text.count > 0 ? text.count : 0) + 1) + 1);
  withHeaderItems(text.header, [&](const auto&... items) { file.write<kPointHeaderWritten>(items...); });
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
    file.write<kPointLineWritten>(text.longitude[i], text.latitude[i], text.z[i], text.label[i]);
  }
  return file.finish(lostFields);
}
