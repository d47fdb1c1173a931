#include "benchmarks/inputs.h"

#include <cstdio>

namespace {

constexpr int kSheetMilliseconds = 30 * 60 * 1000;  // 30 minutes of arc

int packed(int degrees, int milliseconds) {
  return degrees * 10000000 + (milliseconds / 60000) * 100000 + milliseconds % 60000;
}

void append(std::string& text, const char* line) {
  text += line;
  text += "\r\n";
}

}  // namespace

PointLine sheetPoint(int i) {
  PointLine p{};
  int column = i % 25;
  int row = (i / 25) % 20;
  p.longitude = packed(97, 36000 + column * 72000 + (i * 137) % 1000);
  p.latitude = packed(30, 45000 + row * 90000 + (i * 311) % 1000);
  p.z = (i * 7919 % 24000) / 8.0 - 500.0;
  std::snprintf(p.label, sizeof p.label, "P%04d", (i + 1) % 10000);
  return p;
}

std::string pointSheetText(int points) {
  std::string text;
  // scale 24000, units FEET, corners (30 0 0) (30 30 0) (97 30 0) (97 0 0)
  append(text, "  1  24000FEET         30 0 0   3030 0   9730 0   97 0 0");
  char line[64];
  for (int i = 0; i < points; ++i) {
    PointLine p = sheetPoint(i);
    std::snprintf(line, sizeof line, "%10d%10d %10.4f %-8s", p.longitude, p.latitude, p.z, p.label);
    append(text, line);
  }
  return text;
}

BoundaryPoint boundaryPoint(int g, int lineNumber) {
  BoundaryPoint b{};
  int lon = (g * 2239 + lineNumber * 101) % kSheetMilliseconds;
  int lat = (g * 1777 + lineNumber * 313) % kSheetMilliseconds;
  b.lonDegrees = 97;
  b.lonMinutes = lon / 60000;
  b.lonThousandths = lon % 60000;
  b.latDegrees = 30;
  b.latMinutes = lat / 60000;
  b.latThousandths = lat % 60000;
  std::snprintf(b.label, sizeof b.label, "B%03d", lineNumber % 1000);
  return b;
}

std::string boundaryText(int points, int lines) {
  std::string text;
  append(text, "  1  24000");
  int perLine = lines > 0 ? points / lines : 0;
  char line[64];
  for (int g = 0; g < points; ++g) {
    int lineNumber = perLine > 0 ? g / perLine + 1 : 1;
    if (lineNumber > lines) lineNumber = lines;
    BoundaryPoint b = boundaryPoint(g, lineNumber);
    std::snprintf(line, sizeof line, "%3d%3d%6d%3d%3d%6d%-8s", b.lonDegrees, b.lonMinutes, b.lonThousandths,
                  b.latDegrees, b.latMinutes, b.latThousandths, b.label);
    append(text, line);
  }
  return text;
}

std::string geographicText(int points) {
  std::string text;
  char line[64];
  auto degrees = [](int p) { return p / 10000000 + ((p % 10000000) / 100000) / 60.0 + (p % 100000) / 3600000.0; };
  for (int i = 0; i < points; ++i) {
    PointLine p = sheetPoint(i);
    std::snprintf(line, sizeof line, "%.9f %.9f\n", -degrees(p.longitude), degrees(p.latitude));
    text += line;
  }
  return text;
}

bool writeInputFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}
