// Inputs of the benchmarks: text files as large as the stores allow, made the
// same way for the micro-benchmarks, the whole-process timings and the
// instruction counts.
//
// The point sheet spans 30 00 00 to 30 30 00 of latitude and 97 00 00 to
// 97 30 00 of longitude (positive west); its central meridian is 97.25
// degrees. Points lie on a 25 x 20 grid across the sheet with a different
// thousandths part each; boundary points wander across the same sheet.
//
// The values look like a survey's, not like what suits the code: every Z
// has four decimals and most have eight significant digits ("3343.2688",
// "-216.8440"), spread over the whole range of the field, either sign;
// labels have every length from 1 to 8 and the lines end after them, so the
// data lines have mixed lengths; the boundary lines hold from 2 to 30
// points.
#pragma once

#include <string>

inline constexpr int kSheetPoints = 500;
inline constexpr int kSheetBoundaryPoints = 8000;
inline constexpr int kSheetBoundaryLines = 500;
inline constexpr double kSheetCentralMeridianDegrees = 97.25;

// One data line of the observed point text file (.PTA), without its line end.
struct PointLine {
  int longitude;  // packed DDDMMSSttt
  int latitude;
  double z;             // four decimals: zTenThousandths / 10000
  int zTenThousandths;  // the Z field's digits, -99999999 to 99999999
  char label[16];       // 1 to 8 characters
};
PointLine sheetPoint(int i);

// The whole observed point text file: header line and n data lines, CR LF.
std::string pointSheetText(int points);
// The boundary text file: title line and `points` data lines cut into
// `lines` lines of 2 to 30 points (mixed lengths, `points` in all), each
// with a label of its own of 1 to 8 characters, CR LF.
std::string boundaryText(int points, int lines);
// The positions of the point sheet for cs2cs: "longitude latitude" per line
// in decimal degrees, longitude negated (cs2cs counts east positive).
std::string geographicText(int points);

// The answer files of the four runs of a round trip. Each run converts one
// file and leaves the other phase at once; the exports write OUTP.PTA and
// OUTL.LNA, so that the inputs stay as they are.
inline constexpr const char* kImportPointsAnswers = "POINTS\nN\nPOINTS\nNONE\nNONE\n";
inline constexpr const char* kImportLinesAnswers = "NONE\nLINES\nLINES\n\n";
inline constexpr const char* kExportPointsAnswers = "POINTS\nOUTP\nNONE\nNONE\n";
inline constexpr const char* kExportLinesAnswers = "NONE\nLINES\nOUTL\n\n";
// One run of each program as users run it: the sheet and the boundary in one
// dialogue.
inline constexpr const char* kImportAnswers = "POINTS\nN\nPOINTS\nNONE\nLINES\nLINES\nNONE\n";
inline constexpr const char* kExportAnswers = "POINTS\nOUTP\nNONE\nLINES\nOUTL\nNONE\n";

// The number of points of boundary line k (1-based) of `lines` lines that
// share `points`: mixed lengths, at least 1 each, adding up to `points`.
int boundaryLineLength(int k, int points, int lines);
// Boundary data line fields of point g of line k (1-based).
struct BoundaryPoint {
  int lonDegrees, lonMinutes, lonThousandths;
  int latDegrees, latMinutes, latThousandths;
  char label[16];
};
BoundaryPoint boundaryPoint(int g, int line);

// Writes a whole file; false when it cannot be written.
bool writeInputFile(const std::string& path, const std::string& bytes);
