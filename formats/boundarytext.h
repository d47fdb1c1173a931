// The boundary text file (.LNA): a title line, then one line per boundary
// point, the points of a line standing together under one label.
//
//   title  "  1  24000"
//   point  lon degrees(3) minutes(3) thousandths(6) lat degrees(3) minutes(3)
//          thousandths(6) label(8); written labels are "LINE" and the line number (3)
#pragma once

#include <string_view>

inline constexpr std::string_view kBoundaryTitleWritten = "(A10)";
inline constexpr std::string_view kBoundaryTitleText = "  1  24000";
inline constexpr std::string_view kBoundaryLineWritten = "(I3,I3,I6,I3,I3,I6,A4,I3)";
inline constexpr std::string_view kBoundaryLineLabel = "LINE";
inline constexpr std::string_view kBoundaryTitleRead = "(A12)";
inline constexpr std::string_view kBoundaryLineRead = "(2I3,I6,2I3,I6,A8)";
