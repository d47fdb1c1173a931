// Writes the inputs of the whole-process benchmarks into a directory:
//   POINTS.PTA  observed point text file (default 500 points)
//   LINES.LNA   boundary text file (default 8000 points in 500 lines)
//   POINTS.GEO  the same positions for cs2cs (longitude negated)
//   import-points.answers  import-lines.answers
//   export-points.answers  export-lines.answers
//   import.answers  export.answers  (both files in one run)
// and prints the sheet's central meridian in degrees (positive west).
//   asc_makeinputs DIR [points [boundary-points [lines]]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/inputs.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fputs("usage: asc_makeinputs DIR [points [boundary-points [lines]]]\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  int points = argc > 2 ? std::atoi(argv[2]) : kSheetPoints;
  int boundaryPoints = argc > 3 ? std::atoi(argv[3]) : kSheetBoundaryPoints;
  int lines = argc > 4 ? std::atoi(argv[4]) : kSheetBoundaryLines;
  if (points < 0 || points > kSheetPoints || boundaryPoints < 1 || boundaryPoints > kSheetBoundaryPoints || lines < 1 ||
      lines > kSheetBoundaryLines || lines > boundaryPoints) {
    std::fputs("asc_makeinputs: counts outside the stores\n", stderr);
    return 2;
  }
  bool ok = writeInputFile(dir + "/POINTS.PTA", pointSheetText(points)) &&
            writeInputFile(dir + "/LINES.LNA", boundaryText(boundaryPoints, lines)) &&
            writeInputFile(dir + "/POINTS.GEO", geographicText(points)) &&
            writeInputFile(dir + "/import-points.answers", kImportPointsAnswers) &&
            writeInputFile(dir + "/import-lines.answers", kImportLinesAnswers) &&
            writeInputFile(dir + "/export-points.answers", kExportPointsAnswers) &&
            writeInputFile(dir + "/export-lines.answers", kExportLinesAnswers) &&
            writeInputFile(dir + "/import.answers", kImportAnswers) &&
            writeInputFile(dir + "/export.answers", kExportAnswers);
  if (!ok) {
    std::fprintf(stderr, "asc_makeinputs: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::printf("%g\n", kSheetCentralMeridianDegrees);
  return 0;
}
