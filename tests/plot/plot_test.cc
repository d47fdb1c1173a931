// Pictures of sheets and the archive report: what they draw where, what
// they note, and that they stay small and well-formed on awkward input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "formats/pointtext.h"
#include "formats/sheet.h"
#include "plot/drawing.h"
#include "plot/report.h"
#include "plot/sheetplot.h"
#include "plot/sketch.h"

namespace {

// Binary mode keeps every byte as stored, since text mode may alter line ends on some platforms. A
// file that can't be opened records a failure with its path and still yields empty Bytes: the
// function returns a value, so an ASSERT, which needs a void function, could not be used here.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sample(const std::string& name) { return std::string(ASC_SAMPLES_DIR) + "/" + name; }

// Each call loads the sample afresh, so a test may change points, name or units of its sheet
// without touching what another test sees.
std::unique_ptr<PlotSheet> sampleSheet() {
  return loadPlotSheet("SHEET1.PTA", FileKind::PointText, readBytes(sample("SHEET1.PTA")));
}

std::unique_ptr<PlotBoundary> sampleRoads() {
  return loadPlotBoundary("ROADS.LNA", FileKind::BoundaryText, readBytes(sample("ROADS.LNA")));
}

// The search resumes one character after each match, so overlapping matches count separately.
// Patterns passed here must be specific enough to match just the elements meant.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A note must match in full, so a changed wording or point number fails the test where a search
// for part of it might not.
bool hasNote(const SheetPicture& picture, const std::string& note) {
  for (const std::string& n : picture.notes) {
    if (n == note) return true;
  }
  return false;
}

// Every x-like and y-like coordinate lies on the picture.
void expectInsidePicture(const std::string& svg) {
  // The pattern needs the delimiter re around the raw string because it contains a bracket
  // followed by a quote. The first width and height pair found is taken as the size of the
  // picture. A failed ASSERT leaves only this helper, and the calling test runs on.
  std::smatch size;
  ASSERT_TRUE(std::regex_search(svg, size, std::regex(R"re(width="(\d+)" height="(\d+)")re")));
  double width = std::stod(size[1]), height = std::stod(size[2]);
  // The word boundary and the equals sign right after the name keep out attributes such as rx, dx
  // or x1. Coordinates inside path data and point lists are not matched, which is why the clipping
  // test reads its path separately.
  std::regex coordinate(R"re(\b(cx|cy|x|y)="(-?[\d.]+)")re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), coordinate); it != std::sregex_iterator(); ++it) {
    double v = std::stod((*it)[2]);
    bool isX = (*it)[1].str().find('x') != std::string::npos;
    EXPECT_GE(v, 0) << it->str();
    EXPECT_LE(v, isX ? width : height) << it->str();
  }
}

TEST(Viridis, StandardEndsAndMiddleClampedOutsideTheRange) {
  EXPECT_EQ(viridisColour(0), "#440154");
  EXPECT_EQ(viridisColour(0.5), "#21918c");
  EXPECT_EQ(viridisColour(1), "#fde725");
  // Being halfway at 0.05 puts the second stop at 0.1, so this value checks the blending between
  // stops and not just the stops themselves.
  EXPECT_EQ(viridisColour(0.05), "#461365");  // halfway between the first two stops
  EXPECT_EQ(viridisColour(-3), "#440154");
  EXPECT_EQ(viridisColour(7), "#fde725");
  // NaN compares false with everything, so a plain clamp can let it through, and turning it into
  // an integer index would be undefined. The expected result is the colour of the lowest value.
  EXPECT_EQ(viridisColour(NAN), "#440154");
}

TEST(SheetPicture, SampleDrawsFramePointsAndLinesWithNothingToNote) {
  auto sheet = sampleSheet();
  auto roads = sampleRoads();
  ASSERT_TRUE(sheet->problems.empty());
  // The first option turns the point labels on, the second asks for a thumbnail.
  SheetPicture picture = plotSheet(*sheet, {roads.get()}, PlotOptions{true, false});
  const std::string& svg = picture.svg;
  // The streamed text is evaluated only when the expectation fails, that is when there is at least
  // one note, so front() is never called on an empty list.
  EXPECT_TRUE(picture.notes.empty()) << picture.notes.front();
  EXPECT_EQ(count(svg, "<polygon fill=\"none\" stroke=\"#000000\""), 1);
  EXPECT_EQ(count(svg, "<path d=\"M"), 3);  // one stroke per boundary line
  EXPECT_EQ(count(svg, "r=\"3.5\" fill=\"#"), 9);
  // The pattern includes the end of the element, so it counts only elements whose last attribute
  // is this fill. One match each for the two end colours shows that the Z range is stretched over
  // exactly the sample's lowest and highest points.
  EXPECT_EQ(count(svg, "fill=\"#440154\"/>"), 1);  // the lowest Z, WELL2
  EXPECT_EQ(count(svg, "fill=\"#fde725\"/>"), 1);  // the highest, TOWER
  EXPECT_NE(svg.find(">WELL2</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Z (FEET)</text>"), std::string::npos);
  EXPECT_NE(svg.find("scale 1:24000, 9 points, 3 boundary lines (15 points)"), std::string::npos);
  EXPECT_NE(svg.find(">30&#176;00'00&quot;N</text>"), std::string::npos);
  EXPECT_NE(svg.find(">97&#176;07'00&quot;W</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2 km</text>"), std::string::npos);
  expectInsidePicture(svg);
}

TEST(SheetPicture, VersionTwoFileGivesTheSamePictureAsItsText) {
  // The text file projected here and the importer's .PTB of it must agree.
  auto text = std::make_unique<PointText>();
  ASSERT_FALSE(readPointText(readBytes(sample("SHEET1.PTA")), *text));
  auto points = std::make_unique<PointStore>();
  // The values are built up in order: the scale from the header, then the sheet from its corners,
  // and only then are the points projected with them. pointFileBytes writes the finished values
  // and points, so each step must have succeeded before it, hence the ASSERTs.
  SheetValues values;
  values.scale = text->header.scale;
  ASSERT_FALSE(computeSheet(text->header.corners, values));
  ASSERT_FALSE(projectPoints(*text, values, *points));
  TitleBlock title = blankText<80>();
  // The title block is otherwise blank. The units must be in it because the picture prints them
  // beside the colour bar, and the two pictures are compared as whole strings.
  setTitleUnits(title, text->header.units);
  Bytes file = pointFileBytes(title, values, *points);
  auto fromFile = loadPlotSheet("SHEET1", FileKind::PointFile, file);
  auto fromText = sampleSheet();
  // The name is drawn into the picture, so both sheets need the same one or the comparison would
  // fail on the title alone.
  fromText->name = "SHEET1";
  auto roads = sampleRoads();
  for (bool labels : {false, true}) {
    EXPECT_EQ(plotSheet(*fromFile, {roads.get()}, {labels, false}).svg,
              plotSheet(*fromText, {roads.get()}, {labels, false}).svg);
  }
}

TEST(SheetPicture, PointOutsideTheFrameGetsARingAndANote) {
  auto sheet = sampleSheet();
  sheet->points.x[0] = sheet->sheet.xc[2] + 400;  // a little east of the frame: still in view
  sheet->points.x[1] = 1e7f;                      // far away: held at the picture's edge
  sheet->points.y[2] = NAN;                       // cannot be drawn at all
  // The positions were changed after loading, so the notes must come from plotSheet's own check
  // against the frame and not from the loader.
  SheetPicture picture = plotSheet(*sheet, {}, {});
  EXPECT_TRUE(hasNote(picture, "point 1 (WELL1) lies outside the frame"));
  EXPECT_TRUE(hasNote(picture, "point 2 (WELL2) lies outside the frame"));
  EXPECT_TRUE(hasNote(picture, "point 3 (SPRING1): the position is not a number"));
  // Two points are ringed, the near one and the far one. Of the sample's nine dots eight remain,
  // because the point with a NaN coordinate gets neither a dot nor a ring.
  EXPECT_EQ(count(picture.svg, " r=\"7\"/>"), 2);
  EXPECT_EQ(count(picture.svg, "r=\"3.5\" fill=\"#"), 8);
  EXPECT_NE(picture.svg.find(">point 1 (WELL1) lies outside the frame</text>"), std::string::npos);
  expectInsidePicture(picture.svg);
}

TEST(SheetPicture, LineLeavingOrJumpingAcrossTheFrameIsNotedAndClipped) {
  auto sheet = sampleSheet();
  auto lines = std::make_unique<PlotBoundary>();
  // This boundary is filled by hand and not by loadPlotBoundary, so the test itself sets the name
  // that the notes quote and the loaded flag.
  lines->name = "L.LNB";
  lines->loaded = true;
  BoundaryStore& s = lines->store;
  // Line 1: inside, then 2 degrees west (outside, far beyond the picture).
  // Line 2: from the south-west corner to the north-east corner in one step.
  // Line 3 is skipped and line 4 has one point: neither leaves the frame.
  const PackedAngle lon[] = {970400000, 990400000, 970730000, 970000000, 980000000, 970300000};
  // Packed angles hold degrees, two digits of minutes and five digits of thousandths of a second:
  // 970730000 is 97 07 30.000 west and 300730000 is 30 07 30.000 north, the sheet's western and
  // northern limits.
  const PackedAngle lat[] = {300300000, 300300000, 300000000, 300730000, 300000000, 300300000};
  for (int i = 0; i < 6; ++i) {
    s.longitude[i] = lon[i];
    s.latitude[i] = lat[i];
  }
  s.pointCount = 6;
  s.lineCount = 4;
  s.length[0] = 2;
  s.length[1] = 2;
  s.length[2] = -1;
  s.length[3] = 1;
  SheetPicture picture = plotSheet(*sheet, {lines.get()}, {});
  EXPECT_TRUE(hasNote(picture, "L.LNB line 1 leaves the frame at point 2"));
  EXPECT_TRUE(hasNote(picture, "L.LNB line 2 jumps across the sheet between points 1 and 2"));
  EXPECT_EQ(picture.notes.size(), 2u) << ::testing::PrintToString(picture.notes);
  EXPECT_EQ(count(picture.svg, "<path d=\"M"), 3);
  EXPECT_NE(picture.svg.find("l0 0\"/>"), std::string::npos);  // the one-point line as a dot
  expectInsidePicture(picture.svg);
  std::smatch path;
  ASSERT_TRUE(std::regex_search(picture.svg, path, std::regex(R"re(<path d="M([\d.]+) [\d.]+l(-?[\d.]+) )re")));
  // Unclipped, the line would run far past this: 2 degrees is 120 minutes, 16 times the sheet's
  // width of 7.5 minutes.
  EXPECT_LE(std::stod(path[1]) + std::stod(path[2]), 851);  // line 1 ends at the picture's edge
}

TEST(SheetPicture, LabelsAvoidEachOtherWhereTheyCan) {
  auto sheet = sampleSheet();
  // Four points on one spot: four different places for their labels.
  for (int i = 1; i < 4; ++i) {
    sheet->points.x[i] = sheet->points.x[0];
    sheet->points.y[i] = sheet->points.y[0];
  }
  std::string svg = plotSheet(*sheet, {}, {true, false}).svg;
  // Only the labels of the four moved points are collected. The other points keep their own places
  // and play no part in the comparison.
  std::regex label(R"re(<text x="([\d.]+)" y="([\d.]+)">(WELL1|WELL2|SPRING1|BM-14)</text>)re");
  std::vector<std::pair<double, double>> places;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it) {
    places.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  // The loops below index four places, so a dropped label has to stop the test here.
  ASSERT_EQ(places.size(), 4u);
  for (std::size_t a = 0; a < 4; ++a) {
    for (std::size_t b = a + 1; b < 4; ++b) {
      // Two labels count as apart when they differ by at least 37.8 across or 9 down; either is
      // enough. The factor 7 is the length of SPRING1, the longest of the four names.
      bool apart =
          std::abs(places[a].first - places[b].first) >= 5.4 * 7 || std::abs(places[a].second - places[b].second) >= 9;
      EXPECT_TRUE(apart) << a << " and " << b;
    }
  }
}

TEST(SheetPicture, ForeignBytesInLabelsAndNamesStayWellFormed) {
  auto sheet = sampleSheet();
  // A name is UTF-8 (a byte that is no character shows as U+FFFD); a
  // label and the units are Latin-1, a character a byte.
  sheet->name = "A&B<\x01>caf\xc3\xa9\xff.PTA";
  // The label fills its eight characters without a terminator, hence the copy by count. The same
  // character 233 is the single byte e9 here, and the two trailing spaces must not appear in the
  // picture.
  const char label[8] = {'<', '&', '"', '\x01', '\xe9', 'x', ' ', ' '};
  std::copy_n(label, 8, sheet->points.label[0].begin());
  sheet->units = {'\xb5', 'G', 'A', 'L'};
  std::string svg = plotSheet(*sheet, {}, {true, false}).svg;
  EXPECT_NE(svg.find("<title>A&amp;B&lt;&#65533;&gt;caf&#233;&#65533;.PTA</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">&lt;&amp;&quot;&#65533;&#233;x</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Z (&#181;GAL)</text>"), std::string::npos);
  // Every byte must be a line feed or printable ASCII. The test works whether char is signed or
  // not: a byte from 80 up is either negative or above 7f, and both fail.
  for (char c : svg) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f));
}

TEST(SheetPicture, DamagedFilesKeepWhatCanBeDrawn) {
  std::string dir = std::string(ASC_EXPORT_GOLDEN) + "/damaged_point_files/before/";
  struct Case {
    const char* file;
    bool frame;
    int points;
  } cases[] = {{"GOOD.PTB", true, 2},
               {"TOOMANY.PTB", true, 0},
               {"NOLABELS.PTB", true, 2},
               {"CUT.PTB", true, 0},
               {"BADBYTE.PTB", false, 0}};
  for (const Case& c : cases) {
    // loadPlotSheet returns a sheet to draw from even when it lists problems. What the picture
    // holds depends on how much could be read: NOLABELS.PTB keeps its frame and both points,
    // CUT.PTB only the frame, BADBYTE.PTB neither.
    auto sheet = loadPlotSheet(c.file, FileKind::PointFile, readBytes(dir + c.file));
    SheetPicture picture = plotSheet(*sheet, {}, {true, false});
    EXPECT_EQ(count(picture.svg, "<polygon"), c.frame ? 1 : 0) << c.file;
    EXPECT_EQ(count(picture.svg, "r=\"3.5\" fill"), c.points) << c.file;
    EXPECT_EQ(sheet->problems.empty(), std::string(c.file) == "GOOD.PTB") << c.file;
  }
}

TEST(SheetPicture, FullSheetStaysSmall) {
  // 500 points on a grid and 8000 boundary points in 500 zigzag lines.
  auto sheet = sampleSheet();
  // Rows of 25 points make 20 rows. The offsets from corner 0 reach 24 * 480 + 37 = 11557 metres
  // east and 19 * 680 + 11 = 12931 metres north.
  for (int i = 0; i < kMaxPoints; ++i) {
    sheet->points.x[i] = sheet->sheet.xc[0] + 480.0f * static_cast<float>(i % 25) + 37;
    sheet->points.y[i] = sheet->sheet.yc[0] + 680.0f * static_cast<float>(i / 25) + 11;
    sheet->points.z[i] = static_cast<float>(i) * 1.25f;
    std::snprintf(sheet->points.label[i].data(), 9, "P%-7d", i + 1);
  }
  sheet->pointCount = kMaxPoints;
  auto lines = std::make_unique<PlotBoundary>();
  lines->name = "LINES.LNB";
  lines->loaded = true;
  for (int i = 0; i < kMaxBoundaryPoints; ++i) {
    lines->store.longitude[i] = 970700000 - (i % 16) * 2500000 - (i / 16) * 937;
    lines->store.latitude[i] = 300030000 + (i / 16) * 1300 + (i % 2) * 20000;
  }
  lines->store.pointCount = kMaxBoundaryPoints;
  lines->store.lineCount = kMaxLines;
  // The lengths must add up to the point count: 500 lines of 16 points are the 8000 stored above.
  for (int k = 0; k < kMaxLines; ++k) lines->store.length[k] = 16;
  SheetPicture picture = plotSheet(*sheet, {lines.get()}, {true, false});
  EXPECT_LT(picture.svg.size(), 200000u);
  // The counts go with the size limit: they show that the picture is small without any line or dot
  // having been left out.
  EXPECT_EQ(count(picture.svg, "<path d=\"M"), kMaxLines);
  EXPECT_EQ(count(picture.svg, "r=\"3.5\" fill"), kMaxPoints);
  EXPECT_LT(plotSheet(*sheet, {lines.get()}, {false, true}).svg.size(), 60000u);
}

TEST(SheetPicture, ThumbnailHasNoText) {
  auto sheet = sampleSheet();
  auto roads = sampleRoads();
  // Labels are asked for together with the thumbnail, so the test shows that the thumbnail option
  // wins.
  std::string svg = plotSheet(*sheet, {roads.get()}, {true, true}).svg;
  EXPECT_EQ(svg.find("<text"), std::string::npos);
  // In a thumbnail each dot is a horizontal step of zero length in a path, not a circle of its
  // own, so the nine points show up as nine such steps.
  EXPECT_EQ(count(svg, "h0"), 9);                                                              // the dots
  EXPECT_FALSE(std::regex_search(svg, std::regex(R"re(\b(points|d|cx|cy)="[^"]*\d\.\d)re")));  // whole pixels only
}

// The cell of a geographic position on the sample sheet's sketch.
int cellOf(const PlotSheet& sheet, const Sketch& sketch, PackedAngle lon, PackedAngle lat) {
  PointText one;
  one.count = 1;
  one.longitude[0] = lon;
  one.latitude[0] = lat;
  auto store = std::make_unique<PointStore>();
  // The sheet is constant, so projectPoints works on a copy of its values.
  SheetValues values = sheet.sheet;
  projectPoints(one, values, *store);
  double x0 = *std::min_element(sheet.sheet.xc, sheet.sheet.xc + 4);
  double x1 = *std::max_element(sheet.sheet.xc, sheet.sheet.xc + 4);
  double y1 = *std::max_element(sheet.sheet.yc, sheet.sheet.yc + 4);
  // Cells are square, so the size found from the width serves for rows too. Rows count down from
  // the northern edge and columns from the western one, and the index runs row by row. The
  // position must lie inside the frame: one exactly on the eastern edge could give a column equal
  // to the width and so the first cell of the next row.
  double cell = (x1 - x0) / sketch.width;
  return static_cast<int>((y1 - store->y[0]) / cell) * sketch.width + static_cast<int>((store->x[0] - x0) / cell);
}

TEST(Sketch, SampleSheetFramePointsAndTheirZClasses) {
  auto sheet = sampleSheet();
  Sketch s = sketchOf(*sheet, nullptr);
  // The sheet is a little taller than wide on the ground.
  EXPECT_EQ(s.height, kSketchCells);
  EXPECT_GT(s.width, 30);
  // The longer side gets all the cells and the shorter one its share, which keeps the shape of the
  // sheet.
  EXPECT_LT(s.width, kSketchCells);
  ASSERT_TRUE(s.hasFrame);
  // Frame corners are held in tenths of a cell, so the far edge is ten times the number of cells.
  EXPECT_EQ(*std::max_element(s.frameY, s.frameY + 4), kSketchCells * 10);
  EXPECT_EQ(*std::min_element(s.frameY, s.frameY + 4), 0);
  // A cell without a point holds -1. Nine filled cells mean that no two sample points fell into
  // the same one.
  EXPECT_EQ(std::count_if(s.zClass.begin(), s.zClass.end(), [](int c) { return c >= 0; }), 9);
  EXPECT_EQ(std::count(s.line.begin(), s.line.end(), true), 0);
  // TOWER (97 00 30 W, 30 07 10 N) has the highest Z, WELL2 (97 05 00, 30 06 00) the lowest.
  EXPECT_EQ(s.zClass[static_cast<std::size_t>(cellOf(*sheet, s, 970030000, 300710000))], kZClasses - 1);
  EXPECT_EQ(s.zClass[static_cast<std::size_t>(cellOf(*sheet, s, 970500000, 300600000))], 0);
}

TEST(Sketch, BoundaryLinesAreUnbrokenRunsOfCells) {
  auto roads = sampleRoads();
  PlotSheet none;
  // With an empty sheet there is neither frame nor point, so the extent of the sketch has to come
  // from the lines alone.
  Sketch s = sketchOf(none, roads.get());
  ASSERT_GT(s.width, 0);
  EXPECT_FALSE(s.hasFrame);
  EXPECT_EQ(std::count_if(s.zClass.begin(), s.zClass.end(), [](int c) { return c >= 0; }), 0);
  // Counting the marked cells keeps the test from passing on a sketch without any lines.
  int marked = 0;
  for (int r = 0; r < s.height; ++r) {
    for (int c = 0; c < s.width; ++c) {
      if (!s.line[static_cast<std::size_t>(r * s.width + c)]) continue;
      ++marked;
      bool neighbour = false;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          int rr = r + dr, cc = c + dc;
          // The cell itself is left out, or each one would count as its own neighbour. The range
          // checks keep the index from wrapping into the next row at the edges.
          if ((dr || dc) && rr >= 0 && rr < s.height && cc >= 0 && cc < s.width)
            neighbour = neighbour || s.line[static_cast<std::size_t>(rr * s.width + cc)];
        }
      EXPECT_TRUE(neighbour) << "a lone line cell at " << r << "," << c;
    }
  }
  EXPECT_GT(marked, 2 * kSketchCells);  // three lines across the sheet
}

// The text holds width, height, frame, cells with points, their classes and cells with lines,
// separated by spaces. Bits are packed six to a character in the base64 alphabet, the last group
// filled up with zeros: 20 gives U, 31 gives f, 36 gives k. A single dot stands for a part that is
// absent.
TEST(Sketch, TextIsTheFormatThePageDecodes) {
  Sketch s;
  s.width = 2;
  s.height = 2;
  s.zClass = {-1, 3, -1, 7};
  s.line = {true, false, false, true};
  // Points in cells 1 and 3: 0101 -> 010100; classes 011 111; lines 1001 -> 100100.
  EXPECT_EQ(sketchText(s), "2 2 . U f k");
  s.hasFrame = true;
  // The frame is written as x,y pairs in corner order, so corner 2 is the third pair. The value 20
  // is the far edge of a sketch two cells wide.
  s.frameX[2] = 20;
  s.frameY[2] = 20;
  s.line.assign(4, false);
  EXPECT_EQ(sketchText(s), "2 2 0,0,0,0,20,20,0,0 U f .");
  EXPECT_EQ(sketchText(Sketch{}), "");
}

TEST(Sketch, FullSizeFilesStaySmall) {
  auto sheet = sampleSheet();
  sheet->pointCount = kMaxPoints;
  for (int i = 0; i < kMaxPoints; ++i) {
    sheet->points.x[i] = sheet->sheet.xc[0] + static_cast<float>(i % 25) * 450.0f;
    sheet->points.y[i] = sheet->sheet.yc[0] + static_cast<float>(i / 25) * 690.0f;
    // 7919 shares no factor with 2400, so the 500 values are all different and jump about: 0, 719,
    // 1438 and so on. Neighbouring points thus get varied classes, and the text can't be short
    // merely because the classes repeat.
    sheet->points.z[i] = static_cast<float>(i * 7919 % 2400);
  }
  auto lines = std::make_unique<PlotBoundary>();
  lines->loaded = true;
  for (int i = 0; i < kMaxBoundaryPoints; ++i) {
    lines->store.longitude[i] = 970700000 - (i % 16) * 2500000 / 5 - (i / 16) * 937;
    lines->store.latitude[i] = 300030000 + (i / 16) * 1300 + (i % 2) * 20000;
  }
  lines->store.pointCount = kMaxBoundaryPoints;
  lines->store.lineCount = kMaxLines;
  for (int k = 0; k < kMaxLines; ++k) lines->store.length[k] = 16;
  PlotSheet none;
  // Points and lines are sketched separately, each held to the limit on its own.
  EXPECT_LT(sketchText(sketchOf(*sheet, nullptr)).size(), 600u);
  EXPECT_LT(sketchText(sketchOf(none, lines.get())).size(), 600u);
}

std::vector<std::string> textsOf(const std::vector<PlacedText>& items) {
  std::vector<std::string> texts;
  for (const PlacedText& t : items) texts.push_back(t.text);
  return texts;
}

TEST(SheetDrawing, ColourBarTicksAreRoundValuesClearOfTheTitle) {
  auto sheet = sampleSheet();  // Z from -12.25 to 712
  SheetDrawing d = drawingOf(*sheet, {}, {});
  ASSERT_TRUE(d.bar.shown);
  // Steps of 200 are the round values within the range; 800 would lie above the highest Z and -200
  // below the lowest.
  EXPECT_EQ(textsOf(d.bar.tickText), (std::vector<std::string>{"0", "200", "400", "600"}));
  EXPECT_EQ(d.bar.title.text, "Z (FEET)");
  const double textHeight = kFullPicture.barSize;
  for (std::size_t i = 0; i < d.bar.ticks.size(); ++i) {
    double y = d.bar.ticks[i].a.y;
    EXPECT_GE(y, d.bar.top);
    EXPECT_LE(y, d.bar.top + d.bar.height);
    if (i > 0) {
      // Picture y grows downwards, so a higher Z must have a smaller y.
      EXPECT_LT(y, d.bar.ticks[i - 1].a.y);  // higher Z higher up
    }
    // The label's position less the text height is its upper edge, which has to stay more than 4
    // below the title's position.
    EXPECT_GT(d.bar.tickText[i].at.y - textHeight, d.bar.title.at.y + 4) << d.bar.tickText[i].text;
  }
  // 0 stands where -12.25 to 712 puts it.
  EXPECT_NEAR(d.bar.ticks[0].a.y, d.bar.top + d.bar.height * 712 / 724.25, 1e-9);
  // One Z only: the value itself, in the middle.
  for (int i = 0; i < sheet->pointCount; ++i) sheet->points.z[i] = 623.5f;
  // With the lowest Z equal to the highest there is no span to divide into steps, so this case
  // can't go the usual way.
  d = drawingOf(*sheet, {}, {});
  EXPECT_EQ(textsOf(d.bar.tickText), (std::vector<std::string>{"623.5"}));
}

TEST(SheetDrawing, LegendNamesPointsLinesAndRingsWhereThereAreAny) {
  auto sheet = sampleSheet();
  auto roads = sampleRoads();
  PlotSheet none;
  // Entries are collected in drawing order, so the comparisons check their order as well as their
  // presence.
  auto legend = [](const SheetDrawing& d) {
    std::vector<std::string> texts;
    for (const LegendEntry& e : d.legend) texts.push_back(e.text.text);
    return texts;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(legend(drawingOf(*sheet, {roads.get()}, {})), (Texts{"points, coloured by Z", "boundary lines"}));
  EXPECT_EQ(legend(drawingOf(*sheet, {}, {})), (Texts{"points, coloured by Z"}));
  EXPECT_EQ(legend(drawingOf(none, {roads.get()}, {})), (Texts{"boundary lines"}));
  EXPECT_EQ(legend(drawingOf(none, {}, {})), (Texts{}));
  // Moving one point far away adds the entry for rings, which the unchanged sheet does not have.
  sheet->points.x[0] = 1e7f;
  EXPECT_EQ(legend(drawingOf(*sheet, {}, {})), (Texts{"points, coloured by Z", "outside the frame"}));
  std::string svg = plotSheet(*sheet, {roads.get()}, {}).svg;
  EXPECT_NE(svg.find(">boundary lines</text>"), std::string::npos);
}

TEST(SheetDrawing, EveryFrameEdgeCarriesItsLabels) {
  auto sheet = sampleSheet();
  SheetDrawing d = drawingOf(*sheet, {}, {});
  ASSERT_FALSE(d.frame.empty());
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  // The frame need not be an exact rectangle in the picture, so its extremes are taken. The top is
  // the smallest y.
  for (Pixel p : d.frame) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  std::vector<std::string> north, south, west, east;
  for (const PlacedText& t : d.tickText) {
    if (t.anchor == Anchor::Middle && t.at.y < top) north.push_back(t.text);
    if (t.anchor == Anchor::Middle && t.at.y > bottom) south.push_back(t.text);
    if (t.anchor == Anchor::End && t.at.x < left) west.push_back(t.text);
    if (t.anchor == Anchor::Start && t.at.x > right) east.push_back(t.text);
  }
  // A label fits at most one of the four groups. The sum therefore shows that none was left over,
  // for example one placed inside the frame or with the wrong anchor for its side.
  EXPECT_EQ(north.size() + south.size() + west.size() + east.size(), d.tickText.size());
  // Minutes 00 to 07 make eight labels; the western edge at 97 07 30 is not a whole minute and
  // gets none.
  EXPECT_EQ(south.size(), 8u);  // every minute from 97 07 W to 97 00 W
  EXPECT_EQ(north, south);
  EXPECT_EQ(west.size(), 8u);
  EXPECT_EQ(east, west);
  EXPECT_EQ(south.back(),
            "97\u00b0"
            "07'00\"W");
  EXPECT_EQ(west.back(),
            "30\u00b0"
            "07'00\"N");
  EXPECT_EQ(d.ticks.size(), d.tickText.size());
  // East labels stay clear of the colour bar, north ones of the title block.
  for (const PlacedText& t : d.tickText) {
    if (t.anchor == Anchor::Start) {
      // The width is reckoned at 6.5 for each byte. The degree sign takes two bytes in UTF-8, so
      // the estimate errs on the wide side.
      EXPECT_LT(t.at.x + 6.5 * static_cast<double>(t.text.size()), d.bar.x);
    }
    EXPECT_GT(t.at.y - 10, d.heading.back().at.y);
  }
}

TEST(SheetDrawing, ScaleBarOnlyWhereItMeasuresSomething) {
  std::string dir = std::string(ASC_EXPORT_GOLDEN) + "/damaged_point_files/before/";
  std::string empty = std::string(ASC_EXPORT_GOLDEN) + "/no_points/before/";
  auto roads = sampleRoads();
  struct Case {
    const char* name;
    std::unique_ptr<PlotSheet> sheet;
    bool withRoads;
    bool scaleBar;
  };
  // A plain array can take the temporaries directly. The unique_ptr members can't be copied, which
  // filling a std::vector from a braced list would need.
  Case cases[] = {
      {"sample", sampleSheet(), false, true},
      {"damaged with its frame", loadPlotSheet("CUT.PTB", FileKind::PointFile, readBytes(dir + "CUT.PTB")), true,
       false},
      {"empty sheet", loadPlotSheet("EMPTY.PTB", FileKind::PointFile, readBytes(empty + "EMPTY.PTB")), false, false},
      {"empty sheet, lines", loadPlotSheet("EMPTY.PTB", FileKind::PointFile, readBytes(empty + "EMPTY.PTB")), true,
       true},
      {"damaged, no sheet", loadPlotSheet("BADBYTE.PTB", FileKind::PointFile, readBytes(dir + "BADBYTE.PTB")), false,
       false},
      {"no sheet, lines", std::make_unique<PlotSheet>(), true, true},
      {"nothing at all", std::make_unique<PlotSheet>(), false, false},
  };
  for (const Case& c : cases) {
    std::vector<const PlotBoundary*> lines;
    if (c.withRoads) lines.push_back(roads.get());
    SheetDrawing d = drawingOf(*c.sheet, lines, {});
    EXPECT_EQ(d.scaleBar.shown, c.scaleBar) << c.name;
    // The finished picture must agree with the drawing it is made from, so the bar's text is
    // looked for there too.
    EXPECT_EQ(plotSheet(*c.sheet, lines, {}).svg.find(" km</text>") != std::string::npos, c.scaleBar) << c.name;
    // A thumbnail has no scale bar, whatever the sheet and lines hold.
    EXPECT_FALSE(drawingOf(*c.sheet, lines, {false, true}).scaleBar.shown) << c.name;
  }
}

TEST(Report, OneEntryPerFileAndNoWayOutOfTheDataBlock) {
  std::vector<ReportRow> rows(2);
  rows[0].name = "SHEET1.PTA";
  rows[0].kind = "PTA";
  rows[0].verdict = "clean";
  rows[0].hasZ = true;
  rows[0].zmin = -12.25f;
  // As a double, 0.1f is 0.10000000149. The expected output of 0.1 shows that the number is
  // written with the digits a float needs and no more.
  rows[0].zmax = 0.1f;
  rows[0].hasFootprint = true;
  // 97.125 degrees is 97 07 30 and 30.125 is 30 07 30, both exact in binary, so the printed
  // footprint needs no tolerance.
  rows[0].west = -97.125;
  rows[0].south = 30;
  rows[0].east = -97;
  rows[0].north = 30.125;
  rows[0].sketch = sketchText(sketchOf(*sampleSheet(), nullptr));
  // Written as it stands, this name would end the script element early and open a comment. The
  // less-than sign must come out as a JSON escape, which a JSON parser turns back into the same
  // character.
  rows[1].name = "odd</script><!--name.PTB";
  rows[1].kind = "PTB";
  rows[1].verdict = "damaged";
  rows[1].problems = {"record 3 (sheet values): a length byte is damaged"};
  std::string html = reportHtml(rows);
  std::size_t data = html.find("<script type=\"application/json\" id=\"data\">");
  ASSERT_NE(data, std::string::npos);
  // The browser ends the block at the first closing tag, and so does this search. An unescaped tag
  // in a name would cut the block short, and the check for the second row's name would fail.
  std::size_t end = html.find("</script>", data);
  std::string block = html.substr(data, end - data);
  EXPECT_NE(block.find("[\"SHEET1.PTA\",\"PTA\",\"clean\",null,null,null,null,-12.25,0.1,[],[-97.125,30.0,-97.0,"
                       "30.125],\"" +
                       rows[0].sketch +
                       "\",[],\"30\u00b000'00\\\"N to 30\u00b007'30\\\"N, 97\u00b007'30\\\"W to 97\u00b000'00\\\"W\"]"),
            std::string::npos)
      << block.substr(0, 400);
  EXPECT_NE(block.find("odd\\u003c/script>\\u003c!--name.PTB"), std::string::npos);
  // This covers the whole page, not just the data block.
  EXPECT_EQ(html.find("<!--"), std::string::npos);
  // Nothing is fetched: no address and no source in the page.
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find(" src="), std::string::npos);
}

}  // namespace
