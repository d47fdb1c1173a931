// asc check finds every damage the hostile-file tests build, at the right
// record or line, and every point outside the projection range; asc info
// and check print JSON that the schema in the manual page admits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/asc/process.h"
#include "tests/support/recordbytes.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kHeader = "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\r\n";
// A data line that reads and lies in range. kFar and kBadLine keep its column layout and spoil one
// thing, so a case built from them has one cause for its problem.
const std::string kLine = " 970312345 300405500   623.5000 WELL1   \r\n";
// The first field reads as a number but puts the point outside the projection range, so this tests
// the range and not the reading.
const std::string kFar = "1790000000 300405500     1.0000 FAR     \r\n";
// The third digit place holds a capital letter O, not a zero, so the field is not an integer.
const std::string kBadLine = " 97O312345 300405500     1.0000 BAD     \r\n";
const std::string kBoundaryLine = " 97  7 30000 30  2     0ROAD 12\r\n";

// Joins n copies of s; n of zero or less gives an empty string. It builds the text files that
// stand at or just past a size limit.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One crafted file and the verdict expected for it. The name counts as much as the bytes:
// EMPTY.PTB and EMPTY.PTA are both empty, yet their problems stand at 0 and 1, because one form
// counts records and the other counts lines.
struct Case {
  std::string name, bytes;
  std::vector<int> where;  // every problem's record or line, in order; empty: clean
};

// Builds the table afresh on each call. Callers write the files from one call and may compare
// against another, so the order and content must be the same each time.
std::vector<Case> cases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::string good = pointFile(1, points(1));
  std::string badSheetByte = good;
  // The index is zero-based: 1 byte of file head, 14 bytes of record 1 and 82 bytes of record 2
  // come first, so record 3 begins at offset 97. A change to the size of either record moves this
  // place.
  badSheetByte[1 + 14 + 82] = static_cast<char>(0x83);  // the opening length byte of record 3
  // Points 2 and 4 of four are spoiled, one in x by NaN and one in y by infinity. All the points
  // share record 4, so the expected list is {4, 4}: one problem for each bad point, not one for
  // each record.
  std::vector<Point> twoFar = points(4);
  twoFar[1].x = nan;
  twoFar[3].y = inf;
  // A negative length still uses up points: 2 + 3 + 1 fills the 6 points exactly, and the file is
  // clean. SKIPPAST.LNB relies on the same rule, where 3 + 3 runs past 5.
  std::string boundary = boundaryFile(6, 3, {2, -3, 1}, 6);
  return {
      {"GOOD.PTB", good, {}},
      {"COUNT500.PTB", pointFile(500, points(500)), {}},
      {"NEGCOUNT.PTB", pointFile(-32768, {}), {}},
      {"HEADONLY.PTB", "\x4B", {1}},
      {"EMPTY.PTB", "", {0}},
      {"COUNT501.PTB", pointFile(501, points(501)), {3}},
      {"COUNTMAX.PTB", pointFile(32767, {}), {3}},
      {"SHORTPTS.PTB", pointFile(3, points(2)), {4}},
      {"BADBYTE.PTB", badSheetByte, {3}},
      {"NANCORNR.PTB", pointFile(1, points(1), sheetRecord(1, kMeridian, nan)), {3}},
      {"NANMERID.PTB", pointFile(1, points(1), sheetRecord(1, std::nan(""))), {3}},
      {"TWOFAR.PTB", pointFile(4, twoFar), {4, 4}},
      {"NOLABELS.PTB", recordFile({kVersion, kTitle, sheetRecord(1), f32(0) + f32(4427667) + f32(1)}), {5}},
      {"GOOD.LNB", boundary, {}},
      {"CUT.LNB", boundary.substr(0, boundary.size() - 3), {6}},
      {"MANYPTS.LNB", boundaryFile(8001, 1, {8001}, 8001), {3}},
      {"MANYLINE.LNB", boundaryFile(501, 501, std::vector<std::int16_t>(501, 1), 501), {3}},
      {"NEGLEN.LNB", boundaryFile(10, 1, {-32768}, 10), {4}},
      {"OVERFLOW.LNB", boundaryFile(8000, 3, {30000, 30000, 30000}, 8000), {4}},
      {"PASTEND.LNB", boundaryFile(5, 2, {3, 3}, 5), {4}},
      {"SKIPPAST.LNB", boundaryFile(5, 2, {-3, 3}, 5), {4}},
      {"SHORTPTS.LNB", boundaryFile(6, 1, {6}, 5), {6}},
      {"ZEROPTS.LNB", boundaryFile(0, 1, {2}, 0), {4}},
      {"GOOD.PTA", kHeader + kLine + kLine, {}},
      // Units that are not UTF-8 (found by fuzzing: the JSON writer refused them).
      {"UNITS.PTA", "  1  24000\xB5\xAB\xDF\xDF         30 0 0   30 730   97 730   97 0 0\r\n" + kLine, {}},
      {"EMPTY.PTA", "", {1}},
      {"BADLINE.PTA", kHeader + kLine + kBadLine + kLine, {3}},
      {"FAR.PTA", kHeader + kFar + kLine + kFar + kLine + kBadLine, {2, 4, 6}},
      {"P501.PTA", kHeader + repeat(kLine, 501), {502}},
      {"CORNERS.PTA", "  1  24000FEET         30 0 0   30 730  179 0 0   97 0 0\r\n" + kLine, {1}},
      {"GOOD.LNA", "  1  24000\r\n" + repeat(kBoundaryLine, 3), {}},
      {"CUT.LNA", "  1  24000\r\n" + repeat(kBoundaryLine, 3) + kBoundaryLine.substr(0, 20), {}},
      {"BADLINE.LNA", "  1  24000\r\n" + kBoundaryLine + " 9O  7 30000 30  2     0ROAD 12\r\n", {3}},
      {"B8001.LNA", "  1  24000\r\n" + repeat(kBoundaryLine, 8001), {8002}},
      {"NOTDATA.TXT", "x", {0}},
  };
}

// Runs the program inside dir and passes bare file names, so the names it prints can be compared
// with the names given here. An empty list gives a command without paths, which one test uses to
// get the usage error.
ProcessRun check(const std::string& dir, const std::vector<std::string>& files, bool asJson) {
  std::vector<std::string> args = {ascProgram(), "check"};
  if (asJson) args.push_back("--json");
  args.insert(args.end(), files.begin(), files.end());
  return runProcess(args, dir);
}

TEST(Check, FindsEveryDamageAtItsRecordOrLine) {
  TempDir dir;
  std::vector<std::string> names;
  for (const Case& c : cases()) {
    writeFile(dir / c.name, c.bytes);
    names.push_back(c.name);
  }
  // A single run takes all the files, so one damaged file must not stop the ones after it, and the
  // status is 1 for the whole batch.
  ProcessRun run = check(dir.path, names, true);
  EXPECT_EQ(run.status, 1) << run.err;
  json all = json::parse(run.out);
  // Must hold before the loop: indexing this array past its end would append null elements instead
  // of failing.
  ASSERT_EQ(all.size(), names.size());
  std::size_t i = 0;
  for (const Case& c : cases()) {
    // Results are matched by position, so the program must answer in the order of its arguments.
    const json& j = all[i++];
    SCOPED_TRACE(c.name + ": " + j.dump());
    EXPECT_EQ(j["file"], c.name);
    EXPECT_EQ(j["clean"], c.where.empty());
    std::vector<int> where;
    // Collects the places in the order reported and keeps repeats, so a missing, extra or swapped
    // problem fails the comparison.
    for (const json& p : j["problems"]) where.push_back(p["where"]);
    EXPECT_EQ(where, c.where);
  }
}

TEST(Check, OneLinePerProblemInTheCompilersForm) {
  TempDir dir;
  writeFile(dir / "FAR.PTA", kHeader + kFar + kLine + kBadLine);
  writeFile(dir / "GOOD.PTA", kHeader + kLine);
  writeFile(dir / "COUNT501.PTB", pointFile(501, points(501)));
  // The first 25 characters end after the 62 of 623.5000, inside the third field and before any
  // line end. What is left still reads as numbers, so this gives a warning and not damage.
  writeFile(dir / "CUT.PTA", kHeader + kLine + kLine.substr(0, 25));
  ProcessRun run = check(dir.path, {"FAR.PTA", "GOOD.PTA", "COUNT501.PTB", "CUT.PTA"}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "FAR.PTA:2: line 2: the point is outside the projection range\n"
            "FAR.PTA:4: line 4: the data line does not read: a field is not an integer\n"
            "COUNT501.PTB:3: record 3 (sheet values): 501 points, more than the 500 a file holds\n"
            "CUT.PTA:3: warning: the file ends inside this line; it may be cut\n");
  EXPECT_EQ(check(dir.path, {"GOOD.PTA"}, false).status, 0);
  // A warning leaves the file clean.
  EXPECT_EQ(check(dir.path, {"CUT.PTA"}, false).status, 0);
  // Status 2 marks a wrong command line, apart from 1 for damage found.
  EXPECT_EQ(check(dir.path, {}, false).status, 2);
}

// The exporter's damaged-file goldens: every file it refuses is damaged.
TEST(Check, FindsTheDamageOfTheExportersGoldens) {
  for (const char* name : {"damaged_point_files", "damaged_boundary_files"}) {
    fs::path before = fs::path(ASC_EXPORT_GOLDEN_DIR) / name / "before";
    for (const auto& e : fs::directory_iterator(before)) {
      std::string file = e.path().filename().string();
      SCOPED_TRACE(file);
      // One file to a run, so that the exit status speaks for this file alone.
      ProcessRun run = check(before.string(), {file}, false);
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // name begins with GOOD. Such files must pass and all the others must be found damaged.
      EXPECT_EQ(run.status, file.rfind("GOOD", 0) == 0 ? 0 : 1) << run.out;
    }
  }
}

// The schemas stand in the manual page between ".\" schema NAME" and
// ".\" end of schema" lines.
std::string schema(const std::string& name) {
  std::string page = readFile(ASC_MAN_PAGE);
  // In the page this is the line .\" schema NAME. The line feed at its end keeps a name from
  // matching a longer one that begins with it.
  std::string begin = ".\\\" schema " + name + "\n";
  std::size_t at = page.find(begin);
  EXPECT_NE(at, std::string::npos) << name;
  at += begin.size();
  std::size_t end = page.find(".\\\" end of schema", at);
  // Takes the text between the two marker lines. The loop below drops the backslash of each \- and
  // searches on from the same index, where the hyphen now stands.
  std::string text = page.substr(at, end - at);
  // The page writes a hyphen as \-; no other escape stands in a schema.
  for (std::size_t dash = text.find("\\-"); dash != std::string::npos; dash = text.find("\\-", dash))
    text.erase(dash, 1);
  // A backslash left over would be an escape that the loop does not undo, and the text would no
  // longer be the schema a reader sees.
  EXPECT_EQ(text.find('\\'), std::string::npos);
  return text;
}

// Checks a document against a schema of the manual page with Python's jsonschema, which must be
// installed for /usr/bin/python3. The schema itself is checked first, so a mistake in the page
// fails too. Text that is not JSON makes the script raise, which gives a non-zero status.
void expectValid(const std::string& schemaName, const std::string& document) {
  TempDir dir;
  writeFile(dir / "schema.json", schema(schemaName));
  writeFile(dir / "document.json", document);
  ProcessRun run = runProcess({"/usr/bin/python3", "-c",
                               "import json, sys, jsonschema\n"
                               "schema = json.load(open(sys.argv[1]))\n"
                               "jsonschema.Draft202012Validator.check_schema(schema)\n"
                               "jsonschema.validate(json.load(open(sys.argv[2])), schema,\n"
                               "                    cls=jsonschema.Draft202012Validator)\n",
                               dir / "schema.json", dir / "document.json"},
                              dir.path);
  EXPECT_EQ(run.status, 0) << schemaName << ": " << run.err;
}

TEST(Json, InfoCheckAndReportFollowTheManualPage) {
  TempDir dir;
  std::vector<std::string> names;
  for (const Case& c : cases()) {
    writeFile(dir / c.name, c.bytes);
    names.push_back(c.name);
  }
  writeFile(dir / "SHEET1.PTA", readFile(ASC_SAMPLES_DIR "/SHEET1.PTA"));
  writeFile(dir / "ROADS.LNA", readFile(ASC_SAMPLES_DIR "/ROADS.LNA"));
  names.push_back("SHEET1.PTA");
  names.push_back("ROADS.LNA");
  // No such file is written, so the schemas must also admit the entry for a file that cannot be
  // opened.
  names.push_back("MISSING.PTB");
  // The option must stay third: the text run below erases the element at index 2 to reuse this
  // list.
  std::vector<std::string> info = {ascProgram(), "info", "--json"};
  info.insert(info.end(), names.begin(), names.end());
  expectValid("info", runProcess(info, dir.path).out);
  // The same facts for a person, whatever the files hold.
  info.erase(info.begin() + 2);
  ProcessRun text = runProcess(info, dir.path);
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_NE(text.out.find("NANCORNR.PTB: observed point version-2 file (.PTB), 194 bytes\n"
                          "  damaged: record 3 (sheet values): the sheet corners are outside the projection range\n"),
            std::string::npos)
      << text.out;
  expectValid("check", check(dir.path, names, true).out);
  // Comes last because import writes its results into the same directory. Damaged inputs make the
  // status 1, but the report must be written all the same.
  ProcessRun import = runProcess({ascProgram(), "import", "-q", "--report", "report.json", "."}, dir.path);
  EXPECT_EQ(import.status, 1);
  expectValid("report", readFile(dir / "report.json"));
}

TEST(Info, SheetValuesOfBothForms) {
  TempDir dir;
  writeFile(dir / "SHEET1.PTA", readFile(ASC_SAMPLES_DIR "/SHEET1.PTA"));
  // Makes SHEET1.PTB, which the next command reads beside the text file; without it the comparison
  // has no second half.
  ASSERT_EQ(runProcess({ascProgram(), "import", "-q", "SHEET1.PTA"}, dir.path).status, 0);
  json both = json::parse(runProcess({ascProgram(), "info", "--json", "SHEET1.PTA", "SHEET1.PTB"}, dir.path).out);
  ASSERT_EQ(both.size(), 2u);
  for (const json& j : both) {
    SCOPED_TRACE(j.dump());
    EXPECT_EQ(j["scale"], 24000);
    EXPECT_EQ(j["units"], "FEET");
    EXPECT_EQ(j["points"], 9);
    EXPECT_EQ(j["corners"]["north"], json({{"degrees", 30}, {"minutes", 7}, {"seconds", 30}}));
    EXPECT_EQ(j["corners"]["west"], json({{"degrees", 97}, {"minutes", 7}, {"seconds", 30}}));
    // Midway between the west corner, 97 degrees 7 minutes 30 seconds or 97.125, and the east
    // corner at 97.
    EXPECT_DOUBLE_EQ(j["centralMeridian"].get<double>(), 97.0625);
    // -12.25 has an exact binary form, so plain equality holds for the text and the version-2 file
    // alike.
    EXPECT_EQ(j["z"]["min"], -12.25);
  }
  // The text file's facts are those its version-2 file will hold.
  EXPECT_EQ(both[0]["extent"], both[1]["extent"]);
  EXPECT_EQ(both[0]["z"], both[1]["z"]);
}

TEST(Info, TextForAPerson) {
  TempDir dir;
  writeFile(dir / "SHEET1.PTA", readFile(ASC_SAMPLES_DIR "/SHEET1.PTA"));
  writeFile(dir / "ROADS.LNA", readFile(ASC_SAMPLES_DIR "/ROADS.LNA"));
  ProcessRun run = runProcess({ascProgram(), "info", "SHEET1.PTA", "ROADS.LNA"}, dir.path);
  EXPECT_EQ(run.status, 0);
  // The full text is compared, spacing included. The record counts include the header line: 9
  // points make 10 lines, and 15 points make 16.
  EXPECT_EQ(run.out,
            "SHEET1.PTA: observed point text file (.PTA), 437 bytes\n"
            "  scale            24000\n"
            "  units of Z       FEET\n"
            "  corners          south 30\u00b000'00\"N  north 30\u00b007'30\"N  west 97\u00b007'30\"W  east "
            "97\u00b000'00\"W\n"
            "  central meridian 97.0625000\u00b0W\n"
            "  extent           X -6027 to 6028, Y 3318607 to 3332458 metres\n"
            "  Z range          -12.25 to 712\n"
            "  points           9\n"
            "  records          10 lines\n"
            "ROADS.LNA: boundary text file (.LNA), 488 bytes\n"
            "  points           15\n"
            "  lines            3\n"
            "    line 1     5 points\n"
            "    line 2     5 points\n"
            "    line 3     5 points\n"
            "  records          16 lines\n");
  // A long boundary file is summarised; a damaged file shows its damage.
  writeFile(dir / "MANY.LNB", boundaryFile(12, 12, std::vector<std::int16_t>(12, 1), 12));
  // The count says 3 but two points follow, so the damage is in record 4, the points.
  writeFile(dir / "CUT.PTB", pointFile(3, points(2)));
  run = runProcess({ascProgram(), "info", "MANY.LNB", "CUT.PTB"}, dir.path);
  EXPECT_EQ(run.status, 1);
  // Of the 12 lines the first ten are listed, and the other two are only counted.
  EXPECT_NE(run.out.find("    line 10    1 points\n    ... and 2 more lines\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("CUT.PTB: observed point version-2 file (.PTB), "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  damaged: record 4"), std::string::npos) << run.out;
  // East of the zero meridian, the corners and the central meridian alike.
  writeFile(dir / "EAST.PTA",
            "  1  24000FEET         30 0 0   30 730   -9 0 0   -9-6 0\r\n"
            " -90200000 300405500   623.5000 WELL1   \r\n\x1a");
  // East longitudes are negative in the file, with the sign repeated on the minutes: -9-6 0 is 9
  // degrees 6 minutes east.
  run = runProcess({ascProgram(), "info", "EAST.PTA"}, dir.path);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("west 9\u00b000'00\"E  east 9\u00b006'00\"E\n"), std::string::npos) << run.out;
  // The middle of 9.0 and 9.1 is 9.05; the last digit shown comes from single precision, whose
  // nearest value is about 9.0500002.
  EXPECT_NE(run.out.find("  central meridian 9.0500002\u00b0E\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// Whether bytes are UTF-8, by iconv's reading.
bool validUtf8(const std::string& dir, const std::string& file) {
  // Converting UTF-8 to UTF-8 changes nothing, but iconv exits non-zero at an invalid sequence.
  // The converted text is thrown away, and a file that cannot be opened also gives false.
  return runProcess({"/usr/bin/iconv", "-f", "UTF-8", "-t", "UTF-8", "-o", "/dev/null", file}, dir).status == 0;
}

}  // namespace

TEST(Text, LatinOneTextAndNamesThatAreNotUtf8ShowAsUtf8) {
  // Units and a label holding 0xE9 (e acute in ISO-8859-1), under a name
  // that is not UTF-8; and a name holding a line feed, with a damaged line.
  TempDir dir;
  // The bytes FF and FE occur nowhere in UTF-8, so this name cannot be passed through into JSON as
  // it stands.
  const std::string foreign =
      "\xff\xfe"
      "SHEET.PTA";
  // Here the backslashes are real characters: a byte that cannot be shown becomes four characters
  // such as \xff. File names are escaped this way, while text inside a file is read as ISO-8859-1
  // and converted.
  const std::string shownForeign = "\\xff\\xfeSHEET.PTA";
  // Printed raw, the line feed would split one problem over two lines of output.
  const std::string split = "TWO\nLINES.PTA";
  writeFile(dir / foreign,
            "  1  24000caf\xe9         30 0 0   30 730   97 730   97 0 0\r\n"
            " 970312345 300405500   623.5000 caf\xe9    \r\n");
  writeFile(dir / split, kHeader + kLine + kBadLine);
  const std::string cafe = "caf\xc3\xa9";

  ProcessRun lines = check(dir.path, {foreign, split}, false);
  EXPECT_EQ(lines.status, 1);
  // The foreign file is clean and prints nothing, so its odd name and its 0xE9 bytes are not
  // damage.
  EXPECT_EQ(lines.out, "TWO\\x0aLINES.PTA:3: line 3: the data line does not read: a field is not an integer\n");
  ProcessRun checked = check(dir.path, {foreign, split}, true);
  json verdicts = json::parse(checked.out);  // refuses invalid UTF-8
  EXPECT_EQ(verdicts[0]["file"], shownForeign);
  EXPECT_EQ(verdicts[1]["file"], "TWO\\x0aLINES.PTA");

  json facts = json::parse(runProcess({ascProgram(), "info", "--json", foreign}, dir.path).out);
  EXPECT_EQ(facts[0]["file"], shownForeign);
  EXPECT_EQ(facts[0]["units"], cafe);
  ProcessRun info = runProcess({ascProgram(), "info", foreign}, dir.path);
  EXPECT_NE(info.out.find(shownForeign + ": observed point text file"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("units of Z       " + cafe + "\n"), std::string::npos) << info.out;

  // The index, the report and the picture: UTF-8 throughout.
  ProcessRun index = runProcess({ascProgram(), "index", "-q", "-o", "index.geojson", foreign}, dir.path);
  EXPECT_EQ(index.status, 0) << index.err;
  json layer = json::parse(readFile(dir / "index.geojson"));
  // Guards the index 0 used below.
  ASSERT_EQ(layer["features"].size(), 1u);
  EXPECT_EQ(layer["features"][0]["properties"]["path"], shownForeign);
  EXPECT_EQ(layer["features"][0]["properties"]["units"], cafe);
  ProcessRun report = runProcess({ascProgram(), "report", "-q", "-o", "report.html", foreign, split}, dir.path);
  // The status is 1 because of the damaged line in the second file; the page is still written and
  // is read below.
  EXPECT_EQ(report.status, 1) << report.err;
  EXPECT_TRUE(validUtf8(dir.path, "report.html"));
  std::string page = readFile(dir / "report.html");
  // The page holds the name in a quoted string that doubles backslashes, and C++ doubles them
  // again, hence four here for two in the page.
  EXPECT_NE(page.find("[\"\\\\xff\\\\xfeSHEET.PTA\",\"PTA\",\"clean\",24000,\"" + cafe + "\""), std::string::npos);
  ProcessRun plot = runProcess({ascProgram(), "plot", "--labels", foreign, "-o", "sheet.svg"}, dir.path);
  EXPECT_EQ(plot.status, 0) << plot.err;
  std::string svg = readFile(dir / "sheet.svg");
  EXPECT_NE(svg.find("<title>" + shownForeign + "</title>"), std::string::npos);
  // The picture writes the letter as a numeric character reference: 0xE9 is 233.
  EXPECT_NE(svg.find(">caf&#233;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Z (caf&#233;)</text>"), std::string::npos);
  // C3 is the first byte of this letter in UTF-8, so its absence shows that no label or title
  // slipped through unescaped.
  EXPECT_EQ(svg.find("\xc3"), std::string::npos);
}
