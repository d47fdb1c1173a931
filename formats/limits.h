// What the stores of one data set hold; the messages about a file that
// holds more name these same numbers.
#pragma once

inline constexpr int kMaxPoints = 500;           // observed points of a sheet
inline constexpr int kMaxBoundaryPoints = 8000;  // points of a boundary file
inline constexpr int kMaxLines = 500;            // lines of a boundary file
