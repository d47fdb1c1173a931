// Text files: the bytes a written file holds, where records end on reading,
// end of file and what follows it, and where a file stands after a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/host.h"
#include "common/textfields.h"
#include "common/textlines.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

constexpr const char* kSource = "common/textfile_test.cc";

// Every record of a file as "(A)" reads it into 12 characters (trailing
// blanks dropped), up to the end branch.
std::vector<std::string> recordsOf(std::string_view content) {
  ScratchDir dir;
  dir.write("IN.TXT", content);
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextRead(rt, kFileUnit, "IN.TXT");
  std::vector<std::string> records;
  for (int guard = 0; guard < 20; ++guard) {
    char text[12];
    StatementResult r = TextRead(rt, kFileUnit, "(A)", HandleEnd).get(text).end();
    if (r.outcome == Outcome::End) break;
    std::string record(text, sizeof text);
    record.erase(record.find_last_not_of(' ') + 1);
    records.push_back(record);
  }
  closeUnit(rt, kFileUnit);
  return records;
}

TEST(TextFileWrite, RecordsEndInCrLfAndTheCloseAdds1A) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  TextWrite(rt, kFileUnit, "(A)").put(" FIRST").end();  // a blank is an ordinary character here
  TextWrite(rt, kFileUnit, "(I3)").put(7).end();
  TextWrite(rt, kFileUnit, "()").end();
  TextWrite(rt, kFileUnit, "(A\\)").put("OPEN").end();
  EXPECT_FALSE(dir.exists("OUT.TXT"));  // the file takes its name when it is closed
  closeUnit(rt, kFileUnit);
  EXPECT_EQ(dir.read("OUT.TXT"), " FIRST\r\n  7\r\n\r\nOPEN\r\n\x1a");
  closeUnit(rt, kFileUnit);  // a unit that is not connected: nothing happens
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT.TXT"});
}

TEST(TextFileWrite, ReplacesAnExistingFileAndProgramEndClosesIt) {
  ScratchDir dir;
  dir.write("OUT.TXT", "AN OLDER AND LONGER CONTENT\r\n\x1a");
  ConsoleHarness console("");
  int status = console.run([](Runtime& rt) {
    openTextWrite(rt, kFileUnit, "OUT.TXT");
    TextWrite(rt, kFileUnit, "(A\\)").put("NEW").end();
    return 0;  // left open: the normal end closes it
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read("OUT.TXT"), "NEW\r\n\x1a");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT.TXT"});
}

TEST(TextFileWrite, OpeningAConnectedUnitClosesTheOldFileFirst) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "A.TXT");
  TextWrite(rt, kFileUnit, "(A)").put("ONE").end();
  openTextWrite(rt, kFileUnit, "B.TXT");
  TextWrite(rt, kFileUnit, "(A)").put("TWO").end();
  closeUnit(rt, kFileUnit);
  EXPECT_EQ(dir.read("A.TXT"), "ONE\r\n\x1a");
  EXPECT_EQ(dir.read("B.TXT"), "TWO\r\n\x1a");
}

TEST(TextFileWrite, AStopWhileWritingLeavesTheOldFileAndNoTemporary) {
  ScratchDir dir;
  dir.write("OUT.TXT", "OLD\r\n\x1a");
  ConsoleHarness console("");
  int status = console.run([](Runtime& rt) {
    openTextWrite(rt, kFileUnit, "OUT.TXT");
    TextWrite(rt, kFileUnit, "(A)").put("NEW").end();
    TextWrite(rt, kFileUnit, "(I5)").put(1.5f).end();  // a failure with no branch
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read("OUT.TXT"), "OLD\r\n\x1a");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT.TXT"});
}

TEST(TextFileWrite, FileThatCannotBeCreatedIs1003) {
  ScratchDir dir;
  ASSERT_EQ(rmdir(dir.path().c_str()), 0);  // the current directory is gone
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    line = __LINE__ + 1;  // the statement below
    openTextWrite(rt, kFileUnit, "OUT.PTA");
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Device full", "OUT.PTA", 1003, 8, kSource, line));
}

TEST(TextFileRead, WhereRecordsEnd) {
  struct Case {
    const char* content;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},  // a last line without CR LF is still a record
      {"A\rB\r", {"A", "B"}},  // a lone CR ends a record
      {"A\nB\n", {"A", "B"}},  // so does a lone LF
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\n\nB", {"A", "", "B"}},
      {"A\r\nB\r\n\x1a", {"A", "B"}},
      {"A\r\nB\x1a"
       "C\r\n",
       {"A", "B"}},  // 0x1A ends the file
      {"\x1a"
       "A\r\n",
       {}},
      {"", {}},
      {"A,B\tC\r\n", {"A,B\tC"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordsOf(c.content), c.records) << testing::PrintToString(std::string(c.content));
  }
}

TEST(TextFileRead, LastLineWithoutLineEndThenEndBranchThen1255) {
  ScratchDir dir;
  dir.write("IN.TXT", "  12\r\n  34");
  ConsoleHarness console("");
  std::int32_t a = 0, b = 0, c = -1;
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    openTextRead(rt, kFileUnit, "IN.TXT");
    EXPECT_TRUE(TextRead(rt, kFileUnit, "(I4)", HandleEnd).get(a).end().done());
    EXPECT_TRUE(TextRead(rt, kFileUnit, "(I4)", HandleEnd).get(b).end().done());
    EXPECT_EQ(TextRead(rt, kFileUnit, "(I4)", HandleEnd).get(c).end().outcome, Outcome::End);
    // Every transfer after the end has been met fails.
    StatementResult after = TextRead(rt, kFileUnit, "(I4)", HandleErrorAndEnd).get(c).end();
    EXPECT_EQ(after.outcome, Outcome::Error);
    EXPECT_EQ(after.error, kErrAfterEnd);
    line = __LINE__ + 1;  // the statement below
    TextRead(rt, kFileUnit, "(I4)", HandleEnd).get(c).end();
    return 0;
  });
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Operation", "IN.TXT", 1255, 3, kSource, line));
}

TEST(TextFileRead, EndOfFileWithoutEndBranchIs1298) {
  ScratchDir dir;
  dir.write("IN.TXT", "");
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    openTextRead(rt, kFileUnit, "IN.TXT");
    std::int32_t v = 0;
    line = __LINE__ + 1;  // the statement below
    TextRead(rt, kFileUnit, "(I4)").get(v).end();
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Operation", "IN.TXT", 1298, 3, kSource, line));
}

TEST(TextFileRead, MissingFileIs1004) {
  ScratchDir dir;
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    line = __LINE__ + 1;  // the statement below
    openTextRead(rt, kFileUnit, "SITE1.PTA     ");
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(),
            "\r\n"
            "? Error: File not found error in file SITE1.PTA\r\n"
            "  Error Code 1004, Status  000A\r\n"
            "  At common/textfile_test.cc line " +
                std::to_string(line) + "\r\n");
}

TEST(TextFileRead, FailedReadLeavesTheFileAfterTheCharactersTaken) {
  ScratchDir dir;
  dir.write("IN.TXT", "  12  AB  34  56\r\nNEXT\r\n");
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextRead(rt, kFileUnit, "IN.TXT");
  std::int32_t a = -1, b = -1, c = -1, d = -1;
  StatementResult failed = TextRead(rt, kFileUnit, "(3I4)", HandleError).get(a).get(b).get(c).end();
  EXPECT_EQ(failed.error, kErrIntegerField);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);
  // The rest of that line is not skipped: the next READ goes on after "  AB".
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(I4)").get(d).end().done());
  EXPECT_EQ(d, 34);
  char next[4];
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(A4)").get(next).end().done());
  EXPECT_EQ(std::string_view(next, 4), "NEXT");
}

TEST(TextFileRead, LineLongerThanTheRecordKeptIsCutAndSkippedWhole) {
  char head[10], next[4];
  ScratchDir dir;
  dir.write("IN.TXT", std::string(5000, 'L') + "\r\nNEXT\r\n");
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextRead(rt, kFileUnit, "IN.TXT");
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(A)").get(head).end().done());
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(A)").get(next).end().done());
  EXPECT_EQ(std::string_view(head, 10), std::string(10, 'L'));
  EXPECT_EQ(std::string_view(next, 4), "NEXT");
}

TEST(TextFileRead, CommaEndsANumericFieldInAFileLine) {
  std::int32_t a = 0, b = 0;
  float f = 0;
  char text[4];
  EXPECT_TRUE(readRecord("7,8,2.5,AB,C\r\n", "(I5,I5,F5.0,A4)", a, b, f, text).done());
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(std::string_view(text, 4), "AB,C");  // in a text field a comma is a character
}

TEST(TextFileRead, WrongDirectionAndUnknownUnit) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  std::int32_t v = 0;
  EXPECT_EQ(TextRead(rt, kFileUnit, "(I4)", HandleError).get(v).end().error, kErrWrongDirection);
  EXPECT_EQ(TextWrite(rt, 9, "(I4)", HandleError).put(v).end().error, kErrUnitNotOpen);
}

}  // namespace

// The spans an editor keeps lines by frame a file's bytes as the reader
// does: the same lines, each with its own line end, and the data's end.
TEST(TextFileRead, LineSpansFrameAsTheReaderDoes) {
  const std::string cases[] = {
      "A\r\nB\r\n",
      "A\r\nB",
      "A\rB\r",
      "A\nB\n",
      "A\r\n\r\nB\r\n",
      "A\n\nB",
      "A\r\r\nB",
      "A\rB\n",
      "\r\n\n\r",
      "A\r\nB\r\n\x1a",
      std::string("A\r\nB\x1a") + "C\r\n",
      std::string("\x1a") + "A\r\n",
      "",
      "A,B\tC\r\n",
      "A\r\nB\r\x1a",
  };
  for (const std::string& content : cases) {
    SCOPED_TRACE(testing::PrintToString(content));
    const auto* data = reinterpret_cast<const unsigned char*>(content.data());
    HostReader reader;
    hostAttachMemoryReader(reader, data, content.size());
    LineState state;
    std::vector<std::string> read;
    char line[256];
    int length = 0;
    bool cut = false;
    while (readLine(reader, state, true, line, sizeof line, &length, &cut) == LineRead::Line) {
      read.emplace_back(line, static_cast<std::size_t>(length));
    }
    hostReleaseReader(reader);
    std::size_t dataEnd = 0;
    std::vector<TextLineSpan> spans = textLineSpans(data, content.size(), &dataEnd);
    std::vector<std::string> framed;
    std::size_t next = 0;
    for (const TextLineSpan& span : spans) {
      EXPECT_EQ(span.start, next);
      next = span.start + span.length;
      std::string text = content.substr(span.start, span.length);
      if (span.ended) {
        ASSERT_FALSE(text.empty());
        text.erase(text.find_first_of("\r\n"));
      }
      EXPECT_EQ(span.text, text.size());
      framed.push_back(text);
    }
    EXPECT_EQ(framed, read);
    EXPECT_EQ(dataEnd, next);
    EXPECT_EQ(dataEnd, std::min(content.find('\x1a'), content.size()));
  }
}

namespace {

inline constexpr FormatText kFourItems = "(I5,I3,F8.2,A8)";
inline constexpr FormatText kSkipsAndGroups = "(2X,I3,1X,(I2,F4.0),A)";
inline constexpr FormatText kGoesOnToAnotherLine = "(I5)";
inline constexpr FormatText kTextForNumbers = "(A4,A2,A4,A8)";
inline constexpr FormatText kFarColumns = "(4090X,I5,I3,F8.2,A8)";

struct FourItems {
  std::int32_t a = -1;
  std::int16_t b = -1;
  float c = -1;
  std::array<char, 8> d{'?', '?', '?', '?', '?', '?', '?', '?'};
  StatementResult read;
  std::string shown() const {
    return std::to_string(static_cast<int>(read.outcome)) + "/" + std::to_string(read.error) + ": " +
           std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::string(d.data(), 8);
  }
  bool operator==(const FourItems& o) const {
    return a == o.a && b == o.b && std::bit_cast<std::uint32_t>(c) == std::bit_cast<std::uint32_t>(o.c) && d == o.d &&
           read.outcome == o.read.outcome && read.error == o.read.error;
  }
};

template <const FormatText& F>
void compareLineWithUnit(const std::string& line) {
  // On a unit: the line alone in a file, by the statement and by readRecord.
  ScratchDir dir;
  dir.write("IN.TXT", line + "\r\n");
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  FourItems unit, unitRecord, memory, memoryRecord;
  openTextRead(rt, kFileUnit, "IN.TXT");
  unit.read = TextRead(rt, kFileUnit, F, HandleErrorAndEnd).get(unit.a).get(unit.b).get(unit.c).get(unit.d).end();
  openTextRead(rt, kFileUnit, "IN.TXT");
  unitRecord.read =
      readRecord<F>(rt, kFileUnit, HandleErrorAndEnd, unitRecord.a, unitRecord.b, unitRecord.c, unitRecord.d);
  closeUnit(rt, kFileUnit);
  // Over the line in memory.
  memory.read = TextRead(line.data(), line.size(), F).get(memory.a).get(memory.b).get(memory.c).get(memory.d).end();
  memoryRecord.read =
      readLineRecord<F>(line.data(), line.size(), memoryRecord.a, memoryRecord.b, memoryRecord.c, memoryRecord.d);
  SCOPED_TRACE(F.format().plan.items);
  EXPECT_TRUE(memory == unit) << memory.shown() << " against " << unit.shown();
  EXPECT_TRUE(memoryRecord == unitRecord) << memoryRecord.shown() << " against " << unitRecord.shown();
  EXPECT_TRUE(unit == unitRecord);
}

}  // namespace

// One line in memory reads as a READ reads it from a file holding it: the
// same values, the same error numbers, fields past its end blank, a line
// past the record cut, a format going on to another line at the end.
TEST(TextFileRead, ALineInMemoryReadsAsTheUnitReadsIt) {
  const std::string lines[] = {
      "   12 34   56.25ABCDEFGH",   // every field in its columns
      "   12 34   56.25ABC",        // the text cut
      "   12 34",                   // ends before the real
      "",                           // empty
      "   1X 34   56.25ABCDEFGH",   // not an integer: 1208 or the like
      "   12999   56.25ABCDEFGH",   // out of 16 bits
      "   12 34   5X.25ABCDEFGH",   // not a real
      "   12\t34   56.25ABCDEFGH",  // a tab
      "  -12,34,5.5,ABCDEFGH",      // commas end numeric fields
      "   12 34 1.E+400ABCDEFGH",   // a real out of range
      std::string(5000, '7'),       // longer than a record
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 40));
    compareLineWithUnit<kFourItems>(line);
    compareLineWithUnit<kSkipsAndGroups>(line);
    compareLineWithUnit<kGoesOnToAnotherLine>(line);
    compareLineWithUnit<kTextForNumbers>(line);
    compareLineWithUnit<kFarColumns>(line);
    compareLineWithUnit<kFarColumns>(std::string(4090, ' ') + line);
  }
}

namespace {

inline constexpr FormatText kWideFields = "(I20,I10,F30.10,A12)";
inline constexpr FormatText kLeftOpen = "(I5,I3,F8.2,A8\\)";
inline constexpr FormatText kRevertsToGroup = "(A2,(I4,F6.1))";
inline constexpr FormatText kLiteralsAround = "('<',I5,'|',I3,'|',F8.2,'|',A8,'>')";

struct WrittenBytes {
  std::string bytes;  // with the closing bytes the unit adds
  int lost = 0;
  StatementResult result;
  bool operator==(const WrittenBytes& o) const {
    return bytes == o.bytes && lost == o.lost && result.outcome == o.result.outcome && result.error == o.result.error;
  }
};
std::string shown(const WrittenBytes& w) {
  return std::to_string(static_cast<int>(w.result.outcome)) + "/" + std::to_string(w.result.error) + " lost " +
         std::to_string(w.lost) + ": [" + w.bytes.substr(0, 200) + "]";
}

// On a unit, alone in a file: the file's bytes, its asterisk fields, the result.
template <const FormatText& F>
WrittenBytes writtenOnUnit(const FourItems& v, bool byRecord) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  WrittenBytes w;
  TextItem text(std::string_view(v.d.data(), v.d.size()));
  if (byRecord) {
    w.result = writeRecord<F>(rt, kFileUnit, v.a, v.b, v.c, text);
  } else {
    w.result = TextWrite(rt, kFileUnit, F, HandleError).put(v.a).put(v.b).put(v.c).put(text).end();
  }
  w.lost = overflowFieldCount(rt, kFileUnit);
  closeUnit(rt, kFileUnit);
  w.bytes = dir.read("OUT.TXT");
  return w;
}

// Into memory, the unit's closing bytes added; capacity: the room given.
template <const FormatText& F>
WrittenBytes writtenInMemory(const FourItems& v, bool byRecord, std::size_t capacity) {
  std::vector<char> out(capacity);
  TextItem text(std::string_view(v.d.data(), v.d.size()));
  LineWritten line;
  if (byRecord) {
    line = writeLineRecord<F>(out.data(), out.size(), v.a, v.b, v.c, text);
  } else {
    TextWrite write(out.data(), out.size(), F);
    line.result = write.put(v.a).put(v.b).put(v.c).put(text).end();
    line.bytes = write.bytesWritten();
    line.lostFields = write.lostFields();
    line.lineOpen = write.lineOpen();
    line.roomShort = write.roomShort();
  }
  EXPECT_FALSE(line.roomShort);
  WrittenBytes w{std::string(out.data(), line.bytes), line.lostFields, line.result};
  w.bytes += line.lineOpen ? "\r\n\x1a" : "\x1a";
  return w;
}

template <const FormatText& F>
void compareWriteWithUnit(const FourItems& v, int row) {
  SCOPED_TRACE(row);
  constexpr std::size_t kRoom = 4 * (kMaxRecordLength + kLineEndLength);
  WrittenBytes unit = writtenOnUnit<F>(v, false);
  WrittenBytes memory = writtenInMemory<F>(v, false, kRoom);
  EXPECT_TRUE(memory == unit) << shown(memory) << "\nagainst " << shown(unit);
  // writeRecord handles no failure (it would end the run): the memory's
  // handled failure is the statement's.
  WrittenBytes memoryRecord = writtenInMemory<F>(v, true, kRoom);
  if (unit.result.outcome != Outcome::Done) {
    EXPECT_TRUE(memoryRecord == memory) << shown(memoryRecord) << "\nagainst " << shown(memory);
    return;
  }
  WrittenBytes unitRecord = writtenOnUnit<F>(v, true);
  EXPECT_TRUE(memoryRecord == unitRecord) << shown(memoryRecord) << "\nagainst " << shown(unitRecord);
  EXPECT_TRUE(unitRecord == unit);
}

}  // namespace

// A statement into memory writes what the same WRITE writes to a file: the
// same bytes and line ends, the same fields of asterisks, the same failures,
// a format that reverts writing a record after the other.
TEST(TextFileWrite, ALineInMemoryIsWrittenAsTheUnitWritesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FourItems values[] = {
      {12, 34, 56.25f, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {}},
      {-1234, -99, -0.0f, {'a', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, {}},         // negative zero
      {123456, 1000, 123456.78f, {'1', '2', '3', '4', '5', '6', '7', '8'}, {}},  // asterisks
      {-2147483647 - 1, -32768, nan, {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, {}},
      {0, 0, std::numeric_limits<float>::infinity(), {'\t', '\x1a', '\r', '\n', 'x', 'y', 'z', '\x7f'}, {}},
      {99999, 999, -9999.99f, {'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'}, {}},
      {7, 7, 1.0e-30f, {'q', 'q', 'q', 'q', 'q', 'q', 'q', 'q'}, {}},
  };
  for (const FourItems& v : values) {
    SCOPED_TRACE(v.a);
    compareWriteWithUnit<kFourItems>(v, __LINE__);
    compareWriteWithUnit<kSkipsAndGroups>(v, __LINE__);
    compareWriteWithUnit<kGoesOnToAnotherLine>(v, __LINE__);  // a real on I: a failure after a record
    compareWriteWithUnit<kTextForNumbers>(v, __LINE__);
    compareWriteWithUnit<kFarColumns>(v, __LINE__);  // past the longest record
    compareWriteWithUnit<kWideFields>(v, __LINE__);
    compareWriteWithUnit<kLeftOpen>(v, __LINE__);
    compareWriteWithUnit<kRevertsToGroup>(v, __LINE__);
    compareWriteWithUnit<kLiteralsAround>(v, __LINE__);
  }
}

// Too little room is said so, and the same statement with room enough
// writes the records in full; a line of the plan takes just its bytes.
TEST(TextFileWrite, ALineInMemoryLackingRoomSaysSo) {
  const FourItems v{12, 34, 56.25f, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, {}};
  TextItem text(std::string_view(v.d.data(), v.d.size()));
  std::vector<char> out(64);
  LineWritten exact = writeLineRecord<kFourItems>(out.data(), 26, v.a, v.b, v.c, text);
  EXPECT_FALSE(exact.roomShort);
  EXPECT_EQ(std::string(out.data(), exact.bytes), "   12 34   56.25ABCDEFGH\r\n");
  for (std::size_t room : {std::size_t{0}, std::size_t{25}}) {
    LineWritten shortOfRoom = writeLineRecord<kFourItems>(out.data(), room, v.a, v.b, v.c, text);
    EXPECT_TRUE(shortOfRoom.roomShort) << room;
    EXPECT_EQ(shortOfRoom.result.outcome, Outcome::Error);
  }
  // Four records of "(I5)": the room for three is short, for four enough.
  std::int32_t four[] = {1, 2, 3, 4};
  auto reverting = [&](std::size_t room) {
    TextWrite write(out.data(), room, kGoesOnToAnotherLine);
    write.put(std::span<const std::int32_t>(four)).end();
    return write.roomShort() ? std::string("short") : std::string(out.data(), write.bytesWritten());
  };
  EXPECT_EQ(reverting(21), "short");
  EXPECT_EQ(reverting(28), "    1\r\n    2\r\n    3\r\n    4\r\n");
}
