// One data line read or written by the interpreted format statement: the
// reference the compiled line readers and writers are held to.
#pragma once

#include <cstdint>
#include <span>

#include "common/textfields.h"
#include "formats/boundarytext.h"
#include "formats/datafiles.h"
#include "geometry/angles.h"

// The fields of a boundary line (degrees, minutes, thousandths twice, the
// label) as `format` reads `line`; false when the statement does not finish.
inline bool statementBoundaryLine(std::span<const unsigned char> line, const FormatText& format,
                                  BoundaryLineFields& fields) {
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "LNA", line);
  std::int16_t s[4] = {};
  std::int32_t l[2] = {};
  StatementResult read = TextRead(*rt, kMemoryUnit, format, HandleErrorAndEnd)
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
  return read.done();
}

inline bool sameBoundaryFields(const BoundaryLineFields& a, const BoundaryLineFields& b) {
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
