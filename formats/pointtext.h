// The observed point text file (.PTA): one header line with the sheet's
// scale, units of Z and corner set, then one line per point.
//
//   header  "  1" scale(7) units(4) 6 blanks, then 4 x degrees(5) minutes(2) seconds(2)
//   point   longitude(10) latitude(10) blank Z(10, 4 decimals) blank label(8)
//
// The written and read formats cover the same columns; the exporter writes
// with the first pair, the importer reads with the second.
#pragma once

#include <string_view>

#include "common/textformat.h"

inline constexpr Format kPointHeaderWritten = compileFormat("('  1',I7,A4,6X,4(I5,2I2))");
inline constexpr Format kPointLineWritten = compileFormat("(2I10,1X,F10.4,1X,A8)");
inline constexpr Format kPointHeaderRead = compileFormat("(3X,I7,A4,6X,4(I5,I2,I2))");
inline constexpr Format kPointLineRead = compileFormat("(2I10,1X,F10.0,1X,A8)");
