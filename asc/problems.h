// The problems of a loaded file: the reader's first damage, and the checks
// made on what loaded (every point within the projection range).
#pragma once

#include <string>
#include <vector>

#include "asc/loadedfile.h"

struct Problem {
  int where = 0;  // record or line number; 0: the file as a whole
  std::string message;
};

// In the order of the file; none for a clean file.
std::vector<Problem> fileProblems(const LoadedFile& file);
