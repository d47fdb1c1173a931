// The data line of the boundary text file, read and written by code
// compiled for its layout: the fast path beside the statement, which takes
// every line this code leaves ("not mine").
//
//   lon degrees(3) minutes(3) thousandths(6) lat degrees(3) minutes(3)
//   thousandths(6) label(8); written labels are "LINE" and the line number (3)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/statement.h"
#include "common/textformat.h"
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

// The usual data line as the written format puts it: every field
// non-negative and within its columns, the line number at most 999. Puts
// the line and its CR LF at out (room for kBoundaryLineWrittenRoom bytes)
// and returns the bytes put, or 0 for any other line (the statement's to
// write).
int putBoundaryLine(const SplitAngle& longitude, const SplitAngle& latitude, std::int32_t lineNumber, char* out);
// The points [0, count) of one boundary line, one after the other from out
// (room for count lines and the spill of the last), up to the first that is
// not usual: the bytes put.
int putBoundaryLines(const PackedAngle* longitude, const PackedAngle* latitude, int count, std::int32_t lineNumber,
                     char* out);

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

  void closeLine();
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
