// The problems asc check reports for a file: every damage the one reading
// found, and its warnings, in the order of the file.
#pragma once

#include <string>
#include <vector>

#include "asc/inputfile.h"

struct Problem {
  int where = 0;  // record or line number; 0: the file as a whole
  std::string message;
  bool warning = false;  // leaves the file clean
};

// In the order of the file; none for a clean file with no warning.
std::vector<Problem> fileProblems(const InputFile& file);
// Whether any problem is damage.
bool anyDamage(const std::vector<Problem>& problems);
