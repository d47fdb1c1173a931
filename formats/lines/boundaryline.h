// The data line of the boundary text file, read and written by code
// compiled for its layout: the fast path beside the statement, which takes
// every line this code leaves ("not mine").
//
//   lon degrees(3) minutes(3) thousandths(6) lat degrees(3) minutes(3)
//   thousandths(6) label(8); written labels are "LINE" and the line number (3)
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/fastfields.h"
#include "common/statement.h"
#include "common/textformat.h"
#include "common/textlines.h"
#include "formats/boundaryfile.h"
#include "formats/datafiles.h"
#include "geometry/angles.h"

inline constexpr FormatText kBoundaryLineWritten = "(I3,I3,I6,I3,I3,I6,A4,I3)";
inline constexpr std::string_view kBoundaryLineLabel = "LINE";
inline constexpr FormatText kBoundaryLineRead = "(2I3,I6,2I3,I6,A8)";

namespace lines {

// The reader's code is compiled for the vector instructions of x86-64;
// without them every line is the statement's.
#if defined(__SSE2__) && defined(__x86_64__)
inline constexpr bool kBoundaryLinesCompiled = true;
#else
inline constexpr bool kBoundaryLinesCompiled = false;
#endif

// The longest boundary line, without its line end.
inline constexpr int kBoundaryLineLongest = 32;
// A written boundary line with its line end, and the room putting one
// needs (its last 4-byte copy spills over).
inline constexpr int kBoundaryLineWrittenBytes = 33;
inline constexpr int kBoundaryLineWrittenRoom = 36;

// The fields of one data line.
struct BoundaryLineFields {
  std::int32_t degrees[2] = {};
  std::int32_t minutes[2] = {};
  std::int32_t thousandths[2] = {};
  Label label = blankText<8>();
};

// The usual data line at p (left bytes there), taken as the format takes it:
// 24 columns of blanks and digits whose minutes are below 60 and
// thousandths below 60000, then a label of 0 to 8 characters up to CR LF.
// Returns the bytes it took, line end included, or 0 for any other line
// (the statement's to read).
int takeBoundaryLine(const unsigned char* p, int left, BoundaryLineFields& fields);

struct UsualLine;

// The store being filled line by line: a new line begins wherever the
// label changes. The usual lines come straight from the bytes
// (takeBufferedLines), any other from the statement (take).
struct BoundaryLineReading {
  BoundaryStore& store;
  Label* lineLabels;
  std::vector<int>* unsure;
  std::vector<int>* mixedSigns;
  int points = 0;      // in the lines closed so far and the one being built
  int first = 0;       // the first point of the line being built
  int lineNumber = 1;  // of the text file, the title line 1
  bool started = false;
  Label currentLabel = blankText<8>();

  // Closes the line being built (inline: called at each change of label).
  void closeLine() {
    if (lineLabels != nullptr) lineLabels[store.lineCount] = currentLabel;
    store.length[store.lineCount] = static_cast<std::int16_t>(points - first);
    store.reservedLine[store.lineCount] = 0;
    ++store.lineCount;
    first = points;
  }
  FileDamage damage(Damage what, ErrorNumber error, long count);

  // The next data line, read with this outcome; clean: its values are
  // known to be clean.
  FileDamage take(const Label& label, std::optional<PackedAngle> longitude, std::optional<PackedAngle> latitude,
                  Outcome outcome, ErrorNumber error, bool clean, bool mixed = false);
  FileDamage take(const BoundaryLineFields& line, Outcome outcome, ErrorNumber error);
  FileDamage take(const UsualLine& line);

  void takeLinesLike(UsualLine like, const unsigned char*& p, const unsigned char* stop, int& last);
  FileDamage takeUsualLines(const unsigned char*& p, const unsigned char* stop, int& last);

  // The usual lines buffered at `at` (left bytes there), the last few from
  // a copy with room after them; bytes: how many were taken, last: the
  // length of the last one without its line end (left as it is when none).
  FileDamage takeBufferedLines(const unsigned char* at, int left, int& bytes, int& last);
};

}  // namespace lines

// The writer, compiled into its callers' loops.
namespace lines::boundarywrite {

// The layout putBoundaryLines is compiled for.
inline constexpr const FormatPlan& kWrittenPlan = kBoundaryLineWritten.format().plan;
static_assert(kWrittenPlan.items == 8 && kWrittenPlan.item[0].column == 0 && kWrittenPlan.item[1].column == 3 &&
              kWrittenPlan.item[2].column == 6 && kWrittenPlan.item[3].column == 12 &&
              kWrittenPlan.item[4].column == 15 && kWrittenPlan.item[5].column == 18 &&
              kWrittenPlan.item[6].column == 24 && kWrittenPlan.item[7].column == 28 &&
              kWrittenPlan.item[7].width == 3 && kWrittenPlan.quietEnd[7]);
constexpr int kWrittenColumns = 31;
static_assert(kWrittenColumns + kLineEndLength == kBoundaryLineWrittenBytes);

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

// No degrees and minutes: before the first line.
inline constexpr std::uint32_t kNoLineBefore = ~std::uint32_t{0};

// The columns of one angle at `at`, for an angle whose parts need no carry
// (non-negative, minutes and seconds below 60: splitPackedAngle's parts are
// then its digits); its degrees and minutes copied from the line before
// (at - kBoundaryLineWrittenBytes) where they are the same, `before`
// (degrees * 100 + minutes, or kNoLineBefore), which becomes this angle's.
// False for any other angle, with the columns left as they may be.
[[gnu::always_inline]] inline bool putAngleAt(std::uint32_t& before, PackedAngle angle, char* at) {
  if (angle < 0) return false;
  const auto m = static_cast<std::uint32_t>(angle);
  const std::uint32_t high = m / 100000u;  // degrees * 100 + minutes
  const std::uint32_t thousandths = m - high * 100000u;
  if (thousandths >= 60000u) return false;
  if (high == before) {
    std::memcpy(at, at - kBoundaryLineWrittenBytes, 6);
  } else {
    const std::uint32_t degrees = high / 100u;  // at most 214
    const std::uint32_t minutes = high - degrees * 100u;
    if (minutes >= 60u) return false;
    putThree(at, degrees);
    putThree(at + 3, minutes);
    before = high;
  }
  putSix(at + 6, thousandths);
  return true;
}

}  // namespace lines::boundarywrite

namespace lines {

// The points [0, count) of one boundary line as the written format puts
// them, line number lineNumber, one after the other from out (room for
// count lines and kBoundaryLineWrittenRoom - kBoundaryLineWrittenBytes
// bytes more), up to the first that is not usual: the bytes put. A usual
// point has angles of 0 and up whose minutes and seconds are below 60;
// the line number is at most 999. Left to right, each copy's spill past
// its columns overwritten by the next field; after the first line, the
// label, number and line end are the line before's.
inline int putBoundaryLines(const PackedAngle* longitude, const PackedAngle* latitude, int count,
                            std::int32_t lineNumber, char* out) {
  if (static_cast<std::uint32_t>(lineNumber) >= 1000u) return 0;
  char* start = out;
  std::uint32_t lonBefore = boundarywrite::kNoLineBefore;
  std::uint32_t latBefore = boundarywrite::kNoLineBefore;
  for (int j = 0; j < count; ++j, out += kBoundaryLineWrittenBytes) {
    if (!boundarywrite::putAngleAt(lonBefore, longitude[j], out) ||
        !boundarywrite::putAngleAt(latBefore, latitude[j], out + 12))
      break;
    if (j == 0) {
      std::memcpy(out + 24, kBoundaryLineLabel.data(), 4);
      boundarywrite::putThree(out + 28, static_cast<std::uint32_t>(lineNumber));
      std::memcpy(out + boundarywrite::kWrittenColumns, kLineEnd, kLineEndLength);
    } else {
      std::memcpy(out + 24, out + 24 - kBoundaryLineWrittenBytes, kBoundaryLineWrittenBytes - 24);
    }
  }
  return static_cast<int>(out - start);
}

}  // namespace lines
