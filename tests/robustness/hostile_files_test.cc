// Version-2 files made to hurt: counts at and past the stores' bounds,
// lengths whose sum overflows 16 bits, huge records, length bytes that are
// never written, a file of only its header byte, and reals that are not
// numbers. The exporter must refuse what it cannot export whole, export the
// rest, and never read or write outside its stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ascexport/exporter.h"
#include "formats/loadedfile.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"
#include "tests/support/recordbytes.h"

namespace {

// ---- running the exporter on one file ----

bool exporterPassesOver(Damage d) {
  switch (d) {
    case Damage::ZNotFinite:
    case Damage::EndMarkMissing:
    case Damage::BytesAfterEnd:
    case Damage::RecordsAfterLast:
    case Damage::RecordPadded:
    case Damage::NegativeCount:
      return true;
    default:
      return false;
  }
}

struct Export {
  int status = -1;
  std::string screen;
  std::string text;  // the text file written, if any
  bool damaged = false;
};

Export exportFile(const std::string& bytes, bool boundary) {
  ScratchDir dir;
  dir.write(boundary ? "IN.LNB" : "IN.PTB", bytes);
  ConsoleHarness console(boundary ? "NONE\nIN\nOUT\nNONE\n" : "IN\nOUT\nNONE\nNONE\n");
  auto state = std::make_unique<ExportState>();
  Export result;
  result.status = console.run([&](Runtime& rt) { return runExport(rt, *state); });
  result.screen = console.screen();
  result.text = dir.read(boundary ? "OUT.LNA" : "OUT.PTA");
  result.damaged = result.screen.find("IS DAMAGED OR INCOMPLETE. PLEASE TRY AGAIN") != std::string::npos;
  // The one reading every other tool uses refuses what the exporter refuses,
  // as damaged or by stopping on it; of what the exporter takes, it refuses
  // only what the exporter passes over (a Z it writes as asterisks, bytes
  // the records leave over).
  ByteView view(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  LoadedFile f = loadDataFile(boundary ? FileKind::BoundaryFile : FileKind::PointFile, view);
  if (result.text.empty()) {
    EXPECT_TRUE(f.damaged());
  } else {
    for (const FileDamage& d : f.damage) EXPECT_TRUE(exporterPassesOver(d.damage)) << describeDamage(f.kind, d);
  }
  for (const std::string& name : dir.entries()) EXPECT_NE(name.rfind(".asc-", 0), 0u) << name;
  return result;
}

int textLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// ---- observed point files ----

TEST(HostilePointFile, CountsAtAndBeyondTheStore) {
  struct Case {
    std::int16_t count;
    int stored;
    bool damaged;
    int lines;  // text lines written, header included
  } cases[] = {
      {-32768, 0, false, 1}, {0, 0, false, 1},    {500, 500, false, 501},
      {501, 501, true, 0},   {32767, 0, true, 0}, {3, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point count " + std::to_string(c.count));
    Export e = exportFile(pointFile(c.count, points(c.stored)), false);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.damaged, c.damaged) << visible(e.screen);
    EXPECT_EQ(textLines(e.text), c.lines);
  }
}

TEST(HostilePointFile, RecordsOfAMebibyteAreReadAsFarAsNeeded) {
  std::string huge(1 << 20, 'x');
  std::string sheet = sheetRecord(2) + huge;
  std::string p;
  for (const Point& pt : points(2)) p += f32(pt.x) + f32(pt.y) + f32(pt.z);
  std::string file = recordFile({kVersion + huge, kTitle + huge, sheet, p + huge, "LABEL1  LABEL2  " + huge});
  Export e = exportFile(file, false);
  EXPECT_EQ(e.status, 0);
  EXPECT_FALSE(e.damaged);
  EXPECT_EQ(textLines(e.text), 3);
  EXPECT_NE(e.text.find("LABEL2"), std::string::npos);
}

TEST(HostilePointFile, RealsThatAreNotNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A map coordinate or central meridian that is not a number cannot be
  // turned back into an angle: the file is refused.
  for (float bad : {nan, inf, -inf}) {
    EXPECT_TRUE(exportFile(pointFile(1, {{bad, 4427667.0f, 1.0f}}), false).damaged);
    EXPECT_TRUE(exportFile(pointFile(1, {{0.0f, bad, 1.0f}}), false).damaged);
    EXPECT_TRUE(exportFile(pointFile(1, points(1), sheetRecord(1, kMeridian, bad)), false).damaged);
    EXPECT_TRUE(exportFile(pointFile(1, points(1), sheetRecord(1, kMeridian, 0, bad)), false).damaged);
  }
  EXPECT_TRUE(exportFile(pointFile(1, points(1), sheetRecord(1, std::nan(""))), false).damaged);
  EXPECT_TRUE(exportFile(pointFile(1, points(1), sheetRecord(1, HUGE_VAL)), false).damaged);
  // A Z value that is not a number is written as asterisks and counted.
  Export e = exportFile(pointFile(2, {{0.0f, 4427667.0f, nan}, {0.0f, 4427667.0f, inf}}), false);
  EXPECT_FALSE(e.damaged);
  EXPECT_NE(e.text.find("**********"), std::string::npos);
  EXPECT_NE(e.screen.find("OUT.PTA        WRITTEN, BUT     2 VALUES DID NOT FIT THEIR COLUMNS"), std::string::npos)
      << visible(e.screen);
}

// Every length byte of a good file replaced by each value that is never
// written: the run either reports the failure (the first two records) or
// refuses the file, and never crashes.
TEST(HostilePointFile, LengthBytesThatAreNeverWritten) {
  std::vector<std::string> records = {kVersion, kTitle, sheetRecord(1), f32(0) + f32(4427667) + f32(2), "ONE     "};
  std::string good = recordFile(records);
  std::vector<std::size_t> lengthBytes;
  std::size_t at = 1;
  for (const std::string& r : records) {
    lengthBytes.push_back(at);
    at += r.size() + 1;
    lengthBytes.push_back(at);
    at += 1;
  }
  lengthBytes.push_back(at);  // the end mark
  ASSERT_EQ(at + 1, good.size());
  for (std::size_t position : lengthBytes) {
    for (int value = 0x83; value <= 0xFF; value += 4) {
      std::string bad = good;
      bad[position] = static_cast<char>(value);
      Export e = exportFile(bad, false);
      SCOPED_TRACE("byte " + std::to_string(position) + " = " + std::to_string(value));
      bool reported = e.status == 1 && e.screen.find("? Error: ") != std::string::npos;
      bool opening = position < lengthBytes[4];  // version record and title block
      bool closing = position == lengthBytes[1] || position == lengthBytes[3] || position == lengthBytes[5] ||
                     position == lengthBytes[7] || position == lengthBytes[9];
      if (closing) {
        // The closing length byte is not compared; the file reads whole.
        EXPECT_EQ(e.status, 0);
        EXPECT_FALSE(e.damaged);
      } else if (opening) {
        EXPECT_TRUE(reported) << visible(e.screen);
      } else if (position == lengthBytes.back()) {
        EXPECT_EQ(e.status, 0);  // after the last record: never read
      } else {
        EXPECT_TRUE(e.damaged) << visible(e.screen);
      }
    }
  }
}

TEST(HostilePointFile, OnlyTheHeaderByte) {
  Export e = exportFile("\x4B", false);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.screen.find("? Error: Operation error in file IN.PTB\r\n  Error Code 1298"), std::string::npos)
      << visible(e.screen);
  EXPECT_TRUE(e.text.empty());
}

// ---- boundary files ----

TEST(HostileBoundaryFile, CountsAndLengths) {
  struct Case {
    const char* what;
    std::int16_t points, lines;
    std::vector<std::int16_t> lengths;
    int stored;
    bool damaged;
    int textLines;
  } cases[] = {
      {"no lines", 0, 0, {}, 0, false, 1},
      {"counts of -32768", -32768, -32768, {}, 0, false, 1},
      {"8000 points in 500 lines", 8000, 500, std::vector<std::int16_t>(500, 16), 8000, false, 8001},
      {"8001 points", 8001, 1, {8001}, 8001, true, 0},
      {"501 lines", 501, 501, std::vector<std::int16_t>(501, 1), 501, true, 0},
      {"a length of -32768", 10, 1, {-32768}, 10, true, 0},
      {"lengths whose sum overflows 16 bits", 8000, 3, {30000, 30000, 30000}, 8000, true, 0},
      {"lengths past the point count", 5, 2, {3, 3}, 5, true, 0},
      {"skipped lengths count too", 5, 2, {-3, 3}, 5, true, 0},
      {"a point record shorter than its count", 6, 1, {6}, 5, true, 0},
      {"a point count of zero with a line that owns points", 0, 1, {2}, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Export e = exportFile(boundaryFile(c.points, c.lines, c.lengths, c.stored), true);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.damaged, c.damaged) << visible(e.screen);
    EXPECT_EQ(textLines(e.text), c.textLines);
  }
}

TEST(HostileBoundaryFile, OnlyTheHeaderByte) {
  Export e = exportFile("\x4B", true);
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.screen.find("Error Code 1298"), std::string::npos) << visible(e.screen);
}

TEST(HostileBoundaryFile, TruncatedAnywhere) {
  std::string good = boundaryFile(6, 3, {2, -3, 1}, 6);
  for (std::size_t size = 1; size < good.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    Export e = exportFile(good.substr(0, size), true);
    // The first two records are needed to read the file at all.
    if (size < 1 + 14 + 82) {
      EXPECT_EQ(e.status, 1);
    } else if (size < good.size() - 1) {
      EXPECT_TRUE(e.damaged) << visible(e.screen);
    } else {
      // Only the end mark is missing: the file reads to its last record.
      EXPECT_FALSE(e.damaged);
      EXPECT_EQ(textLines(e.text), 4);
    }
  }
}

}  // namespace
