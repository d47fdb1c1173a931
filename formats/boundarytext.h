// The boundary text file (.LNA): a title line, then one line per boundary
// point, the points of a line standing together under one label.
//
//   title  "  1  24000"
//   point  lon degrees(3) minutes(3) thousandths(6) lat degrees(3) minutes(3)
//          thousandths(6) label(8); written labels are "LINE" and the line number (3)
#pragma once

#include <string_view>
#include <vector>

#include "common/textformat.h"
#include "formats/boundaryfile.h"
#include "formats/datafiles.h"
#include "formats/lines/boundaryline.h"

inline constexpr FormatText kBoundaryTitleWritten = "(A10)";
inline constexpr std::string_view kBoundaryTitleText = "  1  24000";
// A line of a file that keeps each line's own label (an edited .LNA).
inline constexpr FormatText kBoundaryLineLabelled = "(I3,I3,I6,I3,I3,I6,A8)";
inline constexpr FormatText kBoundaryTitleRead = "(A12)";

// Reads the title line and every data line from a unit open on a text file
// into the store, a new line beginning wherever the label changes. An 8001st
// point or a 501st line is damage, readable or not. The version-2 file keeps
// no labels; lineLabels, when given (kMaxLines of them), receives the label
// each line was grouped by. unsure, when given, receives in order the
// points whose values the reading did not find clean on its way (a point
// not named there has minutes and seconds below 60 and lies within 90
// degrees of latitude and 180 of longitude). mixedSigns, when given,
// receives in order the points with an angle whose parts differ in sign
// (" 97 -7 30000"), which the packed angle cannot show.
FileDamage readBoundaryText(Runtime& rt, std::int16_t unit, BoundaryStore& store, Label* lineLabels = nullptr,
                            std::vector<int>* unsure = nullptr, std::vector<int>* mixedSigns = nullptr);
FileDamage readBoundaryText(ByteView bytes, BoundaryStore& store, Label* lineLabels = nullptr,
                            std::vector<int>* unsure = nullptr, std::vector<int>* mixedSigns = nullptr);

// Writes the title line and one line of text per point of every line that is
// not skipped, on a unit opened as a new text file (it is not closed).
void writeBoundaryText(Runtime& rt, std::int16_t unit, const BoundaryStore& store);
Bytes boundaryTextBytes(const BoundaryStore& store, int* lostFields = nullptr);
// The same, each line's points under that line's own label (lineLabels, one
// a line of the store), as an edited file keeps them; a label's trailing
// blanks are not written.
Bytes labelledBoundaryTextBytes(const BoundaryStore& store, const Label* lineLabels, int* lostFields = nullptr);
