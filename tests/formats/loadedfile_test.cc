// The one reading of a file: every damage, framing and values, at its line
// or record and in describeDamage's words; warnings that leave the verdict
// alone; and the angle text every tool shows.
#include "formats/loadedfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/recordbytes.h"

namespace {

// The view is built from the string's own pointer and size, so a temporary string has to last
// through the call that reads it, as it does within one full expression.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// The four corner angles take nine columns each: five for degrees, two for minutes, two for
// seconds, so 30 730 is 30 degrees 7 minutes 30 seconds. They stand in the order south, north,
// west, east, and west longitudes are positive, which is why west is the larger number.
const std::string kHeader = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
// Longitude, then latitude, as packed angles: 970312345 is 97 degrees, 03 minutes and 12345
// thousandths of a second. The point lies inside the sheet of kHeader.
const std::string kLine = " 970312345 300405500   623.5000 WELL1   \r\n";
// A longitude of 179 degrees is a valid angle but far from the sheet at 97, so it gives the
// projection damage and not an angle one.
const std::string kFar = "1790000000 300405500     1.0000 FAR     \r\n";
const std::string kTitle = "  1  24000\r\n";
// Here the parts stand in columns of 3, 3 and 6 for each angle, the last in thousandths of a
// second: 97 degrees 7 minutes 30000 is 97 degrees 7 minutes 30 seconds. The label follows with no
// blank between.
const std::string kBoundaryLine = " 97  7 30000 30  2     0ROAD 12\r\n";

// The corners must be given as four groups of nine columns with their leading blanks; the fixed
// part ends where the first group begins.
std::string header(const std::string& corners) { return "  1  24000FEET      " + corners + "\r\n"; }

// A boundary version-2 file of one line through the given packed points.
std::string boundaryOf(const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
  std::string p;
  // Each point is two 32-bit values, longitude before latitude.
  for (auto [lon, lat] : points) p += i32(lon) + i32(lat);
  auto n = static_cast<std::int16_t>(points.size());
  // Six records, so damage to a point is reported in record 6. The point count stands both in the
  // third record and in the fourth, and the two must agree with the pairs in the last.
  return recordFile({kVersion, std::string(80, ' '), i16(n) + i16(1) + i16(0), i16(n), i16(0), p});
}

struct Case {
  const char* name;
  FileKind kind;
  std::string bytes;
  std::vector<std::string> damage;  // every message, in order; none: clean
  // Empty by default, so the rows that expect no warning can leave it out.
  std::vector<std::string> warnings = {};
};

std::vector<Case> cases() {
  // The second y, 4427667, is smaller than the first, 4538665. The extent then no longer fits the
  // corners, so this row expects a warning beside the damage.
  std::string swapped = sheetRecord(1, kMeridian, -42680, 4538665, 42681, 4427667);  // north below south
  std::string controlUnits = pointFile(1, points(1));
  // 77 is the place within the title, counted from 0; the terms before it step over the bytes in
  // front of the title. The sum depends on the layout that pointFile writes.
  controlUnits[1 + 14 + 1 + 77] = '\t';  // in the units word of the title
  std::string controlLabel = pointFile(2, points(2));
  // Two bytes follow the content of the last record, so the third from the end is the last
  // character of the last label.
  controlLabel[controlLabel.size() - 3] = '\x1b';  // in the last label
  std::vector<Point> far = points(4);
  // Places 1 and 3 counted from 0 are points 2 and 4 in the messages. The value is a whole number,
  // so no warning about whole metres is added.
  far[1].x = far[3].x = 9e6f;
  return {
      {"clean text", FileKind::PointText, kHeader + kLine + kLine, {}},
      {"corner minutes of 60",
       FileKind::PointText,
       header("   30 0 0   3060 0   97 730   97 0 0") + kLine,
       {"line 1: an angle has minutes or seconds of 60 or more"}},
      {"corner latitude past 90",
       FileKind::PointText,
       header("   91 0 0   92 0 0   97 730   97 0 0"),
       {"line 1: a latitude lies beyond 90 degrees north or south"}},
      {"corners west of east",
       FileKind::PointText,
       header("   30 0 0   30 730   79 730   99 0 0") + kLine,
       {"line 1: the corners do not bound a sheet (south below north, west of east)"}},
      {"corners spanning 20 degrees",
       FileKind::PointText,
       header("   30 0 0   30 730   99 0 0   79 730") + kLine,
       {"line 1: the sheet corners are outside the projection range"}},
      {"every bad point, then the unreadable line",
       FileKind::PointText,
       kHeader + kFar + kLine + " 970312345 900405500     1.0000 POLE    \r\n" +
           " 976012345 300405500     1.0000 M       \r\n" + " 970312345 300405500     1.0000 TA\tB   \r\n" +
           " 970312345 300460500     1.0000 S60     \r\n" + " 970312345 300405500     1.0000 DEL\x7f    \r\n" + kFar +
           " 97O312345 300405500     1.0000 BAD     \r\n",
       {"line 2: the point is outside the projection range", "line 4: a latitude lies beyond 90 degrees north or south",
        "line 5: an angle has minutes or seconds of 60 or more", "line 6: the label holds a control character",
        "line 7: an angle has minutes or seconds of 60 or more", "line 8: the label holds a control character",
        "line 9: the point is outside the projection range",
        "line 10: the data line does not read: a field is not an integer"}},
      {"units with a control character",
       FileKind::PointText,
       "  1  24000FE\x01T         30 0 0   30 730   97 730   97 0 0\r\n",
       {"line 1: the units of Z hold a control character"}},
      {"clean boundary text", FileKind::BoundaryText, kTitle + kBoundaryLine + kBoundaryLine, {}},
      {"boundary latitude past 90 and seconds of 60",
       FileKind::BoundaryText,
       kTitle + kBoundaryLine + " 97  7 30000 95  0     0ROAD 12\r\n" + " 97  7 60000 30  2     0ROAD 12\r\n",
       {"line 3: a latitude lies beyond 90 degrees north or south",
        "line 4: an angle has minutes or seconds of 60 or more"}},
      {"boundary angles at and past the limits, read every way",
       FileKind::BoundaryText,
       kTitle + kBoundaryLine + kBoundaryLine + " 97  7 30000 90  0     0ROAD 12\r\n" +
           " 97  7 30000 90  0     1ROAD 12\r\n" + "180  0     0 30  2     0ROAD 12\r\n" +
           "180  0     1 30  2     0ROAD 12\r\n" + "   150 30000 30  2     0ROAD 12\r\n" +
           " 97 60 30000 30  2     0ROAD 12\r\n" + " 97  7 30000 30  2 60000ROAD 12\r\n" + kBoundaryLine,
       {"line 5: a latitude lies beyond 90 degrees north or south",
        "line 7: a longitude lies beyond 180 degrees east or west",
        "line 9: an angle has minutes or seconds of 60 or more",
        "line 10: an angle has minutes or seconds of 60 or more"}},
      {"a bad point of the line that framing damage cuts short",
       FileKind::BoundaryText,
       kTitle + kBoundaryLine + " 97  7 30000 95  0     0ROAD 12\r\n" + " 97  X\r\n",
       {"line 4: the data line does not read: a field is not an integer"}},
      {"boundary label with a control character",
       FileKind::BoundaryText,
       kTitle + kBoundaryLine +
           " 97  7 30000 30  2     0ROAD\x7f"
           "12\r\n",
       {"line 3: the label holds a control character"}},
      {"clean version-2 points", FileKind::PointFile, pointFile(2, points(2)), {}},
      {"every point outside the range",
       FileKind::PointFile,
       pointFile(4, far),
       {"record 4 (points): point 2 is outside the projection range",
        "record 4 (points): point 4 is outside the projection range"}},
      {"corners that bound no sheet",
       FileKind::PointFile,
       pointFile(1, points(1), swapped),
       {"record 3 (sheet values): the corners do not bound a sheet (south below north, west of east)"},
       {"record 3 (sheet values): the extent is not the one the corners give"}},
      {"units and a label with control characters",
       FileKind::PointFile,
       controlUnits,
       {"record 2 (title): the units of Z hold a control character"}},
      {"a label with a control character",
       FileKind::PointFile,
       controlLabel,
       {"record 5 (labels): point 2: the label holds a control character"}},
      {"framing stops the reader",
       FileKind::PointFile,
       pointFile(3, points(2)),
       {"record 4 (points): the record is shorter than its items"}},
      {"clean version-2 boundary", FileKind::BoundaryFile, boundaryOf({{970730000, 300000000}}), {}},
      {"boundary latitude of -121.58",
       FileKind::BoundaryFile,
       boundaryOf({{970730000, 300000000}, {970730000, -1213448000}, {1810000000, 300000000}}),
       {"record 6 (points): point 2: a latitude lies beyond 90 degrees north or south",
        "record 6 (points): point 3: a longitude lies beyond 180 degrees east or west"}},
  };
}

TEST(LoadedFile, FindsEveryDamageInTheOrderOfTheFile) {
  // The comparison covers the whole list, so an extra message, a lacking one or a changed order
  // fails the row named by the trace.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LoadedFile f = loadDataFile(c.kind, view(c.bytes));
    EXPECT_EQ(damageMessages(f), c.damage);
    EXPECT_EQ(f.damaged(), !c.damage.empty());
    std::vector<std::string> warnings;
    // Warnings are kept apart from damage and are put into words one by one here, since damaged()
    // must not depend on them.
    for (const FileDamage& w : f.warnings) warnings.push_back(describeDamage(c.kind, w));
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(LoadedFile, ACleanFileHoldsBothFormsOfItsSheet) {
  LoadedFile text = loadDataFile(FileKind::PointText, view(kHeader + kLine + kLine));
  ASSERT_FALSE(text.damaged());
  ASSERT_TRUE(text.sheetKnown && text.cornersKnown);
  EXPECT_EQ(text.pointsLoaded, 2);
  EXPECT_EQ(text.pointFile->sheet.pointCount, 2);
  // Both lines carry 623.5, so this is the smallest Z whichever line is taken.
  EXPECT_FLOAT_EQ(text.pointFile->sheet.zmin, 623.5f);
  EXPECT_EQ(unitsOfTitle(text.pointFile->title), (Units{'F', 'E', 'E', 'T'}));
  // Its version-2 form reads back to the same corners.
  PointFile& file = *text.pointFile;
  // The bytes are kept in a variable of their own and read again as a version-2 file, which closes
  // the circle from text to records and back.
  Bytes bytes = pointFileBytes(file.title, file.sheet, file.points);
  LoadedFile back = loadDataFile(FileKind::PointFile, bytes);
  ASSERT_FALSE(back.damaged());
  // A file read from records also fills pointText, so the corners of both readings can be compared
  // row by row. They are compared through wholeSeconds and not as exact values.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(wholeSeconds(back.pointText->header.corners.rows[row]),
              wholeSeconds(text.pointText->header.corners.rows[row]));
  }
}

TEST(LoadedFile, ATextFileEndingInsideALineIsAWarningOnly) {
  struct Cut {
    FileKind kind;
    std::string bytes;
    int line;  // of the warning; 0: none
  };
  const Cut cuts[] = {
      {FileKind::PointText, kHeader + kLine + " 970312345 300405500   623.5000 WELL1", 3},
      {FileKind::PointText, kHeader + kLine, 0},
      {FileKind::PointText, kHeader + kLine + "\x1a", 0},
      {FileKind::BoundaryText, kTitle + kBoundaryLine + " 97  7 30000 30  2     0ROAD 12", 3},
      {FileKind::BoundaryText, "  1  24000\n 97  7 30000 30  2     0ROAD 12\n", 0},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.bytes);
    LoadedFile f = loadDataFile(c.kind, view(c.bytes));
    // The text after << is evaluated just when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_FALSE(f.damaged()) << damageMessages(f).front();
    if (c.line == 0) {
      EXPECT_TRUE(f.warnings.empty());
      continue;
    }
    // An ASSERT, because the two lines below read the first warning and need it to exist.
    ASSERT_EQ(f.warnings.size(), 1u);
    EXPECT_EQ(f.warnings[0].where, c.line);
    // For this warning the words carry no line number, so the line is checked separately through
    // where.
    EXPECT_EQ(describeDamage(c.kind, f.warnings[0]), "the file ends inside this line; it may be cut");
  }
}

// The checks that take four points a step find a value in any lane and in
// the points after the last whole step: X off whole metres, by a half, by a
// denormal, and whole at and past 2^23, where floats have no fraction.
TEST(LoadedFile, WarnsOfEveryPointOffWholeMetresWhereverItStands) {
  // The flag tells whether a warning is expected. Just below 2^23 floats still step by a half, so
  // 8388607.5 is the largest with a fraction. 2147483648 is 2^31, one more than a 32-bit signed
  // integer holds, so a check that converts to such integers would go wrong there and at 1e10 and
  // -1e30.
  const std::vector<std::pair<float, bool>> xs = {
      {0.0f, false},  {-3.0f, false},         {8388607.5f, true}, {8388608.0f, false}, {1e10f, false},  {-0.5f, true},
      {1e-45f, true}, {2147483648.0f, false}, {3.25f, true},      {-8388607.5f, true}, {-1e30f, false},
  };
  // Each shift moves every value one lane on. The files have 11, 12, 13 and 14 points, which
  // leaves 3, 0, 1 and 2 points after the last whole step of four.
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::vector<Point> pts = points(static_cast<int>(xs.size() + shift));
    std::vector<long> expected;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      pts[shift + i].x = xs[i].first;
      // The places count from 0, as the count field of a warning does. The points in front of the
      // shifted values keep their X and must give no warning.
      if (xs[i].second) expected.push_back(static_cast<long>(shift + i));
    }
    LoadedFile f = loadDataFile(FileKind::PointFile, view(pointFile(static_cast<std::int16_t>(pts.size()), pts)));
    std::vector<long> off;
    for (const FileDamage& w : f.warnings) {
      // Other kinds are passed over, and so is f.damage: values such as 1e10 lie far off any
      // sheet, but that is not what is tested here.
      if (w.damage == Damage::OffWholeMetres) off.push_back(w.count);
    }
    EXPECT_EQ(off, expected) << "shift " << shift;
  }
}

// The value checks against their plain reading: the parts of a packed angle
// taken apart with signed divisions, and a text's bytes one at a time.
Damage packedAngleByParts(PackedAngle angle, AngleAxis axis) {
  const std::int64_t a = angle;
  // Signed division rounds toward zero, so the parts of a negative angle are all zero or negative:
  // -970730000 gives -97, -7 and -30000. That is why the checks below test both signs.
  const std::int64_t degrees = a / 10000000, minutes = a / 100000 % 100, thousandths = a % 100000;
  // The parts are judged before the range, so an angle with 60 minutes is AngleParts even when its
  // degrees are past the limit too.
  if (minutes >= 60 || minutes <= -60 || thousandths >= 60000 || thousandths <= -60000) return Damage::AngleParts;
  const std::int64_t total = (degrees * 3600 + minutes * 60) * 1000 + thousandths;
  const std::int64_t limit = (axis == AngleAxis::Latitude ? 90 : 180) * 3600 * 1000;
  // The limit itself is allowed. For latitude 900000001 the total is 324000001 against a limit of
  // 324000000, one thousandth of a second too far.
  if (total <= limit && total >= -limit) return Damage::None;
  return axis == AngleAxis::Latitude ? Damage::LatitudeRange : Damage::LongitudeRange;
}

TEST(ValueChecks, APackedAngleByItsParts) {
  // INT32_MIN is listed by itself because its negation does not fit in 32 bits, a trap for a check
  // that first takes the absolute value.
  std::vector<std::int64_t> angles = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  // 214 is the number of degrees in INT32_MAX, 2147483647. The rests stand at the edges of the
  // parts: 59999 is the last good value for seconds and 60000 the first bad one, 5959999 is 59
  // minutes 59.999 seconds, and 6000000 is 60 minutes.
  for (std::int64_t degrees : {0, 1, 89, 90, 91, 179, 180, 181, 214}) {
    for (std::int64_t rest : {0, 1, 59999, 60000, 5959999, 5960000, 6000000, 9999999}) {
      angles.push_back(degrees * 10000000 + rest);
      angles.push_back(-(degrees * 10000000 + rest));
    }
  }
  // A coarse sweep over the whole 32-bit range, about 4300 values. The counter has 64 bits because
  // the last step goes past INT32_MAX.
  for (std::int64_t a = INT32_MIN; a <= INT32_MAX; a += 999983) angles.push_back(a);
  for (std::int64_t a : angles) {
    // Some sums do not fit, such as 214 degrees with 9999999, which is 2149999999; the cast below
    // would change them into other angles.
    if (a < INT32_MIN || a > INT32_MAX) continue;
    for (AngleAxis axis : {AngleAxis::Latitude, AngleAxis::Longitude}) {
      auto angle = static_cast<PackedAngle>(a);
      ASSERT_EQ(checkPackedAngle(angle, axis), packedAngleByParts(angle, axis)) << a;
    }
  }
}

// A boundary file's points, checked four at a time, are damaged exactly
// where the plain reading finds damage: an angle near every limit as the
// longitude or the latitude of a point in either lane of a step or after
// the last whole step.
TEST(ValueChecks, BoundaryPointsAsThePlainReadingFindsThem) {
  std::vector<std::int64_t> angles = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 900000000, 900000001, -900000001};
  for (std::int64_t degrees : {0, 1, 89, 90, 91, 179, 180, 181, 214}) {
    for (std::int64_t rest : {0, 1, 59999, 60000, 99999, 100000, 5959999, 5960000, 6000000, 9999999}) {
      angles.push_back(degrees * 10000000 + rest);
      angles.push_back(-(degrees * 10000000 + rest));
    }
  }
  // Both angles are well within their limits, so any damage found comes from the one value put in
  // place of a clean one.
  const std::pair<std::int32_t, std::int32_t> clean = {970730000, 300000000};
  int damaged = 0;
  for (std::int64_t a : angles) {
    if (a < INT32_MIN || a > INT32_MAX) continue;
    auto angle = static_cast<PackedAngle>(a);
    for (AngleAxis axis : {AngleAxis::Longitude, AngleAxis::Latitude}) {
      // The point's place in a file of five: each lane of a step of four,
      // and the point after the last whole step.
      for (auto [at, size] : {std::pair{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {0, 1}}) {
        std::vector<std::pair<std::int32_t, std::int32_t>> points(static_cast<std::size_t>(size), clean);
        auto& point = points[static_cast<std::size_t>(at)];
        (axis == AngleAxis::Longitude ? point.first : point.second) = angle;
        // The same angle can be good as a longitude and bad as a latitude: 910000000 is 91
        // degrees, past 90 but not past 180.
        Damage expected = packedAngleByParts(angle, axis);
        LoadedFile f = loadDataFile(FileKind::BoundaryFile, view(boundaryOf(points)));
        std::vector<std::pair<Damage, long>> found;
        // The place is compared along with the kind, so damage reported for a neighbouring point
        // fails too.
        for (const FileDamage& d : f.damage) found.emplace_back(d.damage, d.count);
        std::vector<std::pair<Damage, long>> wanted;
        if (expected != Damage::None) wanted.emplace_back(expected, at);
        damaged += expected != Damage::None;
        ASSERT_EQ(found, wanted) << a << " at " << at;
      }
    }
  }
  // Guards the test itself: if the angles above were changed so that few were bad, the comparisons
  // could all pass on empty lists.
  EXPECT_GT(damaged, 100);
}

// The point line reader calls clean exactly the lines the value checks
// pass, for angles of every part near its limits and labels with and
// without DEL.
TEST(ValueChecks, ThePointLineReaderFindsCleanWhatTheChecksPass) {
  std::vector<std::int64_t> angles = {0, 1, INT32_MAX};
  for (std::int64_t degrees : {0, 1, 89, 90, 91, 179, 180, 181, 214}) {
    for (std::int64_t rest : {0, 1, 59999, 60000, 5959999, 5960000, 6000000, 9999999}) {
      angles.push_back(degrees * 10000000 + rest);
    }
  }
  for (std::int64_t a : angles) {
    if (a > INT32_MAX) continue;  // not an angle the reader takes
    // A clean label of eight characters, then DEL in the second place of a short label and in the
    // last place of a full one.
    for (const char* label : {"WELL0001", "W\x7f", "ABCDEFG\x7f"}) {
      char line[64];
      // The angles are right-aligned in ten columns each. The remainder cuts the latitude to nine
      // digits, so its degrees have two digits at most: 1790059999 gives latitude 790059999, while
      // 900060000 stays as it is.
      std::snprintf(line, sizeof line, "%10lld%10lld     1.0000 %s\r\n", static_cast<long long>(a),
                    static_cast<long long>(a % 1000000000), label);
      lines::PointLineFields fields;
      // The size given is that of the whole buffer, not of the line, so the reader has to find the
      // end of the line by itself.
      int taken = lines::takePointLine(reinterpret_cast<const unsigned char*>(line), sizeof line, fields);
      // Bad values do not make the reader refuse a line: it must take the line and report the
      // values through valuesClean.
      ASSERT_GT(taken, 0) << line;
      // The label is checked over the full size of its field and not just the characters printed.
      bool clean = checkPackedAngle(fields.longitude, AngleAxis::Longitude) == Damage::None &&
                   checkPackedAngle(fields.latitude, AngleAxis::Latitude) == Damage::None &&
                   checkText(fields.label.data(), fields.label.size()) == Damage::None;
      EXPECT_EQ(fields.valuesClean, clean) << line;
    }
  }
}

TEST(ValueChecks, EveryControlCharacterAtEveryPlace) {
  // Lengths up to 19 fall on both sides of 8 and 16, so a check that takes many bytes at a time is
  // tried on whole steps and on the rest after them.
  for (std::size_t size = 1; size <= 19; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(size, 'A');
        text[at] = static_cast<char>(byte);
        // Bytes from 0x80 up are not control characters, although they are negative where char is
        // signed; a signed comparison with 0x20 would wrongly catch them.
        bool control = byte < 0x20 || byte == 0x7F;
        ASSERT_EQ(checkText(text.data(), size), control ? Damage::ControlCharacter : Damage::None)
            << size << " " << at << " " << byte;
      }
    }
  }
  // Bytes just above the controls and past 0x7F beside each other.
  const std::string clean = "\x20\x7E\x80\xFF\x21\xA0 ~\x7E\x20\x80";
  EXPECT_EQ(checkText(clean.data(), clean.size()), Damage::None);
}

TEST(LoadedFile, CountsTheLinesOfALongTextFile) {
  // Far past the lengths counted in one step, lines of every length from 0 to 40.
  std::string bytes;
  int lines = 0;
  // Lengths that change from line to line let the line feeds fall at shifting places; the whole
  // comes to 65881 bytes.
  for (int i = 0; i < 3000; ++i, ++lines) bytes += std::string(static_cast<std::size_t>(i % 41), 'x') + "\r\n";
  for (std::string tail : {"", "x", "xyz\n\n"}) {
    // A last line without a line feed counts as a line, so x adds one. An empty tail adds none,
    // and xyz with two line feeds adds two, the second for an empty line.
    EXPECT_EQ(countTextLines(view(bytes + tail)), lines + (tail == "x" ? 1 : tail.empty() ? 0 : 2)) << tail;
  }
  // Nothing but line feeds: every lane counts in every step, up to the most
  // it holds before it is summed, and a step's worth either side of that.
  for (int n : {0, 1, 63, 64, 65, 4031, 4032, 4033, 4096, 20000}) {
    EXPECT_EQ(countTextLines(view(std::string(static_cast<std::size_t>(n), '\n'))), n) << n;
  }
}

TEST(AngleText, DegreesMinutesSecondsWithTheHemisphere) {
  EXPECT_EQ(angleText(DmsAngle{97, 7, 30}, AngleAxis::Longitude), "97\u00b007'30\"W");
  // All parts of a negative angle carry the sign; the text shows it as the letter, E here and S
  // for a latitude, with no minus.
  EXPECT_EQ(angleText(DmsAngle{-9, -6, 0}, AngleAxis::Longitude), "9\u00b006'00\"E");
  EXPECT_EQ(angleText(DmsAngle{30, 0, 0}, AngleAxis::Latitude), "30\u00b000'00\"N");
  EXPECT_EQ(angleText(DmsAngle{-33, -52, -10}, AngleAxis::Latitude), "33\u00b052'10\"S");
  // The angle can also be given in whole seconds, here -32760, and the third argument takes the
  // place of the degree sign, as HTML output needs.
  EXPECT_EQ(angleText(-(9 * 3600 + 6 * 60), AngleAxis::Longitude, "&#176;"), "9&#176;06'00\"E");
}

}  // namespace
