// Version-2 files built byte by byte: values little-endian, records framed
// in blocks of at most 128 bytes, as the hostile-file tests build them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Low byte first, whatever the host's order: -2 is 0xFFFE and gives FE FF.
inline std::string i16(std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
inline std::string i32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return b;
}
inline std::string f32(float v) {
  std::uint32_t u;
  // The bits are copied, not converted: 1.5 is 0x3FC00000 and comes out as 00 00 C0 3F.
  std::memcpy(&u, &v, 4);
  return i32(static_cast<std::int32_t>(u));
}
inline std::string f64(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  std::string b(8, '\0');
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return b;
}

// The same byte stands before and after each block: 0x81 for a full block with more to follow,
// otherwise the length of the last one. 200 bytes become 128 framed by 0x81 and 72 framed by 0x48,
// 204 in all. Exactly 128 bytes make a single block framed by 0x80, and empty data gives two zero
// bytes.
inline std::string record(const std::string& data) {
  std::string out;
  std::size_t at = 0;
  while (data.size() - at > 128) {
    out += '\x81';
    out += data.substr(at, 128);
    out += '\x81';
    at += 128;
  }
  char last = static_cast<char>(data.size() - at);
  out += last;
  out += data.substr(at);
  out += last;
  return out;
}

inline std::string recordFile(const std::vector<std::string>& records, bool endMark = true) {
  std::string out = "\x4B";
  for (const std::string& r : records) out += record(r);
  if (endMark) out += '\x82';
  return out;
}

inline const std::string kVersion = "VERSION    2";
inline const std::string kTitle = std::string(76, ' ') + "FEET";
inline constexpr double kMeridian = 105.0 / 57.295780181884766;

struct Point {
  float x, y, z;
};

// The Z range is that of points(n) for n of 1 or more.
inline std::string sheetRecord(std::int16_t count, double meridian = kMeridian, float x1 = -42680, float y1 = 4427667,
                               float x3 = 42681, float y3 = 4538665, float zmin = 1.5f, float zmax = 1.5f) {
  std::string r = i16(count) + f64(meridian) + i32(24000);
  for (float v : {x1, x3, y1, y3, zmin, zmax}) r += f32(v);
  // Four corners, all x values and then all y values, pairing as (x1,y1), (x1,y3), (x3,y3),
  // (x3,y1), round the rectangle.
  for (float v : {x1, x1, x3, x3}) r += f32(v);
  for (float v : {y1, y3, y3, y1}) r += f32(v);
  return r;
}

inline std::vector<Point> points(int n) {
  std::vector<Point> v;
  for (int i = 0; i < n; ++i) v.push_back({static_cast<float>(i), 4427667.0f, 1.5f});
  return v;
}

// count is not checked against the points, so the two can be made to disagree. Each point adds 12
// bytes to one record and an 8-byte label to the next. A sheet passed in replaces the default, and
// count is then unused.
inline std::string pointFile(std::int16_t count, const std::vector<Point>& points, const std::string& sheet = "") {
  std::string p, labels;
  for (const Point& pt : points) {
    p += f32(pt.x) + f32(pt.y) + f32(pt.z);
    labels += "LABEL   ";
  }
  return recordFile({kVersion, kTitle, sheet.empty() ? sheetRecord(count) : sheet, p, labels});
}

// The stated counts, the lengths and storedPoints are independent, so a file can claim more than
// it holds. Lengths 3 and 4 with 7 stored points give records of 4, 4 and 56 bytes after the
// 6-byte counts.
inline std::string boundaryFile(std::int16_t points, std::int16_t lines, const std::vector<std::int16_t>& lengths,
                                int storedPoints) {
  std::string l, reserved, p;
  for (std::int16_t v : lengths) {
    l += i16(v);
    reserved += i16(0);
  }
  for (int i = 0; i < storedPoints; ++i) p += i32(1023015250) + i32(320500000);
  return recordFile({kVersion, std::string(80, ' '), i16(points) + i16(lines) + i16(0), l, reserved, p});
}
