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

namespace fs = std::filesystem;
using nlohmann::json;

ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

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
       {"point 2", "longitude 180\u00b0", "beyond 180 degrees"}},
      {"corners at the edge", FileKind::PointFile, edge, {"the sheet corners are outside the projection range"}},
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
    LoadedFile input = loadDataFile(c.kind, view(c.bytes));
    Conversion conversion = convertFile(c.kind, view(c.bytes), SheetAnswers());
    EXPECT_FALSE(conversion.ok);
    for (const std::string& part : c.named)
      EXPECT_NE(conversion.reason.find(part), std::string::npos) << conversion.reason;
    // What the dialogue program writes for it, check calls damaged.
    if (!input.damaged()) {
      Bytes written =
          c.kind == FileKind::PointFile ? pointTextBytes(*input.pointText) : boundaryTextBytes(input.boundary->store);
      EXPECT_TRUE(loadDataFile(convertedKind(c.kind), written).damaged()) << text(written);
    }
  }
  // Next to them, the same sheet with values the text holds converts.
  Conversion fine = convertFile(FileKind::PointFile, view(sheetAt(100, {{0, 3325000, 99999.5f}})), SheetAnswers());
  EXPECT_TRUE(fine.ok) << fine.reason;
  Conversion lines = convertFile(FileKind::BoundaryFile, view(lnbOf({-2, 2}, {1000000000, 1000000000, -990000000, 5})),
                                 SheetAnswers());
  ASSERT_TRUE(lines.ok) << lines.reason;
  // The line after a skipped one keeps its number, as ascexport writes it.
  EXPECT_NE(text(lines.bytes).find("LINE  2\r\n"), std::string::npos) << text(lines.bytes);
}

// ---- The generated corpus -------------------------------------------------------

// A small, fixed generator: the corpus is the same on every run.
// A sheet of 7'30" or 15' somewhere in the projection's range, its points
// inside; now and then one reaching the series' edge (a sheet 7 degrees
// wide) or the 180th meridian.
std::string pointTextOf(Random& r) {
  auto t = std::make_unique<PointText>();
  int south = r.in(-70 * 3600, 70 * 3600);
  int west = r.in(-95 * 3600, 179 * 3600);  // positive to the west
  int width = 0;
  switch (r.in(0, 5)) {
    case 0:  // at the series' edge: 3.5 degrees each side of the mean
      width = 7 * 3600 + r.in(-2, 2) * 60;
      south = south / 3600 * 3600;
      west = std::clamp(west / 3600 * 3600, 8 * 3600, 179 * 3600);
      break;
    case 1:  // its western edge on 180 degrees
      west = 180 * 3600;
      width = 3600;
      south = south / 3600 * 3600;
      break;
    default:
      width = south < 3600 || west < 3600 ? 3600 : r.in(1, 2) * 450;
      south = south / width * width;
      west = west / width * width;
  }
  int height = std::min(width, 3600);
  t->header.scale = r.in(0, 5) == 0 ? 0 : 24000;
  const char* units[] = {"FEET", "M   ", "MGAL", "    "};
  std::copy_n(r.pick(units), 4, t->header.units.begin());
  t->header.corners.rows[SouthernLatitude] = dmsOf(south);
  t->header.corners.rows[NorthernLatitude] = dmsOf(south + height);
  t->header.corners.rows[WesternLongitude] = dmsOf(west);
  t->header.corners.rows[EasternLongitude] = dmsOf(west - width);
  t->count = r.in(0, 40);
  for (int i = 0; i < t->count; ++i) {
    t->longitude[i] = packedOf((west - r.in(0, width)) * 1000L + r.in(0, 999));
    t->latitude[i] = packedOf((south + r.in(0, height)) * 1000L + r.in(0, 999));
    t->z[i] = static_cast<float>(r.in(-99999, 999999)) / 100.0f;
    t->label[i] = labelOf(r);
  }
  return text(pointTextBytes(*t));
}

std::string boundaryTextOf(Random& r) {
  auto store = std::make_unique<BoundaryStore>();
  int lon = r.in(-98 * 3600, 179 * 3600);
  int lat = r.in(-80 * 3600, 80 * 3600);
  store->lineCount = static_cast<std::int16_t>(r.in(1, 12));
  int n = 0;
  for (int k = 0; k < store->lineCount; ++k) {
    store->length[k] = static_cast<std::int16_t>(r.in(1, 15));
    store->reservedLine[k] = 0;
    for (int j = 0; j < store->length[k]; ++j, ++n) {
      store->longitude[n] = packedOf((lon + r.in(-600, 600)) * 1000L + r.in(0, 999));
      store->latitude[n] = packedOf((lat + r.in(-600, 600)) * 1000L + r.in(0, 999));
    }
  }
  store->pointCount = static_cast<std::int16_t>(n);
  return text(boundaryTextBytes(*store));
}

// The version-2 file of a text file that loads clean, as asc import writes it.
std::string versionTwoOf(FileKind kind, const std::string& bytes) {
  LoadedFile f = loadDataFile(kind, view(bytes));
  if (f.damaged()) return "";
  if (kind == FileKind::BoundaryText) return text(boundaryFileBytes(blankText<80>(), f.boundary->store));
  PointFile& file = *f.pointFile;
  if (file.sheet.scale <= 0) file.sheet.scale = 24000;
  return text(pointFileBytes(file.title, file.sheet, file.points));
}

// A version-2 file's records, as recordbytes.h frames them; false where the
// framing does not read.
bool recordsOf(const std::string& file, std::vector<std::string>& records) {
  if (file.empty() || static_cast<unsigned char>(file[0]) != 0x4B) return false;
  std::size_t at = 1;
  std::string data;
  while (at < file.size() && static_cast<unsigned char>(file[at]) != 0x82) {
    auto length = static_cast<unsigned char>(file[at]);
    std::size_t n = length == 0x81 ? 128 : length;
    if (length > 0x81 || at + n + 2 > file.size()) return false;
    data += file.substr(at + 1, n);
    at += n + 2;
    if (length != 0x81) {
      records.push_back(data);
      data.clear();
    }
  }
  return true;
}

// The special values every float and double of a file is given in turn.
float specialFloat(Random& r) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          1e30f,
                          -1e9f,
                          389999.0f,
                          390001.0f,
                          -390000.5f,
                          5564.03125f,
                          16777217.0f};
  return r.pick(values);
}

void putAt(std::string& record, std::size_t at, const std::string& bytes) {
  if (at + bytes.size() <= record.size()) record.replace(at, bytes.size(), bytes);
}

// A value mutation of a version-2 file's records: a float or the meridian,
// a count, a packed angle, corners crossed or at the series' edge.
void mutateValues(std::vector<std::string>& records, bool points, Random& r) {
  if (records.size() < 6 - (points ? 1 : 0)) return;
  std::string& sheet = records[2];  // the sheet values, or the counts
  std::string& stored = records[points ? 3 : 5];
  const std::int16_t counts[] = {-32768, -1, 0, 1, 499, 500, 501, 8000, 8001, 32767};
  switch (r.in(0, 4)) {
    case 0:  // a count
      putAt(sheet, static_cast<std::size_t>(r.in(0, points ? 0 : 2)) * 2,
            i16(r.in(0, 1) == 0 ? r.pick(counts) : static_cast<std::int16_t>(r.in(-32768, 32767))));
      break;
    case 1:  // a float of the sheet record, or the meridian
      if (!points) break;
      if (r.in(0, 3) == 0)
        putAt(sheet, 2, f64(r.in(0, 1) == 0 ? std::nan("") : r.in(-4, 4) * 0.7853981633974483));
      else
        putAt(sheet, 14 + 4 * static_cast<std::size_t>(r.in(0, 13)), f32(specialFloat(r)));
      break;
    case 2:  // a float of a point, or a packed angle of a boundary point
      if (stored.size() < 4) break;
      if (points) {
        putAt(stored, static_cast<std::size_t>(r.in(0, static_cast<int>(stored.size() / 4) - 1)) * 4,
              f32(specialFloat(r)));
      } else {
        const PackedAngle angles[] = {1800000000, 1800000001, -1800000000, -1800000001, 900000001,
                                      1795959999, -999999999, -1000000000, 2147483647,  -2147483647 - 1};
        putAt(stored, static_cast<std::size_t>(r.in(0, static_cast<int>(stored.size() / 4) - 1)) * 4,
              i32(r.pick(angles)));
      }
      break;
    case 3:  // corners crossed, or at the series' edge
      if (!points || sheet.size() < 70) break;
      if (r.in(0, 1) == 0) {
        std::string x1 = sheet.substr(38, 4), x3 = sheet.substr(46, 4);
        putAt(sheet, 38, x3);
        putAt(sheet, 42, x3);
        putAt(sheet, 46, x1);
        putAt(sheet, 50, x1);
      } else {
        float x = 389000.0f + static_cast<float>(r.in(0, 2000));
        for (std::size_t k : {38u, 42u}) putAt(sheet, k, f32(-x));
        for (std::size_t k : {46u, 50u}) putAt(sheet, k, f32(x));
      }
      break;
    default:  // a small sheet next to 180 degrees, its points turned back past it
      if (!points || sheet.size() < 70) break;
      putAt(sheet, 2, f64((r.in(0, 1) == 0 ? 179.97 : -179.97) / 57.295780181884766));
      for (std::size_t k : {38u, 42u}) putAt(sheet, k, f32(-1000));
      for (std::size_t k : {46u, 50u}) putAt(sheet, k, f32(1000));
      break;
  }
}

std::string structurallyMutated(const std::string& file, bool points, Random& r) {
  std::vector<std::string> records;
  if (!recordsOf(file, records) || records.empty()) return file;
  auto any = [&] { return static_cast<std::size_t>(r.in(0, static_cast<int>(records.size()) - 1)); };
  bool endMark = true;
  std::string trailing;
  switch (r.in(0, 6)) {
    case 0: {  // a record twice
      std::size_t i = any();
      records.insert(records.begin() + static_cast<long>(i), records[i]);
      break;
    }
    case 1:
      records.erase(records.begin() + static_cast<long>(any()));
      break;
    case 2:
      std::swap(records[any()], records[any()]);
      break;
    case 3:  // padded
      records[any()] += std::string(static_cast<std::size_t>(r.in(1, 130)), static_cast<char>(r.in(0, 1) * 0x20));
      break;
    case 4:
      endMark = false;
      break;
    case 5:
      trailing = std::string(static_cast<std::size_t>(r.in(1, 9)), static_cast<char>(r.in(0, 255)));
      break;
    default:
      mutateValues(records, points, r);
      break;
  }
  return recordFile(records, endMark) + trailing;
}

// Lines of a text file (each with its line end), the 0x1A after them apart.
std::string textMutated(const std::string& file, bool points, Random& r) {
  std::string body = file, end;
  if (!body.empty() && body.back() == '\x1a') {
    end = "\x1a";
    body.pop_back();
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t feed = body.find('\n', at);
    std::size_t next = feed == std::string::npos ? body.size() : feed + 1;
    lines.push_back(body.substr(at, next - at));
    at = next;
  }
  if (lines.size() < 2) return file;
  auto data = [&] { return static_cast<std::size_t>(r.in(1, static_cast<int>(lines.size()) - 1)); };
  auto field = [&](std::size_t line, std::size_t column, const std::string& value) {
    if (lines[line].size() >= column + value.size() + 2) lines[line].replace(column, value.size(), value);
  };
  const char* zs[] = {"9999999999", "-999999999", " 1.0E+38  ", "     1E-45", "  99999.99", "       NaN"};
  const char* longitudes[] = {"1801000000", "1800000000", "-999999999", "1795959999", " 959599999"};
  switch (r.in(0, 8)) {
    case 0: {
      std::size_t i = data();
      lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
      break;
    }
    case 1:
      lines.erase(lines.begin() + static_cast<long>(data()));
      break;
    case 2:
      std::swap(lines[data()], lines[data()]);
      break;
    case 3: {  // padded before its line end
      std::string& line = lines[data()];
      line.insert(line.size() >= 2 ? line.size() - 2 : 0, std::string(static_cast<std::size_t>(r.in(1, 40)), 'X'));
      break;
    }
    case 4:
      end.clear();
      break;
    case 5:
      end += std::string(static_cast<std::size_t>(r.in(1, 9)), static_cast<char>(r.in(0, 255)));
      break;
    case 6:  // a value at an edge
      if (points) {
        if (r.in(0, 1) == 0)
          field(data(), 21, r.pick(zs));
        else
          field(data(), 0, r.pick(longitudes));
      } else {
        field(data(), 0, r.in(0, 1) == 0 ? "180  0     1" : "-99-59-59999");
      }
      break;
    case 7:  // corners crossed
      if (points) {
        std::string west = lines[0].substr(38, 9), east = lines[0].substr(47, 9);
        field(0, 38, east);
        field(0, 47, west);
      }
      break;
    default: {  // a byte
      std::string& line = lines[data()];
      line[static_cast<std::size_t>(r.in(0, static_cast<int>(line.size()) - 1))] = static_cast<char>(r.in(0, 255));
      break;
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l;
  return out + end;
}

void buildCorpus(Corpus& c) {
  Random r{20270104};
  int n = 0;
  auto name = [&n](FileKind kind) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "W%05d", n++);
    return std::string(buffer) + std::string(extensionOf(kind));
  };
  constexpr int kBases = 30;
  constexpr int kMutants = 27;
  for (int b = 0; b < kBases; ++b) {
    std::string pta = pointTextOf(r);
    std::string lna = boundaryTextOf(r);
    const std::pair<FileKind, std::string> bases[] = {
        {FileKind::PointText, pta},
        {FileKind::BoundaryText, lna},
        {FileKind::PointFile, versionTwoOf(FileKind::PointText, pta)},
        {FileKind::BoundaryFile, versionTwoOf(FileKind::BoundaryText, lna)}};
    for (const auto& [kind, bytes] : bases) {
      if (bytes.empty()) continue;  // a sheet at the edge that does not load
      c.add(name(kind), bytes);
      for (int m = 0; m < kMutants; ++m) {
        bool points = isPointKind(kind);
        c.add(name(kind), isTextKind(kind) ? textMutated(bytes, points, r) : structurallyMutated(bytes, points, r));
      }
    }
  }
}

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
  buildCorpus(c);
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
