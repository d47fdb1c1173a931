#include "benchmarks/inputs.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSheetMilliseconds = 30 * 60 * 1000;  // 30 minutes of arc

int packed(int degrees, int milliseconds) {
  return degrees * 10000000 + (milliseconds / 60000) * 100000 + milliseconds % 60000;
}

void append(std::string& text, const char* line) {
  text += line;
  text += "\r\n";
}

// A well-mixed 32-bit value of n (the same on every machine).
unsigned mixed(unsigned n) {
  n ^= n >> 16;
  n *= 0x7feb352du;
  n ^= n >> 15;
  n *= 0x846ca68bu;
  n ^= n >> 16;
  return n;
}

// The first `length` characters of a word and a number ("WELL0017").
void labelText(char* out, const char* word, int number, int length) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04d", word, number % 10000);
  text[length] = '\0';
  std::memcpy(out, text, static_cast<std::size_t>(length) + 1);
}

}  // namespace

PointLine sheetPoint(int i) {
  PointLine p{};
  int column = i % 25;
  int row = (i / 25) % 20;
  p.longitude = packed(97, 36000 + column * 72000 + (i * 137) % 1000);
  p.latitude = packed(30, 45000 + row * 90000 + (i * 311) % 1000);
  // Uniform over the field's whole range, -9999.9999 to 9999.9999.
  p.zTenThousandths = static_cast<int>(mixed(static_cast<unsigned>(i) + 1u) % 199999999u) - 99999999;
  p.z = p.zTenThousandths / 10000.0;
  static const char* const kWords[] = {"WELL", "BM", "SPOT", "TRIG", "BORE"};
  labelText(p.label, kWords[i % 5], i + 1, 1 + (i * 5) % 8);
  return p;
}

std::string pointSheetText(int points) {
  std::string text;
  // scale 24000, units FEET, corners (30 0 0) (30 30 0) (97 30 0) (97 0 0)
  append(text, "  1  24000FEET         30 0 0   3030 0   9730 0   97 0 0");
  char line[64];
  for (int i = 0; i < points; ++i) {
    PointLine p = sheetPoint(i);
    int magnitude = p.zTenThousandths < 0 ? -p.zTenThousandths : p.zTenThousandths;
    char z[16];
    std::snprintf(z, sizeof z, "%s%d.%04d", p.zTenThousandths < 0 ? "-" : "", magnitude / 10000, magnitude % 10000);
    // The line ends after the label, as an editor leaves it.
    std::snprintf(line, sizeof line, "%10d%10d %10s %s", p.longitude, p.latitude, z, p.label);
    append(text, line);
  }
  return text;
}

namespace {

// How far line k (not the last) is from the mean: lines go in pairs, the
// first of a pair longer by what the second is shorter.
int lengthDeviation(int k, int mean) {
  if (mean < 3) return 0;
  int spread = mean - 2;
  int d =
      static_cast<int>(mixed(static_cast<unsigned>((k - 1) / 2) + 7u) % static_cast<unsigned>(2 * spread + 1)) - spread;
  return k % 2 == 1 ? d : -d;
}

}  // namespace

int boundaryLineLength(int k, int points, int lines) {
  // From 2 to 30 points when the mean is 16; the last line takes the rest.
  int mean = points / lines;
  if (k < lines) return mean + lengthDeviation(k, mean);
  return points - mean * (lines - 1) - (lines % 2 == 0 ? lengthDeviation(lines - 1, mean) : 0);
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
  // Neighbouring lines have labels of different lengths, so never the same.
  static const char* const kWords[] = {"ROAD", "CREEK", "FENCE", "TRACK", "RIVER", "DRAIN"};
  labelText(b.label, kWords[lineNumber % 6], lineNumber, 1 + (lineNumber * 3) % 8);
  return b;
}

std::string boundaryText(int points, int lines) {
  std::string text;
  append(text, "  1  24000");
  char line[64];
  int g = 0;
  for (int k = 1; k <= lines; ++k) {
    int length = boundaryLineLength(k, points, lines);
    for (int j = 0; j < length; ++j, ++g) {
      BoundaryPoint b = boundaryPoint(g, k);
      std::snprintf(line, sizeof line, "%3d%3d%6d%3d%3d%6d%s", b.lonDegrees, b.lonMinutes, b.lonThousandths,
                    b.latDegrees, b.latMinutes, b.latThousandths, b.label);
      append(text, line);
    }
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
