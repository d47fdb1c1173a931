// A generated corpus of survey files for the tests that hold every tool to
// one verdict: a small fixed random generator (the corpus is the same on
// every run), the parts of a file drawn from it, the files in a directory,
// and the per-file rows of the tools' JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/kinds.h"
#include "geometry/angles.h"
#include "tests/asc/process.h"

namespace corpus {

struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  int in(int low, int high) { return low + static_cast<int>(next() % (static_cast<std::uint32_t>(high - low) + 1u)); }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[next() % N];
  }
};

// Signed seconds as a corner row, every part with the sign.
inline DmsAngle dmsOf(int seconds) {
  return {static_cast<std::int16_t>(seconds / 3600), static_cast<std::int16_t>(seconds / 60 % 60),
          static_cast<std::int16_t>(seconds % 60)};
}

inline PackedAngle packedOf(long thousandths) {
  return *packAngleThousandths(static_cast<std::int16_t>(thousandths / 3600000),
                               static_cast<std::int16_t>(thousandths / 60000 % 60),
                               static_cast<std::int32_t>(thousandths % 60000));
}

inline Label labelOf(Random& r) {
  Label label = blankText<8>();
  int n = r.in(1, 8);
  for (int i = 0; i < n; ++i) label[static_cast<std::size_t>(i)] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[r.in(0, 35)];
  return label;
}

struct Corpus {
  TempDir dir;
  std::vector<std::string> names;
  void add(const std::string& name, const std::string& bytes) {
    writeFile(dir / name, bytes);
    names.push_back(name);
  }
};

inline std::map<std::string, nlohmann::json> byFile(const nlohmann::json& array, const char* key = "file") {
  std::map<std::string, nlohmann::json> out;
  for (const nlohmann::json& j : array) {
    out[std::filesystem::path(j[key].get<std::string>()).filename().string()] = j;
  }
  return out;
}

// The reason of each failed conversion of a batch run over the directory.
}  // namespace corpus
