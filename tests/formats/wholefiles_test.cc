// The whole-file readers and writers give exactly the programs' bytes, and
// name the damage of a file they cannot load.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/textfields.h"
#include "formats/boundarytext.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"
#include "tests/support/harness.h"
#include "tests/support/memoryruntime.h"
#include "tests/support/statementlines.h"
#include "tests/support/statementrecords.h"

namespace {

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ByteView view(const std::string& text) {
  return ByteView(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string importGolden(const std::string& name) { return std::string(ASC_IMPORT_GOLDEN) + "/" + name; }
std::string exportGolden(const std::string& name) { return std::string(ASC_EXPORT_GOLDEN) + "/" + name; }

// The importer's output for a text file whose header gives scale and units,
// the operator keeping the corners.
Bytes importPointText(const Bytes& input) {
  auto text = std::make_unique<PointText>();
  auto points = std::make_unique<PointStore>();
  EXPECT_FALSE(readPointText(input, *text));
  TitleBlock title = blankText<80>();
  setTitleUnits(title, text->header.units);
  SheetValues sheet;
  sheet.scale = text->header.scale;
  EXPECT_FALSE(computeSheet(text->header.corners, sheet));
  EXPECT_FALSE(projectPoints(*text, sheet, *points));
  return pointFileBytes(title, sheet, *points);
}

TEST(WholeFiles, TextFilesImportToTheImportersBytes) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"typical_run/before/SHEET1.PTA", "typical_run/after/SHEET1.PTB"},
      {"data_line_fields/before/FIELDS.PTA", "data_line_fields/after/FIELDS.PTB"},
      {"header_only_point_file/before/EMPTY.PTA", "header_only_point_file/after/EMPTY.PTB"},
      {"point_store_limit/before/P500.PTA", "point_store_limit/after/P500.PTB"},
      {"lf_line_ends/before/SHEET1.PTA", "lf_line_ends/after/SHEET1.PTB"},
      {"labels_a_a_b_a/before/ABA.LNA", "labels_a_a_b_a/after/ABA.LNB"},
      {"title_only_boundary_file/before/TITLE.LNA", "title_only_boundary_file/after/TITLE.LNB"},
      {"boundary_point_limit/before/B8000.LNA", "boundary_point_limit/after/B8000.LNB"},
      {"lf_line_ends/before/ROADS.LNA", "lf_line_ends/after/ROADS.LNB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Bytes input = readBytes(importGolden(c.input));
    Bytes expected = readBytes(importGolden(c.output));
    if (std::string(c.input).ends_with(".PTA")) {
      EXPECT_EQ(importPointText(input), expected);
    } else {
      auto store = std::make_unique<BoundaryStore>();
      ASSERT_FALSE(readBoundaryText(input, *store));
      EXPECT_EQ(boundaryFileBytes(blankText<80>(), *store), expected);
    }
  }
}

TEST(WholeFiles, VersionTwoFilesExportToTheExportersBytes) {
  struct Case {
    const char* input;
    const char* output;
    int lost;
  };
  const Case cases[] = {
      {"typical_run/before/SHEET1.PTB", "typical_run/after/SHEET1.PTA", 0},
      {"typical_run/before/ROADS.LNB", "typical_run/after/ROADS.LNA", 0},
      {"z_values_and_fields_that_do_not_fit/before/ZVALUES.PTB",
       "z_values_and_fields_that_do_not_fit/after/ZVALUES.PTA", 3},
      {"corners_rebuilt_to_whole_seconds/before/CARRIES.PTB", "corners_rebuilt_to_whole_seconds/after/CARRIES.PTA", 0},
      {"corners_rebuilt_to_whole_seconds/before/SWCARRY.PTB", "corners_rebuilt_to_whole_seconds/after/SWCARRY.PTA", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Bytes input = readBytes(exportGolden(c.input));
    Bytes expected = readBytes(exportGolden(c.output));
    int lost = -1;
    if (std::string(c.input).ends_with(".PTB")) {
      auto file = std::make_unique<PointFile>();
      auto text = std::make_unique<PointText>();
      ASSERT_FALSE(readPointFile(input, *file));
      ASSERT_FALSE(unprojectPoints(*file, *text));
      EXPECT_EQ(pointTextBytes(*text, &lost), expected);
    } else {
      auto file = std::make_unique<BoundaryFile>();
      ASSERT_FALSE(readBoundaryFile(input, *file));
      EXPECT_EQ(boundaryTextBytes(file->store, &lost), expected);
    }
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(WholeFiles, ImportersFilesReadBackAndRewriteIdentically) {
  Bytes points = readBytes(importGolden("typical_run/after/SHEET1.PTB"));
  auto file = std::make_unique<PointFile>();
  ASSERT_FALSE(readPointFile(points, *file));
  EXPECT_EQ(file->sheet.pointCount, 9);
  EXPECT_EQ(pointFileBytes(file->title, file->sheet, file->points), points);

  Bytes lines = readBytes(importGolden("boundary_point_limit/after/B8000.LNB"));
  auto boundary = std::make_unique<BoundaryFile>();
  ASSERT_FALSE(readBoundaryFile(lines, *boundary));
  EXPECT_EQ(boundary->store.pointCount, 8000);
  EXPECT_EQ(boundaryFileBytes(boundary->title, boundary->store), lines);
}

// Bit patterns that differ from one item to the next (NaNs and infinities
// among the reals), so that any item out of place shows.
struct Patterns {
  std::uint32_t state;
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
  float real() { return std::bit_cast<float>(next()); }
};

// Every point of a store, then every byte of a title, from the patterns.
void patternedPoints(Patterns& p, PointStore& points, TitleBlock& title) {
  for (int i = 0; i < kMaxPoints; ++i) {
    points.x[i] = p.real();
    points.y[i] = p.real();
    points.z[i] = p.real();
    for (char& c : points.label[i]) c = static_cast<char>(p.next() >> 24);
  }
  for (char& c : title) c = static_cast<char>(p.next() >> 24);
}

// Counts below one, one, records ending just short of, on and just past a
// block's end, and the stores' bounds.
TEST(WholeFiles, PointFilesLaidOutWholeAreTheStatementsBytes) {
  const int counts[] = {0, 1, 10, 11, 16, 32, 33, 499, kMaxPoints, -3};
  for (int count : counts) {
    SCOPED_TRACE(count);
    Patterns p{static_cast<std::uint32_t>(count) + 7};
    auto points = std::make_unique<PointStore>();
    TitleBlock title;
    patternedPoints(p, *points, title);
    SheetValues sheet;
    sheet.pointCount = static_cast<std::int16_t>(count);
    sheet.centralMeridian = std::bit_cast<double>(std::uint64_t{p.next()} << 32 | p.next());
    sheet.scale = static_cast<std::int32_t>(p.next());
    sheet.zmin = p.real();
    sheet.zmax = p.real();
    for (int k = 0; k < 4; ++k) {
      sheet.xc[k] = static_cast<float>(k * 1000 - 1500 + count);
      sheet.yc[k] = p.real();
    }
    Bytes expected = statementPointFile(title, sheet, *points);
    SheetValues laidOut = sheet;
    EXPECT_EQ(pointFileBytes(title, laidOut, *points), expected);
    EXPECT_EQ(laidOut.xmin, -1500 + count);  // the extents are formed as the statements form them
    EXPECT_EQ(unitPointFile(title, sheet, *points), expected);
  }
}

TEST(WholeFiles, BoundaryFilesLaidOutWholeAreTheStatementsBytes) {
  struct Case {
    int points, lines;
  };
  const Case cases[] = {
      {0, 0}, {1, 1}, {16, 64}, {17, 65}, {5, 0}, {0, 3}, {-2, -1}, {300, 40}, {kMaxBoundaryPoints, kMaxLines}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " points, " << c.lines << " lines");
    Patterns p{static_cast<std::uint32_t>(c.points * 31 + c.lines)};
    auto store = std::make_unique<BoundaryStore>();
    for (int i = 0; i < kMaxBoundaryPoints; ++i) {
      store->longitude[i] = static_cast<PackedAngle>(p.next());
      store->latitude[i] = static_cast<PackedAngle>(p.next());
    }
    for (int k = 0; k < kMaxLines; ++k) {
      store->length[k] = static_cast<std::int16_t>(p.next() >> 16);
      store->reservedLine[k] = static_cast<std::int16_t>(p.next() >> 16);
    }
    store->pointCount = static_cast<std::int16_t>(c.points);
    store->lineCount = static_cast<std::int16_t>(c.lines);
    store->reserved = static_cast<std::int16_t>(p.next());
    TitleBlock title = blankText<80>();
    title[0] = 'T';
    Bytes expected = statementBoundaryFile(title, *store);
    EXPECT_EQ(boundaryFileBytes(title, *store), expected);
    EXPECT_EQ(unitBoundaryFile(title, *store), expected);
  }
}

// A version-2 file: header byte, records framed as one block each (short
// records only), and the end mark.
std::string recordFile(std::initializer_list<std::string> records) {
  std::string out = "\x4B";
  for (const std::string& r : records) {
    out += static_cast<char>(r.size());
    out += r;
    out += static_cast<char>(r.size());
  }
  return out + "\x82";
}

std::string i16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Lines of 1 to 37 points, a skipped one among them, and negative angles
// only the statement writes: far more than a memory unit's buffer holds, so
// that runs of lines meet its end everywhere.
TEST(WholeFiles, LongBoundaryTextThroughMemoryIsTheStatementsBytes) {
  auto store = std::make_unique<BoundaryStore>();
  Patterns p{5};
  int points = 0;
  int lines = 0;
  while (lines < kMaxLines && points + 37 <= 4000) {
    int length = 1 + lines % 37;
    store->length[lines] = static_cast<std::int16_t>(lines % 50 == 7 ? -length : length);
    ++lines;
    for (int i = 0; i < length; ++i, ++points) {
      // Most points near the one before, as a survey's lines run, so that
      // neighbours share their degrees and minutes or not.
      auto near = [&](const PackedAngle* angles, std::uint32_t range) {
        if (i > 0 && p.next() % 4 != 0)
          return angles[points - 1] + static_cast<PackedAngle>(p.next() % 200001) - 100000;
        return static_cast<PackedAngle>(p.next() % range);
      };
      PackedAngle lon = near(store->longitude, 1800000000u);
      store->longitude[points] = points % 97 == 3 ? -lon : lon;
      store->latitude[points] = near(store->latitude, 900000000u);
    }
  }
  store->lineCount = static_cast<std::int16_t>(lines);
  store->pointCount = static_cast<std::int16_t>(points);
  Bytes expected;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", expected);
  TextWrite(*rt, kMemoryUnit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  for (int k = 0, first = 0; k < lines; ++k) {
    int owned = std::abs(store->length[k]);
    for (int j = first; store->length[k] > 0 && j < first + owned; ++j) {
      statementBoundaryLineOut(*rt, kMemoryUnit, kBoundaryLineWritten, splitPackedAngle(store->longitude[j]),
                               splitPackedAngle(store->latitude[j]), k + 1);
    }
    first += owned;
  }
  closeUnit(*rt, kMemoryUnit);
  ASSERT_GT(expected.size(), 25u * kHostBufferSize);
  EXPECT_EQ(boundaryTextBytes(*store), expected);
}

TEST(WholeFiles, DamagedVersionTwoFilesAreNamed) {
  std::string version = "VERSION    2";
  std::string title(80, ' ');
  std::string sheet501 = i16(501) + std::string(68, '\0');
  std::string counts = i16(3) + i16(2) + i16(0);
  struct Case {
    const char* what;
    FileKind kind;
    std::string bytes;
    Damage damage;
    int where;
    ErrorNumber error;
    const char* message;
  };
  const Case cases[] = {
      {"empty", FileKind::PointFile, "", Damage::NotRecordFile, 0, kErrBadHeader,
       "not a version-2 file: it does not begin with the header byte"},
      {"header byte only", FileKind::PointFile, "\x4B", Damage::RecordMissing, 1, kErrEndOfFile,
       "record 1 (version): the file ends before this record"},
      {"short version record", FileKind::PointFile, recordFile({"VERSION"}), Damage::RecordDamaged, 1, kErrRecordShort,
       "record 1 (version): the record is shorter than its items"},
      {"bad length byte", FileKind::PointFile, "\x4B\x9A", Damage::RecordDamaged, 1, kErrBadLengthByte,
       "record 1 (version): a length byte is damaged"},
      {"no sheet record", FileKind::PointFile, recordFile({version, title}), Damage::RecordMissing, 3, kErrEndOfFile,
       "record 3 (sheet values): the file ends before this record"},
      {"501 points", FileKind::PointFile, recordFile({version, title, sheet501}), Damage::TooManyPoints, 3, 0,
       "record 3 (sheet values): 501 points, more than the 500 a file holds"},
      {"lines own more points than there are", FileKind::BoundaryFile,
       recordFile({version, title, counts, i16(2) + i16(-2), i16(0) + i16(0)}), Damage::LinesPastPoints, 4, 0,
       "record 4 (line lengths): the lines own 4 points, more than the point count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDamage d;
    if (c.kind == FileKind::PointFile) {
      auto file = std::make_unique<PointFile>();
      d = readPointFile(view(c.bytes), *file);
    } else {
      auto file = std::make_unique<BoundaryFile>();
      d = readBoundaryFile(view(c.bytes), *file);
    }
    EXPECT_EQ(d.damage, c.damage);
    EXPECT_EQ(d.where, c.where);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(describeDamage(c.kind, d), c.message);
  }
}

TEST(WholeFiles, DamagedTextFilesNameTheirLine) {
  std::string header = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
  std::string good = " 970312345 300405500   623.5000 WELL1\r\n";
  std::string many = header;
  for (int i = 0; i < 501; ++i) many += good;
  struct Case {
    const char* what;
    std::string bytes;
    Damage damage;
    int where;
    ErrorNumber error;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", Damage::HeaderUnreadable, 1, kErrEndOfFile, "line 1: the header line is missing"},
      {"letters in the scale", "  1  24X00FEET\r\n", Damage::HeaderUnreadable, 1, kErrIntegerField,
       "line 1: the header line does not read: a field is not an integer"},
      {"third data line unreadable", header + good + good + " 9703X2345\r\n", Damage::LineUnreadable, 4,
       kErrIntegerField, "line 4: the data line does not read: a field is not an integer"},
      {"501 data lines", many, Damage::TooManyPoints, 502, 0, "line 502: more than 500 points in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = std::make_unique<PointText>();
    FileDamage d = readPointText(view(c.bytes), *text);
    EXPECT_EQ(d.damage, c.damage);
    EXPECT_EQ(d.where, c.where);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(describeDamage(FileKind::PointText, d), c.message);
  }
  // The lines before the damage are kept, for a reason that comes first.
  auto text = std::make_unique<PointText>();
  readPointText(view(header + good + good + " 9703X2345\r\n"), *text);
  EXPECT_EQ(text->count, 2);

  auto store = std::make_unique<BoundaryStore>();
  FileDamage d = readBoundaryText(view("  1  24000\r\n 97  7 30000 30  2     0ROAD 12\r\n 97  X\r\n"), *store);
  EXPECT_EQ(d.damage, Damage::LineUnreadable);
  EXPECT_EQ(d.where, 3);
}

// Every form of boundary line in a file of its own, first after the title,
// between usual lines and three times over between them (the readers take a
// first line, a line after a usual one and a run of like lines by different
// paths), read by the whole-file reader through
// memory and through a file's buffer as the statement reads it line by
// line: the points, the labels that group them, or the damage. Whichever
// path of the build takes a line, the outputs are the statement's; where
// the line reader compiled for the layout takes one, its fields and length
// are the statement's too.
TEST(WholeFiles, BoundaryLinesOfEveryFormReadAsTheStatementReadsThem) {
  const char* const lines[] = {
      " 97  7 30000 30  2     0ROAD 12",     // the whole layout
      " 97  7 30000 30  2     0R",           // label cut after one character
      " 97  7 30000 30  2     0",            // no label at all
      "  1  2     3  4  5     6ABCDEFGHIJ",  // longer than the layout
      "9 7  7 3 000 30  2 0    ROAD",        // blanks inside fields are zeros
      "999 59 59999 99 59 59999ROAD",        // the largest parts of a usual line
      " 97 60 30000 30  2     0ROAD",        // minutes of 60
      " 97  7 30000 30100     0ROAD",        // minutes of 100
      " 97  7 60000 30  2     0ROAD",        // seconds of 60
      " 97  7 30000 30  2100000ROAD",        // seconds of 100
      " 97 -7 30000 30  2     0ROAD",        // a sign
      " 97\t7 30000 30  2     0ROAD",        // a tab
      " 97  7 30000 30  2     ",             // ends inside the last number
      "999999999999999999999999ROAD",        // angles past 32 bits
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const std::string usual = " 97  7 30001 30  2     1ROAD\r\n";
    const std::string alone = std::string(line) + "\r\n";
    for (const std::string& file :
         {"  1  24000\r\n" + alone + "\x1a", "  1  24000\r\n" + usual + alone + usual + "\x1a",
          "  1  24000\r\n" + usual + alone + alone + alone + usual + "\x1a"}) {
      auto expected = std::make_unique<BoundaryStore>();
      std::array<Label, kMaxLines> expectedLabels;
      FileDamage expectedDamage =
          statementBoundaryText(view(file), kBoundaryLineRead, *expected, expectedLabels.data());
      auto store = std::make_unique<BoundaryStore>();
      std::array<Label, kMaxLines> labels;
      FileDamage damage = readBoundaryText(view(file), *store, labels.data());
      EXPECT_TRUE(sameBoundaryReading(damage, *store, labels.data(), expectedDamage, *expected, expectedLabels.data()))
          << "through memory";
      ScratchDir dir;
      dir.write("IN.LNA", file);
      ConsoleHarness console("");
      openTextRead(console.rt(), 7, "IN.LNA");
      damage = readBoundaryText(console.rt(), 7, *store, labels.data());
      EXPECT_TRUE(sameBoundaryReading(damage, *store, labels.data(), expectedDamage, *expected, expectedLabels.data()))
          << "through a file's buffer";
    }
    // Alone, and with a line after it.
    for (const std::string& text : {alone, alone + std::string(40, ' ') + "\r\n"}) {
      lines::BoundaryLineFields fast;
      int taken = lines::takeBoundaryLine(reinterpret_cast<const unsigned char*>(text.data()),
                                          static_cast<int>(text.size()), fast);
      if (taken > 0) {
        lines::BoundaryLineFields read;
        EXPECT_TRUE(statementBoundaryLine(view(text), kBoundaryLineRead, read));
        EXPECT_EQ(taken, static_cast<int>(std::strlen(line)) + 2);
        EXPECT_TRUE(sameBoundaryFields(read, fast));
      }
    }
  }
  // Written back: the compiled writer's lines are the statement's, also
  // beside lines only the statement writes (a negative angle).
  auto store = std::make_unique<BoundaryStore>();
  const PackedAngle angles[] = {970730000, 0, 999999999, 1000, -970730000, 2147483647};
  constexpr int kCount = static_cast<int>(std::size(angles));
  for (int i = 0; i < kCount; ++i) {
    store->longitude[i] = angles[i];
    store->latitude[i] = angles[kCount - 1 - i];
  }
  store->length[0] = kCount;
  store->lineCount = 1;
  store->pointCount = kCount;
  Bytes expected;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", expected);
  TextWrite(*rt, kMemoryUnit, kBoundaryTitleWritten).put(kBoundaryTitleText).end();
  for (int i = 0; i < kCount; ++i) {
    statementBoundaryLineOut(*rt, kMemoryUnit, kBoundaryLineWritten, splitPackedAngle(store->longitude[i]),
                             splitPackedAngle(store->latitude[i]), 1);
  }
  closeUnit(*rt, kMemoryUnit);
  EXPECT_EQ(boundaryTextBytes(*store), expected);
}

// A boundary text file: the title, then the lines given, each with CR LF.
std::string boundaryText(std::initializer_list<std::string> lines, const char* end = "\x1a") {
  std::string text = "  1  24000\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + end;
}

// n lines of one label, the points all different.
std::string runOf(int n, const char* label) {
  std::string text;
  char line[40];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, " 97%3d%6d 30%3d%6d%s\r\n", i % 60, i % 60000, i / 60 % 60, i * 7 % 60000, label);
    text += line;
  }
  return text;
}

// Whole files read as the statement reads them line by line and groups
// them: the points, lines, labels and damage, through memory and through a
// file's buffer.
TEST(WholeFiles, BoundaryFilesReadAsTheStatementReadsThem) {
  const std::string road = " 97  7 30000 30  2     0ROAD";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"labels, lengths and ends of every form",
       boundaryText({road, road + "  ", road + "  ", road, " 97  7 30001 30  2     1", "", " 97  7 30001 30  2     1",
                     road + "LONGER", road + "LONG", road + "\x7f", road + "\x80\xff", "9 7  7 3 000 30  2 0    R",
                     road + "LONGER", " 97  7 30000 30  2     0ROAD", " 97  7 30000 30  2     0ROAD 12345"})},
      {"the statement's lines between usual ones",
       boundaryText({road, " 97 -7 30000 30  2     0ROAD", road, " 97\t7 30000 30  2     0ROAD", road,
                     " 97 60 30000 30  2     0ROAD", " 97  7 60000 30  2     0ROAD", road,
                     " 97  7 30000 90  0     0ROAD", " 97  7 30000 90  0     1ROAD", road,
                     "180  0     1 30  2     0ROAD", "   150 30000 30  2     0ROAD", road})},
      {"line ends of LF alone", " 1  24000\n" + road + "\n" + road + "\n" + road + "\r\n" + road + "\n"},
      {"carriage returns inside lines", boundaryText({road, road, road + "\rX", road, road, road + "\r", road, road,
                                                      road + "\rROAD", road, "\r" + road, road})},
      {"no closing byte, the last line cut", boundaryText({road, road}, " 97  7 30000 30  2     0RO")},
      {"an unreadable line ends the reading", boundaryText({road, road, " 97  X", road})},
      {"angles past 32 bits", boundaryText({road, road, "999 59 59999 30  2     0ROAD"})},
      {"the first line the statement's", boundaryText({" 97\t7 30000 30  2     0ROAD", road, road})},
      {"a title alone", "  1  24000\r\n\x1a"},
      {"no title", ""},
      {"line ends of CR alone", " 1  24000\r" + road + "\r" + road + "\r\r" + road},
      {"0x1A inside a line and after one", boundaryText({road, road + "\x1a" + road, road})},
      {"a line past the longest record", boundaryText({road, road + std::string(5000, 'X'), road})},
      {"a title past the longest record", boundaryText({std::string(5000, ' '), road})},
      {"8000 points", "  1  24000\r\n" + runOf(7990, "ROAD") + runOf(10, "EDGE")},
      {"8001 points, the last a new label", "  1  24000\r\n" + runOf(8000, "ROAD") + runOf(1, "EDGE")},
      {"8001 points", "  1  24000\r\n" + runOf(7000, "ROAD") + runOf(1001, "EDGE") + runOf(5, "EDGE")},
      {"501 lines",
       [] {
         std::string text = "  1  24000\r\n";
         for (int k = 0; k < 501; ++k) text += runOf(2, k % 2 == 0 ? "A" : "BB");
         return text;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = std::make_unique<BoundaryStore>();
    std::array<Label, kMaxLines> expectedLabels;
    FileDamage expectedDamage =
        statementBoundaryText(view(c.text), kBoundaryLineRead, *expected, expectedLabels.data());
    auto store = std::make_unique<BoundaryStore>();
    std::array<Label, kMaxLines> labels;
    FileDamage damage = readBoundaryText(view(c.text), *store, labels.data());
    EXPECT_TRUE(sameBoundaryReading(damage, *store, labels.data(), expectedDamage, *expected, expectedLabels.data()))
        << static_cast<int>(damage.damage) << " at " << damage.where << ", " << store->pointCount << " points";
    // The same file through a file's buffer.
    ScratchDir dir;
    dir.write("IN.LNA", c.text);
    ConsoleHarness console("");
    Runtime& rt = console.rt();
    openTextRead(rt, 7, "IN.LNA");
    damage = readBoundaryText(rt, 7, *store, labels.data());
    EXPECT_TRUE(sameBoundaryReading(damage, *store, labels.data(), expectedDamage, *expected, expectedLabels.data()));
  }
}

// The same for the point lines: each first after the header, between usual
// lines and three times over between them, read whole through memory and through a file's buffer as the
// statements read it, and the fields the compiled line reader takes the
// statement's.
TEST(WholeFiles, PointLinesOfEveryFormReadAsTheStatementReadsThem) {
  const char* const lines[] = {
      " 970312345 300405500  3343.2688 WELL0001",        // the whole layout
      " 970312345 300405500  -216.8440 W",               // label cut after one character
      " 970312345 300405500      623.5 ",                // no label
      " 970312345 300405500   .-234532 WELL1",           // a minus after the point
      "-970312345 300405500   623.5000 WELL1",           // a sign
      " 970312345 300405500   6.235E+2 WELL1",           // an exponent
      " 970312345 300405500\t  623.5000 WELL1",          // a tab
      "9999999999 300405500   623.5000 WELL1",           // past 32 bits
      " 970312345 300405500   623.5000 WELL1 AND MORE",  // longer than the layout
  };
  const std::string header = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
  for (const char* c : lines) {
    SCOPED_TRACE(c);
    std::string line = std::string(c) + "\r\n";
    std::string text = line + std::string(48, ' ') + "\r\n";
    const std::string usual = " 970312345 300405500  3343.2688 WELL0001\r\n";
    for (const std::string& file : {header + line + "\x1a", header + usual + line + usual + "\x1a",
                                    header + usual + line + line + line + usual + "\x1a"}) {
      auto expected = std::make_unique<PointText>();
      FileDamage expectedDamage = statementPointText(view(file), kPointHeaderRead, kPointLineRead, *expected);
      auto read = std::make_unique<PointText>();
      FileDamage damage = readPointText(view(file), *read);
      EXPECT_TRUE(samePointReading(damage, *read, expectedDamage, *expected)) << "through memory";
      ScratchDir dir;
      dir.write("IN.PTA", file);
      ConsoleHarness console("");
      openTextRead(console.rt(), 7, "IN.PTA");
      damage = readPointHeader(console.rt(), 7, read->header);
      if (!damage) damage = readPointLines(console.rt(), 7, *read);
      EXPECT_TRUE(samePointReading(damage, *read, expectedDamage, *expected)) << "through a file's buffer";
    }
    lines::PointLineFields fast;
    int taken =
        lines::takePointLine(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), fast);
    if (taken == 0) continue;
    auto rt = memoryRuntime();
    connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "PTA", view(text));
    std::int32_t l[2] = {};
    float z = 0;
    std::array<char, 8> label{};
    StatementResult read =
        TextRead(*rt, kMemoryUnit, kPointLineRead, HandleErrorAndEnd).get(l[0]).get(l[1]).get(z).get(label).end();
    EXPECT_TRUE(read.done());
    EXPECT_EQ(taken, static_cast<int>(line.size()));
    EXPECT_EQ(l[0], fast.longitude);
    EXPECT_EQ(l[1], fast.latitude);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(z), std::bit_cast<std::uint32_t>(fast.z));
    EXPECT_EQ(label, fast.label);
  }
}

// Whole point files of every framing read from their bytes as the
// statements read them on a unit holding the same bytes: the header, every
// point, the damage with its line and error number; and the same through a
// file's buffer.
TEST(WholeFiles, PointFilesReadAsTheStatementsReadThem) {
  const std::string header = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0";
  const std::string usual = " 970312345 300405500  3343.2688 WELL0001";
  auto many = [&](int n, const std::string& end) {
    std::string text = header + "\r\n";
    for (int i = 0; i < n; ++i) text += usual + end;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"0x1A alone", "\x1a"},
      {"a header alone, no line end", header},
      {"a header alone", header + "\r\n\x1a"},
      {"an empty header line", "\r\n" + usual + "\r\n"},
      {"line ends of LF alone", header + "\n" + usual + "\n" + usual + "\n" + usual + "\r\n" + usual + "\n"},
      {"line ends of CR alone", header + "\r" + usual + "\r" + usual + "\r\r" + usual},
      {"0x1A inside a line", header + "\r\n" + usual + "\r\n 970312\x1a" + usual + "\r\n"},
      {"0x1A after a line", header + "\r\n" + usual + "\r\n\x1a" + usual + "\r\n"},
      {"tabs", header + "\r\n" + usual + "\r\n 970312345\t300405500  3343.2688 WELL0001\r\n\t" + usual + "\r\n"},
      {"the last line cut", header + "\r\n" + usual + "\r\n" + usual.substr(0, 25)},
      {"the last line cut in its label", header + "\r\n" + usual + "\r\n" + usual.substr(0, 35)},
      {"a line past the longest record", header + "\r\n" + usual + std::string(5000, 'X') + "\r\n" + usual + "\r\n"},
      {"a header past the longest record", header + std::string(5000, ' ') + "\r\n" + usual + "\r\n"},
      {"an unreadable line between usual ones", header + "\r\n" + usual + "\r\n 9703X2345\r\n" + usual + "\r\n"},
      {"an unreadable header", "  1  24X00FEET\r\n" + usual + "\r\n"},
      {"empty lines", header + "\r\n\r\n" + usual + "\r\n\r\n"},
      {"500 points", many(500, "\r\n") + "\x1a"},
      {"501 points", many(501, "\r\n")},
      {"501 points of LF alone", many(501, "\n")},
      {"500 points, then an unreadable line", many(500, "\r\n") + " 9703X2345\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = std::make_unique<PointText>();
    FileDamage expectedDamage = statementPointText(view(c.text), kPointHeaderRead, kPointLineRead, *expected);
    auto read = std::make_unique<PointText>();
    FileDamage damage = readPointText(view(c.text), *read);
    EXPECT_TRUE(samePointReading(damage, *read, expectedDamage, *expected))
        << static_cast<int>(damage.damage) << " at " << damage.where << " error " << damage.error << ", " << read->count
        << " points; the statements: " << static_cast<int>(expectedDamage.damage) << " at " << expectedDamage.where
        << " error " << expectedDamage.error << ", " << expected->count;
    ScratchDir dir;
    dir.write("IN.PTA", c.text);
    ConsoleHarness console("");
    openTextRead(console.rt(), 7, "IN.PTA");
    damage = readPointHeader(console.rt(), 7, read->header);
    if (!damage) damage = readPointLines(console.rt(), 7, *read);
    EXPECT_TRUE(samePointReading(damage, *read, expectedDamage, *expected)) << "through a file's buffer";
  }
}

TEST(WholeFiles, KindsFollowTheExtensionInAnyCase) {
  FileKind kind;
  ASSERT_TRUE(kindOfFileName("archive/sheet1.pta", kind));
  EXPECT_EQ(kind, FileKind::PointText);
  ASSERT_TRUE(kindOfFileName("ROADS.LnB", kind));
  EXPECT_EQ(kind, FileKind::BoundaryFile);
  EXPECT_FALSE(kindOfFileName("notes.txt", kind));
  EXPECT_FALSE(kindOfFileName("PTB", kind));
  EXPECT_EQ(extensionOf(FileKind::PointFile), ".PTB");
}

}  // namespace

namespace {

// The format of the written point line, interpreted: the reference.
constexpr FormatText kPointLineInterpreted = interpretedFormat("(2I10,1X,F10.4,1X,A8)");

// Z values at the edges of the compiled writer's rounding: below 1, at the
// last decimal's midpoints, where 1000 moves the rounding to the seventh
// digit, at 10^4 and past it, signs and zeros, and what is no number.
std::vector<float> edgeZValues() {
  std::vector<float> z = {0.0f,
                          -0.0f,
                          0.5f,
                          -0.5f,
                          0.00004f,
                          -0.00004f,
                          0.00005f,
                          0.99995f,
                          999.9999f,
                          999.99995f,
                          1000.0f,
                          -1000.0f,
                          9999.999f,
                          9999.9995f,
                          -9999.9995f,
                          1e4f,
                          -1e4f,
                          12345.67f,
                          1e7f,
                          1.5f,
                          -1.5f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::denorm_min()};
  for (float v : {0.00005f, 0.5f, 999.99995f, 1000.0f, 9999.9995f, 1e4f}) {
    z.push_back(std::nextafter(v, 0.0f));
    z.push_back(std::nextafter(v, 2e4f));
    z.push_back(-std::nextafter(v, 0.0f));
  }
  return z;
}

}  // namespace

// Seeded: survey values (angles of a sheet, Z of four decimals), angles of
// every size and sign, Z at every edge and of any bits, labels of any bytes.
// Every line the compiled writer takes is the interpreted format's line.
TEST(WholeFiles, PointLinesWrittenAsTheInterpretedFormatWritesThem) {
  Patterns p{31};
  const std::vector<float> edges = edgeZValues();
  auto angle = [&p](int kind) -> std::int32_t {
    switch (kind % 5) {
      case 0:
        return static_cast<std::int32_t>(p.next() % 1800000000u);
      case 1:
        return static_cast<std::int32_t>(p.next() % 1000u);
      case 2:
        return INT32_MAX - static_cast<std::int32_t>(p.next() % 1000u);
      case 3:
        return -static_cast<std::int32_t>(p.next() % 1000000000u);
      default:
        return static_cast<std::int32_t>(p.next() >> (p.next() % 32));
    }
  };
  int compared = 0;
  for (int i = 0; i < 60000; ++i) {
    std::int32_t longitude = angle(i);
    std::int32_t latitude = angle(i / 5);
    float z = 0;
    switch (i % 4) {
      case 0:
        z = static_cast<float>(static_cast<int>(p.next() % 199999999u) - 99999999) / 10000.0f;
        break;
      case 1:
        z = edges[p.next() % edges.size()];
        break;
      case 2:
        z = p.real();
        break;
      default:
        z = static_cast<float>(static_cast<int>(p.next() % 20000001u) - 10000000) / 1000.0f;
    }
    Label label;
    for (char& c : label) c = static_cast<char>(p.next() >> 24);
    char fast[48];
    int length = lines::putPointLine(longitude, latitude, z, label, fast);
    if (length == 0) continue;
    int lost = -1;
    Bytes expected = statementPointLine(kPointLineInterpreted, longitude, latitude, z, label, lost);
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(std::string(fast, static_cast<std::size_t>(length)), std::string(expected.begin(), expected.end()))
        << longitude << " " << latitude << " " << z;
    ++compared;
  }
  // Most lines are the compiled writer's: the comparison is not an empty one.
  EXPECT_GT(compared, 20000);
}

// A whole file of such lines, far past a memory unit's buffer, among them
// lines only the statement writes (negative angles, a Z too wide): the
// interpreted format's bytes, line for line, and the same fields lost.
TEST(WholeFiles, LongPointTextThroughMemoryIsTheStatementsBytes) {
  Patterns p{9};
  const std::vector<float> edges = edgeZValues();
  auto text = std::make_unique<PointText>();
  text->header.scale = 24000;
  text->header.units = {'F', 'E', 'E', 'T'};
  text->count = kMaxPoints;
  for (int i = 0; i < kMaxPoints; ++i) {
    text->longitude[i] = static_cast<std::int32_t>(p.next() % 1800000000u) * (i % 37 == 5 ? -1 : 1);
    text->latitude[i] = static_cast<std::int32_t>(p.next() % 900000000u);
    text->z[i] = i % 3 == 0 ? edges[p.next() % edges.size()]
                            : static_cast<float>(static_cast<int>(p.next() % 199999999u) - 99999999) / 10000.0f;
    for (char& c : text->label[i]) c = static_cast<char>(' ' + p.next() % 95);
  }
  Bytes expected;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "PTA", expected);
  const PointHeader& h = text->header;
  TextWrite header(*rt, kMemoryUnit, kPointHeaderWritten);
  header.put(h.scale).put(h.units);
  for (const DmsAngle& row : h.corners.rows) header.put(row.degrees).put(row.minutes).put(row.seconds);
  header.end();
  for (int i = 0; i < kMaxPoints; ++i) {
    statementPointLineOut(*rt, kMemoryUnit, kPointLineInterpreted, text->longitude[i], text->latitude[i], text->z[i],
                          text->label[i]);
  }
  int expectedLost = overflowFieldCount(*rt, kMemoryUnit);
  closeUnit(*rt, kMemoryUnit);
  ASSERT_GT(expected.size(), 4u * kHostBufferSize);
  ASSERT_GT(expectedLost, 0);
  int lost = -1;
  EXPECT_EQ(pointTextBytes(*text, &lost), expected);
  EXPECT_EQ(lost, expectedLost);
}

// A file, and the same bytes with one byte changed and cut at each place:
// every place for a small file, every STEPth for a large one.
std::vector<Bytes> changedAndCut(const Bytes& whole, std::size_t step, Patterns& p) {
  std::vector<Bytes> variants = {whole};
  if (whole.size() <= 2000) step = 1;
  for (std::size_t at = 0; at < whole.size(); at += step) {
    Bytes changed = whole;
    changed[at] = static_cast<unsigned char>(changed[at] + 1 + p.next() % 255);
    variants.push_back(changed);
    variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return variants;
}

// The records of a file the writers laid out, framed again with `pad` more
// bytes each after their items: a file the writers never make, which reads
// to the same values, its records' ends skipped over.
Bytes paddedRecords(const Bytes& whole, std::size_t pad) {
  Bytes out{kRecordHeader};
  Bytes record;
  std::size_t at = 1;
  while (at < whole.size() && whole[at] != kRecordEndMark) {
    const unsigned char length = whole[at];
    const std::size_t n = length == kBlockContinues ? static_cast<std::size_t>(kBlockSize) : length;
    record.insert(record.end(), whole.begin() + static_cast<std::ptrdiff_t>(at + 1),
                  whole.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
    at += n + 2;
    if (length == kBlockContinues) continue;
    record.resize(record.size() + pad, 0x5A);
    const std::size_t start = out.size();
    out.resize(start + framedRecordLength(record.size()));
    FramedRecord r = beginFramedRecord(out.data() + start, record.size());
    putFramedBytes(r, record.data(), record.size());
    endFramedRecord(r);
    record.clear();
  }
  out.push_back(kRecordEndMark);
  return out;
}

// A laid-out file, each byte changed and cut at every place, and padded
// records (whole, changed and cut too).
std::vector<Bytes> versionTwoVariants(const Bytes& whole, std::size_t step, Patterns& p) {
  std::vector<Bytes> variants = changedAndCut(whole, step, p);
  for (std::size_t pad : {1u, 200u}) variants.push_back(paddedRecords(whole, pad));
  for (Bytes& b : changedAndCut(paddedRecords(whole, 127), 3 * step, p)) variants.push_back(std::move(b));
  return variants;
}

// Version-2 files as the writers lay them out, and the same bytes changed,
// cut or framed otherwise: the readers of the bytes read what the record
// statements on a unit read, damage included, both the one taking records
// where they lie and the statements over the bytes (which read every file
// the first refuses). Counts at the block edges and past the store.
TEST(WholeFiles, VersionTwoFilesReadAsTheRecordStatementsReadThem) {
  Patterns p{17};
  int files = 0;
  int damaged = 0;
  for (int count : {0, 1, 10, 11, 16, 32, 33, kMaxPoints, kMaxPoints + 1, -3}) {
    SCOPED_TRACE(count);
    auto points = std::make_unique<PointStore>();
    TitleBlock title;
    patternedPoints(p, *points, title);
    SheetValues sheet;
    sheet.pointCount = static_cast<std::int16_t>(count);
    sheet.centralMeridian = 97.25;
    sheet.scale = 24000;
    for (int k = 0; k < 4; ++k) sheet.xc[k] = sheet.yc[k] = p.real();
    for (const Bytes& bytes : versionTwoVariants(pointFileBytes(title, sheet, *points), 37, p)) {
      auto fast = std::make_unique<PointFile>();
      auto inMemory = std::make_unique<PointFile>();
      auto reference = std::make_unique<PointFile>();
      FileDamage d = readPointFile(bytes, *fast);
      FileDamage m = bytesReadPointFile(bytes, *inMemory);
      FileDamage e = statementReadPointFile(bytes, *reference);
      ASSERT_TRUE(samePointFileReading(d, *fast, e, *reference)) << bytes.size() << " bytes";
      ASSERT_TRUE(samePointFileReading(m, *inMemory, e, *reference)) << bytes.size() << " bytes";
      ++files;
      damaged += e ? 1 : 0;
    }
  }
  for (int lines : {0, 1, 64, 65, kMaxLines, kMaxLines + 1}) {
    SCOPED_TRACE(lines);
    auto store = std::make_unique<BoundaryStore>();
    int points = 0;
    for (int k = 0; k < lines && k < kMaxLines; ++k) {
      int length = 1 + static_cast<int>(p.next() % 16);
      store->length[k] = static_cast<std::int16_t>(k % 9 == 4 ? -length : length);
      store->reservedLine[k] = static_cast<std::int16_t>(p.next());
      points += length;
    }
    store->lineCount = static_cast<std::int16_t>(lines);
    store->pointCount = static_cast<std::int16_t>(points);
    store->reserved = static_cast<std::int16_t>(p.next());
    for (int i = 0; i < points; ++i) {
      store->longitude[i] = static_cast<PackedAngle>(p.next());
      store->latitude[i] = static_cast<PackedAngle>(p.next());
    }
    TitleBlock title;
    for (char& c : title) c = static_cast<char>(p.next() >> 24);
    for (const Bytes& bytes : versionTwoVariants(boundaryFileBytes(title, *store), 41, p)) {
      auto fast = std::make_unique<BoundaryFile>();
      auto inMemory = std::make_unique<BoundaryFile>();
      auto reference = std::make_unique<BoundaryFile>();
      FileDamage d = readBoundaryFile(bytes, *fast);
      FileDamage m = bytesReadBoundaryFile(bytes, *inMemory);
      FileDamage e = statementReadBoundaryFile(bytes, *reference);
      ASSERT_TRUE(sameBoundaryFileReading(d, *fast, e, *reference)) << bytes.size() << " bytes";
      ASSERT_TRUE(sameBoundaryFileReading(m, *inMemory, e, *reference)) << bytes.size() << " bytes";
      ++files;
      damaged += e ? 1 : 0;
    }
  }
  // Both sides of the comparison are wide: many files read whole, many not.
  EXPECT_GT(files, 1000);
  EXPECT_GT(damaged, 500);
  EXPECT_GT(files - damaged, 200);
}
