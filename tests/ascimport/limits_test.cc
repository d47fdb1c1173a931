// The importer's store limits when the line past the limit cannot be read:
// the count decides first, so a 501st point line (or 8001st boundary line)
// is refused with the limit message whatever it holds, while an unreadable
// line within the limit takes the plain error exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ascimport/importer.h"
#include "tests/support/harness.h"

namespace {

constexpr const char* kHeader = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
constexpr const char* kBadPointLine = " 97O100000 300100000     1.0000 BAD\r\n";
constexpr const char* kBadBoundaryLine = " 97  1     0 3O  1     0A\r\n";

std::string pointFile(int goodLines) {
  std::string text = kHeader;
  for (int i = 1; i <= goodLines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%10d%10d %10.4f P%-7d\r\n", 970100000 + i * 100, 300100000 + i * 100, i * 0.25,
                  i);
    text += line;
  }
  return text + kBadPointLine;
}

std::string boundaryFile(int goodLines) {
  std::string text = "  1  24000\r\n";
  for (int i = 1; i <= goodLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%3d%3d%6d\r\n", i / 60, i % 60, i * 7 % 60000);
    text += line;
  }
  return text + kBadBoundaryLine;
}

struct LimitCase {
  const char* name;
  bool points;         // a point file, else a boundary file
  int goodLines;       // readable data lines before the unreadable one
  const char* ending;  // the screen's last bytes
};

const LimitCase kCases[] = {
    {"501st point line", true, 500, "N\r\nMORE THAN 500 POINTS IN INPUT FILE\r\n\a\aERROR IN INPUT FILE\r\n"},
    {"500th point line", true, 499, "N\r\n\a\aERROR IN INPUT FILE\r\n"},
    {"8001st boundary line", false, 8000, "BAD\r\nMORE THAN 8000 POINTS IN INPUT FILE\r\n\a\aERROR IN INPUT FILE\r\n"},
    {"8000th boundary line", false, 7999, "BAD\r\n\a\aERROR IN INPUT FILE\r\n"},
};

TEST(ImportLimits, UnreadableLineAtTheLimit) {
  for (const LimitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const char* input = c.points ? "BAD.PTA" : "BAD.LNA";
    dir.write(input, c.points ? pointFile(c.goodLines) : boundaryFile(c.goodLines));
    ConsoleHarness console(c.points ? "BAD\nN\nBAD\nNONE\nNONE\n" : "\nBAD\nBAD\nNONE\n");
    auto state = std::make_unique<ImportState>();
    int status = console.run([&](Runtime& rt) { return runImport(rt, *state); });
    EXPECT_EQ(status, 1);
    std::string screen = console.screen();
    std::string ending = c.ending;
    ASSERT_GE(screen.size(), ending.size());
    EXPECT_EQ(screen.substr(screen.size() - ending.size()), ending);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{input});
  }
}

}  // namespace
