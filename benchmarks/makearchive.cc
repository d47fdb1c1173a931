// Writes a generated archive for the batch benchmarks: full-size sheets
// (500 points each) in directories of 100, and beside every tenth sheet a
// boundary file of 8000 points in 500 lines; plus, for the dialogue
// comparison, one answer file per input.
//   asc_makearchive DIR SHEETS
//     DIR/Dnnn/Snnnnnn.PTA, DIR/Dnnn/Lnnnnnn.LNA
//     DIR/Dnnn/Snnnnnn.answers, DIR/Dnnn/Lnnnnnn.answers  (ascimport's answers)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/inputs.h"

namespace {

std::string numbered(char letter, int n, int width) {
  char name[32];
  std::snprintf(name, sizeof name, "%c%0*d", letter, width, n);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fputs("usage: asc_makearchive DIR SHEETS\n", stderr);
    return 2;
  }
  std::string root = argv[1];
  int sheets = std::atoi(argv[2]);
  std::string sheet = pointSheetText(kSheetPoints);
  std::string lines = boundaryText(kSheetBoundaryPoints, kSheetBoundaryLines);
  mkdir(root.c_str(), 0777);
  bool ok = true;
  for (int i = 0; i < sheets && ok; ++i) {
    std::string dir = root + "/" + numbered('D', i / 100, 3);
    if (i % 100 == 0) mkdir(dir.c_str(), 0777);
    std::string s = numbered('S', i, 6);
    // The operator keeps the corners and names the output after the input.
    ok = writeInputFile(dir + "/" + s + ".PTA", sheet) &&
         writeInputFile(dir + "/" + s + ".answers", s + "\nN\n" + s + "\nNONE\nNONE\n");
    if (ok && i % 10 == 0) {
      std::string l = numbered('L', i, 6);
      ok = writeInputFile(dir + "/" + l + ".LNA", lines) &&
           writeInputFile(dir + "/" + l + ".answers", "NONE\n" + l + "\n" + l + "\nNONE\n");
    }
  }
  if (!ok) {
    std::perror("asc_makearchive");
    return 1;
  }
  return 0;
}
