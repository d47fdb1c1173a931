/*
 * Turns what loading a file recorded into one list ordered by position, or into a single
 * whole-file entry when the file is not usable.
 */
#include "asc/problems.h"

#include <algorithm>

std::vector<Problem> fileProblems(const InputFile& f) {
  std::vector<Problem> problems;
  if (!f.usable()) {
    problems.push_back({0, f.reason, false});
    return problems;
  }
  const LoadedFile& loaded = f.loaded;
  for (const FileDamage& d : loaded.damage) problems.push_back({d.where, describeDamage(loaded.kind, d), false});
  for (const FileDamage& w : loaded.warnings) problems.push_back({w.where, describeDamage(loaded.kind, w), true});
  // Stable, so at the same position damage stays ahead of warnings, and each group keeps its
  // loaded order.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.where < b.where; });
  return problems;
}

bool anyDamage(const std::vector<Problem>& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return !p.warning; });
}
