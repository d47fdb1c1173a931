// Observed point text files taken through both programs: random sheets and
// points are imported, exported again, and the text that comes back is
// imported once more. The header line and every Z and label field must come
// back as they were written, and every point must land on the map coordinates
// it had, within a metre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ascexport/exporter.h"
#include "ascimport/importer.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"

namespace {

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  // A whole number from lo to hi, both included. The engine's output is
  // fixed by the standard, so the cases are the same with every library.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::mt19937_64 engine_;
};

std::string field(std::int64_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// value / 10^decimals as the text file writes it: exactly four decimals, no
// digit before the point when the whole part is zero, right-justified in 10.
std::string zField(std::int64_t value, int decimals) {
  std::int64_t magnitude = value < 0 ? -value : value;
  for (int d = decimals; d < 4; ++d) magnitude *= 10;
  std::string whole = magnitude >= 10000 ? std::to_string(magnitude / 10000) : "";
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, "%04lld", static_cast<long long>(magnitude % 10000));
  std::string text = (value < 0 ? "-" : "") + whole + "." + fraction;
  return std::string(10 - text.size(), ' ') + text;
}

std::int64_t pow10(int n) {
  std::int64_t value = 1;
  for (int i = 0; i < n; ++i) value *= 10;
  return value;
}

std::string dmsFields(std::int64_t seconds) {
  return field(seconds / 3600, 5) + field(seconds / 60 % 60, 2) + field(seconds % 60, 2);
}

struct Sheet {
  std::string header;
  std::vector<std::string> lines;  // data lines, without line ends
  bool blankUnits = false;
};

// Corners in whole seconds, north of the equator and west of the zero
// meridian, up to 80 degrees of latitude and 3 degrees either side of the
// central meridian; the points lie on the sheet.
Sheet randomSheet(Dice& dice) {
  Sheet sheet;
  std::int64_t south = dice.between(0, 79 * 3600);
  std::int64_t north = south + dice.between(1, 3600);
  std::int64_t east = dice.between(0, 178 * 3600);
  std::int64_t west = east + dice.between(1, 6 * 3600);
  static const char* const units[] = {"FEET", "M   ", "mg/l", "    ", "Z#1 "};
  std::string unit = units[dice.between(0, 4)];
  sheet.blankUnits = unit == "    ";
  sheet.header = "  1" + field(dice.between(1, 9999999), 7) + unit + std::string(6, ' ') + dmsFields(south) +
                 dmsFields(north) + dmsFields(west) + dmsFields(east);
  int count = static_cast<int>(dice.between(0, 12));
  for (int i = 0; i < count; ++i) {
    std::int64_t lon = dice.between(east * 1000, west * 1000);
    std::int64_t lat = dice.between(south * 1000, north * 1000);
    auto packed = [](std::int64_t thousandths) {
      return thousandths / 3600000 * 10000000 + thousandths / 60000 % 60 * 100000 + thousandths % 60000;
    };
    // Z = k / 10^decimals with at most 7 significant digits in k and a field
    // that fits its 10 columns: below 100000, or above -10000.
    int decimals = static_cast<int>(dice.between(0, 4));
    bool negative = dice.between(0, 3) == 0;
    std::int64_t top = std::min(pow10(static_cast<int>(dice.between(1, 7))), pow10((negative ? 4 : 5) + decimals));
    std::int64_t k = dice.between(negative ? 1 : 0, top - 1);
    std::string label;
    for (int c = 0; c < 8; ++c) label += static_cast<char>(dice.between(' ', '~'));
    std::string z = zField(negative ? -k : k, decimals);
    sheet.lines.push_back(field(packed(lon), 10) + field(packed(lat), 10) + " " + z + " " + label);
  }
  return sheet;
}

std::string textFile(const Sheet& sheet) {
  std::string text = sheet.header + "\r\n";
  for (const std::string& line : sheet.lines) text += line + "\r\n";
  return text + "\x1a";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(text.substr(at), "\x1a");
  return lines;
}

// Runs the importer on IN.PTA; the state keeps the stores it filled.
void importText(ImportState& state, bool blankUnits) {
  ConsoleHarness console(blankUnits ? "IN\nN\n\nIN\nNONE\nNONE\n" : "IN\nN\nIN\nNONE\nNONE\n");
  int status = console.run([&](Runtime& rt) { return runImport(rt, state); });
  ASSERT_EQ(status, 0) << visible(console.screen());
}

TEST(RoundTrip, PointTextThroughBothProgramsComesBack) {
  ScratchDir dir;
  Dice dice(20240611);
  auto first = std::make_unique<ImportState>();
  auto again = std::make_unique<ImportState>();
  auto exporter = std::make_unique<ExportState>();
  for (int n = 0; n < 300; ++n) {
    Sheet sheet = randomSheet(dice);
    SCOPED_TRACE("sheet " + std::to_string(n) + ": " + sheet.header);
    dir.write("IN.PTA", textFile(sheet));
    ASSERT_NO_FATAL_FAILURE(importText(*first, sheet.blankUnits));

    ConsoleHarness console("IN\nIN\nNONE\nNONE\n");
    ASSERT_EQ(console.run([&](Runtime& rt) { return runExport(rt, *exporter); }), 0) << visible(console.screen());
    std::vector<std::string> back = linesOf(dir.read("IN.PTA"));
    ASSERT_EQ(back.size(), sheet.lines.size() + 1);
    EXPECT_EQ(back[0], sheet.header);
    for (std::size_t i = 0; i < sheet.lines.size(); ++i) {
      ASSERT_EQ(back[i + 1].size(), 40u) << back[i + 1];
      // Z in columns 22-31, the label in 33-40.
      EXPECT_EQ(back[i + 1].substr(20), sheet.lines[i].substr(20)) << "point " << i + 1;
    }

    ASSERT_NO_FATAL_FAILURE(importText(*again, sheet.blankUnits));
    ASSERT_EQ(again->sheet.pointCount, first->sheet.pointCount);
    for (int i = 0; i < first->sheet.pointCount; ++i) {
      EXPECT_NEAR(again->points.x[i], first->points.x[i], 1.0f) << "point " << i + 1;
      EXPECT_NEAR(again->points.y[i], first->points.y[i], 1.0f) << "point " << i + 1;
    }
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
