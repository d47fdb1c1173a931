// One data line read or written by the interpreted format statement, and a
// whole boundary or point text file read line by line through it: the
// reference the compiled line readers and writers are held to.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "common/textfields.h"
#include "formats/boundarytext.h"
#include "formats/datafiles.h"
#include "formats/pointtext.h"
#include "geometry/angles.h"
#include "tests/support/memoryruntime.h"

// The next line of the unit as `format` reads a boundary line: degrees,
// minutes, thousandths twice, the label.
inline StatementResult readBoundaryLineFields(Runtime& rt, const FormatText& format,
                                              lines::BoundaryLineFields& fields) {
  std::int16_t s[4] = {};
  std::int32_t l[2] = {};
  StatementResult read = TextRead(rt, kMemoryUnit, format, HandleErrorAndEnd)
                             .get(s[0])
                             .get(s[1])
                             .get(l[0])
                             .get(s[2])
                             .get(s[3])
                             .get(l[1])
                             .get(fields.label)
                             .end();
  fields.degrees[0] = s[0];
  fields.minutes[0] = s[1];
  fields.thousandths[0] = l[0];
  fields.degrees[1] = s[2];
  fields.minutes[1] = s[3];
  fields.thousandths[1] = l[1];
  return read;
}

// The fields of a boundary line as `format` reads `line`; false when the
// statement does not finish.
inline bool statementBoundaryLine(std::span<const unsigned char> line, const FormatText& format,
                                  lines::BoundaryLineFields& fields) {
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "LNA", line);
  return readBoundaryLineFields(*rt, format, fields).done();
}

// A whole boundary text file as the statement reads it line by line with
// `format` (its data lines), each line's points under its label as the
// dialogue groups them: a new line wherever the label changes; an 8001st
// point or a 501st line is damage, readable or not; after damage, the lines
// closed before it.
inline FileDamage statementBoundaryText(std::span<const unsigned char> bytes, const FormatText& format,
                                        BoundaryStore& store, Label* lineLabels) {
  store.lineCount = 0;
  store.pointCount = 0;
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "LNA", bytes);
  std::array<char, 12> title;
  StatementResult read = TextRead(*rt, kMemoryUnit, kBoundaryTitleRead, HandleErrorAndEnd).get(title).end();
  if (!read.done()) return {Damage::HeaderUnreadable, 1, read.outcome == Outcome::End ? kErrEndOfFile : read.error, 0};
  int points = 0, first = 0, lineNumber = 1;
  Label label = blankText<8>();
  auto closeLine = [&] {
    lineLabels[store.lineCount] = label;
    store.length[store.lineCount++] = static_cast<std::int16_t>(points - first);
    first = points;
  };
  auto damage = [&](Damage what, ErrorNumber error, long count) {
    store.pointCount = static_cast<std::int16_t>(first);
    return FileDamage{what, lineNumber, error, count};
  };
  for (;;) {
    lines::BoundaryLineFields fields{};
    read = readBoundaryLineFields(*rt, format, fields);
    const Label& read8 = fields.label;
    if (read.outcome == Outcome::End) break;
    ++lineNumber;
    if (lineNumber == kFirstDataLine) {
      label = read8;
    } else if (read.done() && read8 != label) {
      closeLine();
      if (store.lineCount == kMaxLines) return damage(Damage::TooManyLines, 0, kMaxLines + 1);
      label = read8;
    }
    if (points == kMaxBoundaryPoints) return damage(Damage::TooManyPoints, 0, kMaxBoundaryPoints + 1);
    if (!read.done()) return damage(Damage::LineUnreadable, read.error, 0);
    // Read as 16-bit integers, so the narrowing is exact.
    auto lon = packAngleThousandths(static_cast<std::int16_t>(fields.degrees[0]),
                                    static_cast<std::int16_t>(fields.minutes[0]), fields.thousandths[0]);
    auto lat = packAngleThousandths(static_cast<std::int16_t>(fields.degrees[1]),
                                    static_cast<std::int16_t>(fields.minutes[1]), fields.thousandths[1]);
    if (!lon || !lat) return damage(Damage::LineUnreadable, 0, 0);
    store.longitude[points] = *lon;
    store.latitude[points++] = *lat;
  }
  closeLine();
  store.pointCount = static_cast<std::int16_t>(points);
  return {};
}

// Whether two readings of a file agree: the damage, the counts, and the
// lines, points and labels read.
inline bool sameBoundaryReading(const FileDamage& da, const BoundaryStore& a, const Label* labelsA,
                                const FileDamage& db, const BoundaryStore& b, const Label* labelsB) {
  if (da.damage != db.damage || da.where != db.where || da.error != db.error || da.count != db.count) return false;
  if (a.pointCount != b.pointCount || a.lineCount != b.lineCount) return false;
  for (int k = 0; k < a.lineCount; ++k) {
    if (a.length[k] != b.length[k] || labelsA[k] != labelsB[k]) return false;
  }
  for (int i = 0; i < a.pointCount; ++i) {
    if (a.longitude[i] != b.longitude[i] || a.latitude[i] != b.latitude[i]) return false;
  }
  return true;
}

inline bool sameBoundaryFields(const lines::BoundaryLineFields& a, const lines::BoundaryLineFields& b) {
  for (int i = 0; i < 2; ++i) {
    if (a.degrees[i] != b.degrees[i] || a.minutes[i] != b.minutes[i] || a.thousandths[i] != b.thousandths[i])
      return false;
  }
  return a.label == b.label;
}

// A boundary line of two split angles and the line's number, as `format`
// writes it on the unit.
inline void statementBoundaryLineOut(Runtime& rt, std::int16_t unit, const FormatText& format, const SplitAngle& lon,
                                     const SplitAngle& lat, std::int32_t lineNumber) {
  TextWrite(rt, unit, format)
      .put(lon.degrees)
      .put(lon.minutes)
      .put(lon.thousandths)
      .put(lat.degrees)
      .put(lat.minutes)
      .put(lat.thousandths)
      .put(kBoundaryLineLabel)
      .put(lineNumber)
      .end();
}

// A point line of its four values, as `format` writes it on the unit.
inline void statementPointLineOut(Runtime& rt, std::int16_t unit, const FormatText& format, std::int32_t longitude,
                                  std::int32_t latitude, float z, const Label& label) {
  TextWrite(rt, unit, format).put(longitude).put(latitude).put(z).put(label).end();
}

// The bytes of one point line as `format` writes it, and (lost) how many of
// its fields could not hold their values and were written as asterisks.
inline Bytes statementPointLine(const FormatText& format, std::int32_t longitude, std::int32_t latitude, float z,
                                const Label& label, int& lost) {
  Bytes out;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "PTA", out);
  statementPointLineOut(*rt, kMemoryUnit, format, longitude, latitude, z, label);
  lost = overflowFieldCount(*rt, kMemoryUnit);
  hostFlush(findUnit(*rt, kMemoryUnit)->writer);
  Bytes line = out;  // taken while the unit is open: nothing its closing adds
  return line;
}

// A whole point text file as the statements read it, the header with
// `header` and each data line with `line`: a 501st line is damage, readable
// or not; after damage, the lines before it.
inline FileDamage statementPointText(std::span<const unsigned char> bytes, const FormatText& header,
                                     const FormatText& line, PointText& text) {
  text.count = 0;
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "PTA", bytes);
  PointHeader& h = text.header;
  TextRead first(*rt, kMemoryUnit, header, HandleErrorAndEnd);
  first.get(h.scale).get(h.units);
  for (DmsAngle& row : h.corners.rows) first.get(row.degrees).get(row.minutes).get(row.seconds);
  StatementResult read = first.end();
  if (!read.done()) return {Damage::HeaderUnreadable, 1, read.outcome == Outcome::End ? kErrEndOfFile : read.error, 0};
  for (int lineNumber = 2;; ++lineNumber) {
    std::int32_t longitude = 0, latitude = 0;
    float z = 0;
    Label label = blankText<8>();
    read = TextRead(*rt, kMemoryUnit, line, HandleErrorAndEnd).get(longitude).get(latitude).get(z).get(label).end();
    if (read.outcome == Outcome::End) return {};
    if (text.count == kMaxPoints) return {Damage::TooManyPoints, lineNumber, 0, kMaxPoints + 1};
    if (!read.done()) return {Damage::LineUnreadable, lineNumber, read.error, 0};
    int i = text.count++;
    text.longitude[i] = longitude;
    text.latitude[i] = latitude;
    text.z[i] = z;
    text.label[i] = label;
  }
}

// Whether two readings of a point file agree: the damage, the header (when
// it was read) and every point, Z to the bit.
inline bool samePointReading(const FileDamage& da, const PointText& a, const FileDamage& db, const PointText& b) {
  if (da.damage != db.damage || da.where != db.where || da.error != db.error || da.count != db.count) return false;
  if (a.count != b.count) return false;
  if (da.damage != Damage::HeaderUnreadable) {
    if (a.header.scale != b.header.scale || a.header.units != b.header.units) return false;
    for (int r = 0; r < 4; ++r) {
      const DmsAngle &x = a.header.corners.rows[r], &y = b.header.corners.rows[r];
      if (x.degrees != y.degrees || x.minutes != y.minutes || x.seconds != y.seconds) return false;
    }
  }
  for (int i = 0; i < a.count; ++i) {
    if (a.longitude[i] != b.longitude[i] || a.latitude[i] != b.latitude[i] ||
        std::bit_cast<std::uint32_t>(a.z[i]) != std::bit_cast<std::uint32_t>(b.z[i]) || a.label[i] != b.label[i]) {
      return false;
    }
  }
  return true;
}
