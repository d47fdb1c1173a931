// One verdict from every tool: a corpus of clean and damaged files of the
// four kinds (generated here, then mutated: a byte or a digit changed, the
// file cut, a count changed, a control character in a label), with the golden
// inputs and outputs and the samples, given to asc check, asc info, asc
// import or export and the driver. File by file, a file check calls clean is
// described by info, converts and opens; a damaged one is refused by all of
// them with check's first message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/boundarytext.h"
#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "gdal/surveysheet.h"
#include "gdal_priv.h"
#include "tests/asc/process.h"
#include "tests/support/corpus.h"

namespace {

using corpus::byFile;
using corpus::Corpus;
using corpus::Random;

namespace fs = std::filesystem;
using nlohmann::json;

// Mutants beside the shared ones: a byte, a digit, a cut, a line more or
// less, a control character.
std::string mutated(const std::string& base, bool isText, Random& r) {
  std::string s = base;
  if (s.empty()) return s;
  auto at = [&] { return static_cast<std::size_t>(r.in(0, static_cast<int>(s.size()) - 1)); };
  switch (r.in(0, 5)) {
    case 0:  // a byte
      s[at()] = static_cast<char>(r.in(0, 255));
      break;
    case 1: {  // a digit, in a text file; else a byte near a value's top
      for (int tries = 0; tries < 50; ++tries) {
        std::size_t i = at();
        if (!isText || (s[i] >= '0' && s[i] <= '9')) {
          s[i] = isText ? static_cast<char>('0' + r.in(0, 9)) : static_cast<char>(s[i] ^ (1 << r.in(0, 7)));
          break;
        }
      }
      break;
    }
    case 2:  // cut
      s.resize(static_cast<std::size_t>(r.in(0, static_cast<int>(s.size()) - 1)));
      break;
    case 3:  // a count: a line more or less, or the count of the counts record
      if (isText) {
        std::size_t from = s.find('\n', at());
        std::size_t to = from == std::string::npos ? std::string::npos : s.find('\n', from + 1);
        if (to == std::string::npos) break;
        std::string line = s.substr(from + 1, to - from);
        if (r.in(0, 1) == 0)
          s.erase(from + 1, line.size());
        else
          s.insert(from + 1, line);
      } else if (s.size() > 101) {
        s[98 + static_cast<std::size_t>(r.in(0, 1)) * 2] = static_cast<char>(s[98] + r.in(-3, 3));
      }
      break;
    case 4:  // a control character where a label or the units stand
      if (isText) {
        std::size_t line = s.rfind('\n', at());
        std::size_t i = (line == std::string::npos ? 0 : line + 1) + static_cast<std::size_t>(r.in(10, 39));
        if (i < s.size()) s[i] = "\t\x01\x1b\x7f"[r.in(0, 3)];
      } else {
        s[at()] = static_cast<char>(r.in(1, 31));
      }
      break;
    default:  // the file as it is
      break;
  }
  return s;
}

void buildCorpus(Corpus& c) {
  Random r{20261231};
  int n = 0;
  auto name = [&n](FileKind kind) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "F%05d", n++);
    return std::string(buffer) + std::string(extensionOf(kind));
  };
  constexpr int kBases = 20;
  constexpr int kMutants = 30;
  for (int b = 0; b < kBases; ++b) {
    std::string pta = corpus::pointTextOf(r);
    std::string lna = corpus::boundaryTextOf(r);
    const std::pair<FileKind, std::string> bases[] = {
        {FileKind::PointText, pta},
        {FileKind::BoundaryText, lna},
        {FileKind::PointFile, corpus::versionTwoOf(FileKind::PointText, pta)},
        {FileKind::BoundaryFile, corpus::versionTwoOf(FileKind::BoundaryText, lna)}};
    for (const auto& [kind, bytes] : bases) {
      if (bytes.empty()) continue;  // a sheet at the edge that does not load
      c.add(name(kind), bytes);
      for (int m = 0; m < kMutants; ++m) c.add(name(kind), mutated(bytes, isTextKind(kind), r));
    }
  }
  // Every golden input and output, and the samples.
  for (const char* root : {ASC_IMPORT_GOLDEN, ASC_EXPORT_GOLDEN, ASC_SAMPLES}) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found) {
      FileKind kind;
      if (fs::is_regular_file(p) && kindOfFileName(p.filename().string(), kind)) c.add(name(kind), readFile(p));
    }
  }
}

std::map<std::string, std::string> failures(const std::string& dir, bool importing) {
  std::vector<std::string> args = {ascProgram(), importing ? "import" : "export",          "-q", "-o", "out",
                                   "--report",   importing ? "import.json" : "export.json"};
  if (importing) args.insert(args.end(), {"--scale", "24000", "--units", "FEET"});
  args.push_back(".");
  ProcessRun run = runProcess(args, dir);
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, std::string> out;
  for (const auto& [file, j] :
       byFile(json::parse(readFile(dir + (importing ? "/import.json" : "/export.json")))["failures"]))
    out[file] = j["reason"];
  return out;
}

struct DriverVerdict {
  bool opened = false;
  std::string error;
  GIntBig points = -1;  // features of a point layer
};

DriverVerdict openThroughTheDriver(const std::string& path) {
  DriverVerdict v;
  const char* const drivers[] = {kDriverName, nullptr};
  CPLErrorReset();
  auto* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR, drivers);
  if (ds == nullptr) {
    v.error = CPLGetLastErrorMsg();
    return v;
  }
  v.opened = true;
  if (std::string(ds->GetLayer(0)->GetName()) == kPointsLayer) v.points = ds->GetLayer(0)->GetFeatureCount(TRUE);
  GDALClose(ds);
  return v;
}

TEST(Agreement, EveryToolGivesEveryFileTheSameVerdict) {
  GDALRegister_SurveySheet();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  Corpus c;
  buildCorpus(c);
  ASSERT_GE(c.names.size(), 2000u);

  std::vector<std::string> check = {ascProgram(), "check", "--json"};
  check.insert(check.end(), c.names.begin(), c.names.end());
  std::vector<std::string> info = check;
  info[1] = "info";
  auto checked = byFile(json::parse(runProcess(check, c.dir.path).out));
  auto described = byFile(json::parse(runProcess(info, c.dir.path).out));
  auto imports = failures(c.dir.path, true);
  auto exports = failures(c.dir.path, false);

  int clean = 0, damaged = 0;
  for (const std::string& name : c.names) {
    SCOPED_TRACE(name);
    const json& verdict = checked.at(name);
    const json& facts = described.at(name);
    FileKind kind;
    ASSERT_TRUE(kindOfFileName(name, kind));
    const auto& failed = isTextKind(kind) ? imports : exports;
    DriverVerdict driver = openThroughTheDriver(c.dir / name);
    if (verdict["clean"]) {
      ++clean;
      EXPECT_FALSE(facts.contains("damage")) << facts.dump();
      // It converts, or asc refuses it and writes nothing: a value its
      // output could not hold (tests/asc/writerule_test.cc).
      bool written = fs::exists(c.dir / ("out/" + name.substr(0, 6) + std::string(extensionOf(convertedKind(kind)))));
      EXPECT_NE(failed.count(name) == 1, written);
      EXPECT_TRUE(driver.opened) << driver.error;
      if (driver.points >= 0) {
        EXPECT_EQ(driver.points, facts["points"].get<int>());
      }
      continue;
    }
    ++damaged;
    ASSERT_FALSE(verdict["problems"].empty());
    std::string message = verdict["problems"][0]["message"];
    EXPECT_EQ(facts.value("damage", ""), message) << facts.dump();
    ASSERT_EQ(failed.count(name), 1u) << message;
    EXPECT_EQ(failed.at(name), message);
    EXPECT_FALSE(driver.opened) << message;
    EXPECT_EQ(driver.error, c.dir / name + ": " + message);
  }
  RecordProperty("files", static_cast<int>(c.names.size()));
  RecordProperty("clean", clean);
  // Both verdicts, each in good number.
  EXPECT_GT(clean, 500);
  EXPECT_GT(damaged, 500);
  CPLPopErrorHandler();
}

}  // namespace
