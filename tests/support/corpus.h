// A generated corpus of survey files for the tests that hold every tool to
// one verdict: a small fixed random generator (the corpus is the same on
// every run), the parts of a file drawn from it, the files in a directory,
// and the per-file rows of the tools' JSON.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/boundaryfile.h"
#include "formats/boundarytext.h"
#include "formats/kinds.h"
#include "formats/loadedfile.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "geometry/angles.h"
#include "tests/asc/process.h"
#include "tests/support/recordbytes.h"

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
inline ByteView viewOf(const std::string& s) {
  return ByteView(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A sheet of 7'30" or 15' somewhere in the projection's range, its points
// inside; now and then one reaching the series' edge (a sheet 7 degrees
// wide) or the 180th meridian.
inline std::string pointTextOf(Random& r) {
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
  return textOf(pointTextBytes(*t));
}

inline std::string boundaryTextOf(Random& r) {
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
  return textOf(boundaryTextBytes(*store));
}

// The version-2 file of a text file that loads clean, as asc import writes it.
inline std::string versionTwoOf(FileKind kind, const std::string& bytes) {
  LoadedFile f = loadDataFile(kind, viewOf(bytes));
  if (f.damaged()) return "";
  if (kind == FileKind::BoundaryText) return textOf(boundaryFileBytes(blankText<80>(), f.boundary->store));
  PointFile& file = *f.pointFile;
  if (file.sheet.scale <= 0) file.sheet.scale = 24000;
  return textOf(pointFileBytes(file.title, file.sheet, file.points));
}

// A version-2 file's records, as recordbytes.h frames them; false where the
// framing does not read.
inline bool recordsOf(const std::string& file, std::vector<std::string>& records) {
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
inline float specialFloat(Random& r) {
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

inline void putAt(std::string& record, std::size_t at, const std::string& bytes) {
  if (at + bytes.size() <= record.size()) record.replace(at, bytes.size(), bytes);
}

// A value mutation of a version-2 file's records: a float or the meridian,
// a count, a packed angle, corners crossed or at the series' edge.
inline void mutateValues(std::vector<std::string>& records, bool points, Random& r) {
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

inline std::string structurallyMutated(const std::string& file, bool points, Random& r) {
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
inline std::string textMutated(const std::string& file, bool points, Random& r) {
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

// FILES files of every kind drawn from the seed, each followed by its mutants
// (structural and by value), named PREFIX and a number.
inline void buildCorpus(Corpus& c, std::uint64_t seed, char prefix, int files, int mutants) {
  Random r{seed};
  int n = 0;
  auto name = [&n, prefix](FileKind kind) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%05d", prefix, n++);
    return std::string(buffer) + std::string(extensionOf(kind));
  };
  for (int b = 0; b < files; ++b) {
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
      for (int m = 0; m < mutants; ++m) {
        bool points = isPointKind(kind);
        c.add(name(kind), isTextKind(kind) ? textMutated(bytes, points, r) : structurallyMutated(bytes, points, r));
      }
    }
  }
}

}  // namespace corpus
