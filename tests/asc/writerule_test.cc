// What asc writes, check calls clean. The values a file of one kind holds
// and the other kind cannot (a longitude that turns back past 180 degrees,
// corners only one series takes, a Z that is not a number or too wide for
// its columns) are refused with the point and the value named; over a
// generated corpus of every kind, structurally and by value mutated, a file
// check calls clean converts to a file check calls clean or is refused, and
// a refused conversion writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "asc/conversion.h"
#include "formats/boundarytext.h"
#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "tests/asc/process.h"
#include "tests/support/corpus.h"
#include "tests/support/recordbytes.h"

namespace {

using corpus::byFile;
using corpus::Corpus;
using corpus::dmsOf;
using corpus::labelOf;
using corpus::packedOf;
using corpus::Random;
using corpus::textOf;
using corpus::viewOf;

namespace fs = std::filesystem;
using nlohmann::json;

// ---- Files of one sheet, built from their stores ------------------------------

// A 7'30" sheet at 30 degrees north whose central meridian is at the given
// longitude (degrees, positive to the west), as asc import writes it.
std::string sheetAt(double meridianDegrees, const std::vector<Point>& pts) {
  constexpr double kDegreesPerRadian = 57.295780181884766;
  std::string p, labels;
  for (const Point& pt : pts) {
    p += f32(pt.x) + f32(pt.y) + f32(pt.z);
    labels += "LABEL   ";
  }
  auto count = static_cast<std::int16_t>(pts.size());
  return recordFile({kVersion, kTitle,
                     sheetRecord(count, meridianDegrees / kDegreesPerRadian, -6000, 3320000, 6000, 3334000), p,
                     labels});
}

std::string lnbOf(const std::vector<std::int16_t>& lengths, const std::vector<PackedAngle>& longitudes) {
  std::string l, reserved, p;
  for (std::int16_t v : lengths) {
    l += i16(v);
    reserved += i16(0);
  }
  for (PackedAngle lon : longitudes) p += i32(lon) + i32(300000000);
  return recordFile(
      {kVersion, std::string(80, ' '),
       i16(static_cast<std::int16_t>(longitudes.size())) + i16(static_cast<std::int16_t>(lengths.size())) + i16(0), l,
       reserved, p});
}

TEST(WriteRule, ValuesTheOtherKindCannotHoldAreRefusedByPointAndValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The inverse series takes |X| up to 390 km; the corners it turns back
  // lie beyond the forward series' 3.5 degrees from their mean.
  std::string edge = recordFile({kVersion, kTitle, sheetRecord(0, kMeridian, -389900, 100, 389900, 20000), "", ""});
  struct Case {
    const char* what;
    FileKind kind;
    std::string bytes;
    std::vector<std::string> named;  // in the reason
  } cases[] = {
      // 20 km west of 180 degrees west: the central meridian 179.9 W, X -30 km.
      {"a longitude past 180",
       FileKind::PointFile,
       sheetAt(179.9, {{0, 3325000, 1}, {-30000, 3325000, 1}}),
       {"point 2", "beyond 180 degrees"}},
      {"corners at the edge", FileKind::PointFile, edge, {"the sheet corners", "the projection"}},
      {"a NaN Z", FileKind::PointFile, sheetAt(100, {{0, 3325000, 1}, {0, 3325000, nan}}), {"point 2", "Z"}},
      {"an infinite Z", FileKind::PointFile, sheetAt(100, {{0, 3325000, -inf}}), {"point 1", "Z"}},
      {"a Z too wide",
       FileKind::PointFile,
       sheetAt(100, {{0, 3325000, 1}, {0, 3325000, 1e6f}}),
       {"point 2: Z 1000000 does not fit its 10 columns in the .PTA"}},
      // Points 1 and 2 stand on a skipped line: the fourth is the third written.
      {"a boundary longitude too wide",
       FileKind::BoundaryFile,
       lnbOf({-2, 2}, {1000000000, 1000000000, -990000000, -1000000000}),
       {"point 4: longitude 100\u00b000'00\"E does not fit its 3 columns in the .LNA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedFile input = loadDataFile(c.kind, viewOf(c.bytes));
    Conversion conversion = convertFile(c.kind, viewOf(c.bytes), SheetAnswers());
    EXPECT_FALSE(conversion.ok);
    for (const std::string& part : c.named)
      EXPECT_NE(conversion.reason.find(part), std::string::npos) << conversion.reason;
    // What the dialogue program writes for it, check calls damaged.
    if (!input.damaged()) {
      Bytes written =
          c.kind == FileKind::PointFile ? pointTextBytes(*input.pointText) : boundaryTextBytes(input.boundary->store);
      EXPECT_TRUE(loadDataFile(convertedKind(c.kind), written).damaged()) << textOf(written);
    }
  }
  // Next to them, the same sheet with values the text holds converts.
  Conversion fine = convertFile(FileKind::PointFile, viewOf(sheetAt(100, {{0, 3325000, 99999.5f}})), SheetAnswers());
  EXPECT_TRUE(fine.ok) << fine.reason;
  Conversion lines = convertFile(FileKind::BoundaryFile,
                                 viewOf(lnbOf({-2, 2}, {1000000000, 1000000000, -990000000, 5})), SheetAnswers());
  ASSERT_TRUE(lines.ok) << lines.reason;
  // The line after a skipped one keeps its number, as ascexport writes it.
  EXPECT_NE(textOf(lines.bytes).find("LINE  2\r\n"), std::string::npos) << textOf(lines.bytes);
}

// ---- The generated corpus -------------------------------------------------------

std::map<std::string, std::string> convertAll(const std::string& dir, bool importing) {
  std::vector<std::string> args = {
      ascProgram(), importing ? "import" : "export", "-q", "-j", testJobs(), "-o", "out", "--report", "report.json"};
  if (importing) args.insert(args.end(), {"--scale", "24000", "--units", "FEET"});
  args.push_back(".");
  ProcessRun run = runProcess(args, dir);
  EXPECT_EQ(run.status, 1) << run.err;
  std::map<std::string, std::string> out;
  for (const auto& [file, j] : byFile(json::parse(readFile(dir + "/report.json"))["failures"])) out[file] = j["reason"];
  return out;
}

std::map<std::string, json> checked(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> args = {ascProgram(), "check", "--json"};
  args.insert(args.end(), names.begin(), names.end());
  return byFile(json::parse(runProcess(args, dir).out));
}

TEST(WriteRule, WhatCheckCallsCleanConvertsToWhatCheckCallsClean) {
  Corpus c;
  corpus::buildCorpus(c, 20270104, 'W', 30, 27);
  ASSERT_GE(c.names.size(), 3000u);
  auto inputs = checked(c.dir.path, c.names);
  auto imports = convertAll(c.dir.path, true);
  auto exports = convertAll(c.dir.path, false);
  std::vector<std::string> outputs;
  for (const auto& e : fs::directory_iterator(c.dir / "out")) outputs.push_back(e.path().filename().string());
  auto written = checked(c.dir / "out", outputs);

  int converted = 0, refused = 0, damaged = 0;
  for (const std::string& name : c.names) {
    SCOPED_TRACE(name);
    FileKind kind;
    ASSERT_TRUE(kindOfFileName(name, kind));
    std::string output = name.substr(0, 6) + std::string(extensionOf(convertedKind(kind)));
    const auto& failures = isTextKind(kind) ? imports : exports;
    bool failed = failures.count(name) == 1;
    bool wrote = written.count(output) == 1;
    // Refused and nothing written, or written and check calls it clean.
    EXPECT_NE(failed, wrote);
    if (wrote) {
      EXPECT_TRUE(written.at(output)["clean"].get<bool>()) << written.at(output).dump();
    }
    const json& verdict = inputs.at(name);
    if (!verdict["clean"]) {
      ++damaged;
      EXPECT_TRUE(failed);
      if (failed) {
        EXPECT_EQ(failures.at(name), verdict["problems"][0]["message"]);
      }
      continue;
    }
    // A clean file the other kind cannot hold is refused with the value.
    if (failed) {
      ++refused;
      const std::string& reason = failures.at(name);
      EXPECT_TRUE(reason.rfind("point ", 0) == 0 || reason.rfind("the ", 0) == 0) << reason;
    } else {
      ++converted;
    }
  }
  RecordProperty("files", static_cast<int>(c.names.size()));
  RecordProperty("converted", converted);
  RecordProperty("refused", refused);
  // Every side of the rule, each in good number.
  EXPECT_GT(converted, 1000);
  EXPECT_GT(damaged, 500);
  EXPECT_GT(refused, 10);
}

}  // namespace
