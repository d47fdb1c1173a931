// A batch conversion: import or export over files and directory trees, on a
// pool of threads, with a progress bar, a summary and an optional JSON report.
#pragma once

#include <string>
#include <vector>

#include "asc/conversion.h"

struct BatchOptions {
  bool importing = true;  // import: text files in; export: version-2 files in
  std::vector<std::string> paths;
  std::string outputRoot;  // -o; empty: beside each input
  bool recursive = false;
  bool force = false;
  bool quiet = false;
  int jobs = 0;  // 0: one per processor
  SheetAnswers answers;
  std::string reportPath;
};

// Runs the batch and returns the exit status: 0 when every file converted
// or was skipped, 1 when any failed, 128 + the signal when interrupted.
int runBatch(const BatchOptions& options);
