// Record files: the framing on disk, the values in a record, reading item by
// item across blocks, and every failure with and without a branch.
#include "common/recordfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"
#include "tests/support/recordtranscript.h"

namespace {

// The path as a failure report prints it, without the leading "tests/". It goes into
// failureReport() for the expected text, and WithoutBranchTheFailureReportNamesTheFile spells the
// same path out again, so a renamed file needs both changed.
constexpr const char* kSource = "common/recordfile_test.cc";
constexpr std::int16_t kUnit = 11;

// Takes ints so that values above 0x7F, such as the end mark 0x82, can be listed without a cast;
// each one is cut to a single byte. Zero bytes are kept, since the string is filled byte by byte
// and not from a C string.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// n data bytes that differ from their neighbours.
std::string pattern(std::size_t n) {
  std::string out;
  // The step 7 is odd, so the values, taken modulo 256, repeat only after 256 bytes: 1, 8, 15 and
  // so on. The second block of 128 starts with 129 where the first starts with 1, so swapped or
  // repeated blocks show up in a comparison.
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i * 7 + 1));
  return out;
}

// Writes one record of each size, compares the file with bytes framed by hand, then reads the same
// file back. The sizes sit on both sides of the points where a record needs one more block.
TEST(RecordFraming, RecordSizesAndTheirBlockLengths) {
  struct Case {
    std::size_t size;
    // 0x81 means 128 data bytes with another block of the same record to follow; any other value
    // here is the byte count of the record's last block. So 256 bytes end in 0x80, a full last
    // block, while 257 need a third block holding one byte.
    std::vector<int> lengths;  // length byte of each block in order
  };
  const Case cases[] = {
      {0, {0x00}}, {1, {0x01}}, {128, {0x80}}, {129, {0x81, 0x01}}, {256, {0x81, 0x80}}, {257, {0x81, 0x81, 0x01}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ConsoleHarness console("");
    Runtime& rt = console.rt();
    const std::string data = pattern(c.size);
    openRecordWrite(rt, kUnit, "R.PTB");
    EXPECT_TRUE(RecordWrite(rt, kUnit).put(std::string_view(data)).end().done());
    closeUnit(rt, kUnit);

    std::string expected = bytes({0x4B});
    std::size_t at = 0;
    for (int length : c.lengths) {
      // 0x81 is 129 as a number but stands for 128 data bytes. For 129 bytes the first pass takes
      // bytes 0 to 127 and the second, with length 0x01, takes byte 128.
      std::size_t k = length == 0x81 ? 128 : static_cast<std::size_t>(length);
      expected += static_cast<char>(length);
      expected += data.substr(at, k);
      expected += static_cast<char>(length);
      at += k;
    }
    expected += bytes({0x82});
    EXPECT_EQ(dir.read("R.PTB"), expected) << c.size << " bytes";

    openRecordRead(rt, kUnit, "R.PTB");
    std::string back(c.size, '\0');
    EXPECT_TRUE(RecordRead(rt, kUnit).get(std::span<char>(back)).end().done());
    EXPECT_EQ(back, data);
    // A read without items still asks for a record. Meeting the end here shows that exactly one
    // record was written, which matters for size 0, where the record is nothing but two zero
    // length bytes.
    EXPECT_EQ(RecordRead(rt, kUnit, HandleEnd).end().outcome, Outcome::End);
    closeUnit(rt, kUnit);
  }
}

TEST(RecordFraming, ValuesAreTheirLittleEndianBytesAndReadBackUnchanged) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  // All exponent bits are set and the top fraction bit is clear, which makes the NaN a signalling
  // one. Arithmetic or a conversion on the way could set that bit and turn 0x7FA00001 into
  // 0x7FE00001, so this value shows whether the bits are moved untouched.
  const float signallingNaN = std::bit_cast<float>(std::uint32_t{0x7FA00001});
  openRecordWrite(rt, kUnit, "V.PTB");
  RecordWrite(rt, kUnit)
      .put(std::int16_t{-2})
      .put(std::int32_t{0x01020304})
      .put(1.5f)
      .put(1.0)
      .put("AB  ")
      .put(signallingNaN)
      .end();
  // The elements of a span go into the record one after the other with no count in front: two
  // 16-bit values make a block of 4 bytes.
  const std::int16_t shorts[2] = {1, -1};
  RecordWrite(rt, kUnit).put(std::span<const std::int16_t>(shorts)).end();
  closeUnit(rt, kUnit);
  // The first block's length is 2 + 4 + 4 + 8 + 4 + 4 = 26: no padding, no type marks, and no
  // terminating zero after the text.
  EXPECT_EQ(dir.read("V.PTB"), bytes({0x4B, 26,                                        // header, one block of 26
                                      0xFE, 0xFF,                                      // -2
                                      0x04, 0x03, 0x02, 0x01,                          // 0x01020304
                                      0x00, 0x00, 0xC0, 0x3F,                          // 1.5f
                                      0,    0,    0,    0,    0,    0,    0xF0, 0x3F,  // 1.0
                                      'A',  'B',  ' ',  ' ',                           // text
                                      0x01, 0x00, 0xA0, 0x7F,                          // the NaN's bits
                                      26,   4,    0x01, 0x00, 0xFF, 0xFF, 4,    0x82}));

  std::int16_t s = 0;
  std::int32_t i = 0;
  float f = 0, nan = 0;
  double d = 0;
  char text[4];
  std::int16_t pair[2] = {};
  openRecordRead(rt, kUnit, "V.PTB");
  EXPECT_TRUE(RecordRead(rt, kUnit).get(s).get(i).get(f).get(d).get(text).get(nan).end().done());
  EXPECT_TRUE(RecordRead(rt, kUnit).get(std::span<std::int16_t>(pair)).end().done());
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(std::string_view(text, 4), "AB  ");
  // Compared as bits because a NaN is unequal to everything, itself included.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(nan), 0x7FA00001u);
  EXPECT_EQ(pair[0], 1);
  EXPECT_EQ(pair[1], -1);
}

TEST(RecordFraming, FileWithNoRecordsIsHeaderAndEndMark) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openRecordWrite(rt, kUnit, "E.PTB");
  closeUnit(rt, kUnit);
  EXPECT_EQ(dir.read("E.PTB"), bytes({0x4B, 0x82}));
  openRecordRead(rt, kUnit, "E.PTB");
  std::int32_t v = 5;
  // The end mark stands where the first block's length byte would be, so the end branch is taken
  // before the item is touched and v stays 5.
  EXPECT_EQ(RecordRead(rt, kUnit, HandleEnd).get(v).end().outcome, Outcome::End);
  EXPECT_EQ(v, 5);
}

TEST(RecordFraming, ReplacingAFileDropsItsOldRecords) {
  ScratchDir dir;
  // The old file is longer than the new one. Overwriting in place without dropping the rest would
  // leave bytes of record B behind the new end mark.
  dir.write("R.PTB", bytes({0x4B, 1, 'A', 1, 1, 'B', 1, 0x82}));
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openRecordWrite(rt, kUnit, "R.PTB");
  RecordWrite(rt, kUnit).put("C").end();
  closeUnit(rt, kUnit);
  EXPECT_EQ(dir.read("R.PTB"), bytes({0x4B, 1, 'C', 1, 0x82}));
}

TEST(RecordFraming, FileStillOpenAtProgramEndGetsNoEndMark) {
  ScratchDir dir;
  ConsoleHarness console("");
  // The run ends normally with the unit still connected. The record is complete in the file under
  // its final name, but 0x82 is absent: that mark comes from closeUnit(), unlike a text file,
  // whose line end and 0x1A are added at program end too.
  int status = console.run([](Runtime& rt) {
    openRecordWrite(rt, kUnit, "R.PTB");
    RecordWrite(rt, kUnit).put("AB").end();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read("R.PTB"), bytes({0x4B, 2, 'A', 'B', 2}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"R.PTB"});
}

TEST(RecordRead, ShortReadLeavesTheFileAtTheNextRecord) {
  ScratchDir dir;
  const std::string seventy = pattern(70);
  const std::string threeHundred = pattern(300);
  // Three records: 70 bytes in one block, 300 bytes in blocks of 128, 128 and 44, and "XYZ". The
  // first two are read for only two bytes each, so end() has to pass over what is left, including
  // whole blocks not yet begun.
  dir.write("R.PTB", bytes({0x4B, 70}) + seventy + bytes({70, 0x81}) + threeHundred.substr(0, 128) +
                         bytes({0x81, 0x81}) + threeHundred.substr(128, 128) + bytes({0x81, 44}) +
                         threeHundred.substr(256) + bytes({44, 3, 'X', 'Y', 'Z', 3, 0x82}));
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openRecordRead(rt, kUnit, "R.PTB");
  std::int16_t first = 0, second = 0;
  char last[3];
  EXPECT_TRUE(RecordRead(rt, kUnit).get(first).end().done());
  EXPECT_TRUE(RecordRead(rt, kUnit).get(second).end().done());  // the rest of its three blocks is skipped
  EXPECT_TRUE(RecordRead(rt, kUnit).get(last).end().done());
  // The low byte comes first: pattern() starts 1, 8, which gives 0x0801. The 300-byte record
  // starts with the same two bytes, hence the same value for second; a read that went on inside
  // the first record would get 15 and 22 instead.
  EXPECT_EQ(first, static_cast<std::int16_t>(static_cast<unsigned char>(seventy[0]) |
                                             (static_cast<unsigned char>(seventy[1]) << 8)));
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::string_view(last, 3), "XYZ");
}

TEST(RecordRead, ItemsContinueAcrossBlocks) {
  ScratchDir dir;
  // The integer starts at byte 126, so 04 03 close the first block and 02 01 are all of the
  // second. The value comes out right only if the two length bytes between them are left out.
  std::string data = pattern(126) + bytes({0x04, 0x03, 0x02, 0x01});
  dir.write("R.PTB",
            bytes({0x4B, 0x81}) + data.substr(0, 128) + bytes({0x81, 2}) + data.substr(128) + bytes({2, 0x82}));
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openRecordRead(rt, kUnit, "R.PTB");
  char head[126];
  std::int32_t v = 0;
  EXPECT_TRUE(RecordRead(rt, kUnit).get(head).get(v).end().done());
  EXPECT_EQ(v, 0x01020304);
}

TEST(RecordRead, FileWithoutEndMarkReadsToItsLastCompleteRecord) {
  struct Case {
    const char* name;
    std::string tail;  // what follows two complete records
  };
  // Each tail is an unfinished record: no bytes at all, a block announcing 5 bytes with 2 present,
  // and a block with its data whole but no closing length byte. All three count as the end of the
  // file, not as an error, and the item keeps its value.
  const Case cases[] = {
      {"physical end", ""},
      {"cut inside a block", bytes({5, 'A', 'B'})},
      {"cut before the closing length byte", bytes({2, 'A', 'B'})},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("R.PTB", bytes({0x4B, 1, 'A', 1, 1, 'B', 1}) + c.tail);
    ConsoleHarness console("");
    Runtime& rt = console.rt();
    openRecordRead(rt, kUnit, "R.PTB");
    char a = 0, b = 0, z = 'z';
    EXPECT_TRUE(RecordRead(rt, kUnit, HandleEnd).get(std::span<char>(&a, 1)).end().done()) << c.name;
    EXPECT_TRUE(RecordRead(rt, kUnit, HandleEnd).get(std::span<char>(&b, 1)).end().done()) << c.name;
    EXPECT_EQ(RecordRead(rt, kUnit, HandleEnd).get(std::span<char>(&z, 1)).end().outcome, Outcome::End) << c.name;
    EXPECT_EQ(std::string({a, b, z}), "ABz") << c.name;
  }
}

TEST(RecordRead, RewindStartsAgainAtTheFirstRecord) {
  ScratchDir dir;
  dir.write("R.PTB", bytes({0x4B, 1, 'A', 1, 0x82}));
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openRecordRead(rt, kUnit, "R.PTB");
  char a = 0;
  EXPECT_TRUE(RecordRead(rt, kUnit).get(std::span<char>(&a, 1)).end().done());
  // The end has to be met first: a further transfer would then fail with kErrAfterEnd, so the read
  // after rewindUnit() shows that this state is cleared along with the position.
  EXPECT_EQ(RecordRead(rt, kUnit, HandleEnd).end().outcome, Outcome::End);
  rewindUnit(rt, kUnit);
  a = 0;
  EXPECT_TRUE(RecordRead(rt, kUnit).get(std::span<char>(&a, 1)).end().done());
  EXPECT_EQ(a, 'A');
}

// The statements over a file's bytes in memory and over a unit open on the
// same bytes: the same outcomes, errors and values, statement for statement,
// for a file with records at the block edges cut at every place and with
// each byte changed (length bytes out of range and end marks among them).
TEST(RecordRead, OverBytesTheStatementsReadAsOnAUnit) {
  std::string whole;
  for (std::size_t n : {0u, 1u, 12u, 128u, 129u, 300u}) {
    const std::string data = pattern(n);
    // The test for at == 0 lets a record of size 0 produce its one empty block. With 128 bytes the
    // loop also runs once, and the length is 0x80 because nothing follows; 300 bytes give 0x81,
    // 0x81 and 44.
    for (std::size_t at = 0; at == 0 || at < n; at += 128) {
      const std::size_t k = n - at > 128 ? 128 : n - at;
      const char length = static_cast<char>(n - at > 128 ? 0x81 : k);
      whole += length + data.substr(at, k) + length;
    }
  }
  // One more byte follows the end mark, so a reader that runs past the mark, or a file whose mark
  // has been changed, finds something there.
  whole += bytes({0x82, 7});
  std::vector<std::string> files;
  for (std::size_t at = 0; at <= whole.size(); ++at) {
    files.push_back(whole.substr(0, at));
    // The last cut is the whole file, and no byte stands at that index to be changed.
    if (at == whole.size()) break;
    for (int change : {0x01, 0x80, 0x81, 0x82, 0x83, 0xFF}) {
      std::string changed = whole;
      // 0x01 is not a value to store but a request to add one, so a length of 12 becomes 13; the
      // other five replace the byte as they stand.
      changed[at] = static_cast<char>(change == 0x01 ? changed[at] + 1 : change);
      files.push_back(changed);
    }
  }
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  int compared = 0;
  for (const std::string& file : files) {
    const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(file.data()), file.size());
    for (unsigned variant = 0; variant < 5; ++variant) {
      // Both sides start afresh for each variant: the unit is connected anew and RecordBytes is
      // built anew, so no position or end state carries over. The view owns nothing; the string it
      // points into lives for the whole pass.
      connectMemoryInput(rt, kUnit, UnitKind::RecordIn, "R.PTB", view);
      const std::string onUnit = recordTranscript(RecordSource(rt, kUnit, HandleErrorAndEnd), variant);
      closeUnit(rt, kUnit);
      RecordBytes inMemory(view);
      ASSERT_EQ(recordTranscript(inMemory, variant), onUnit) << file.size() << " bytes, variant " << variant;
      ++compared;
    }
  }
  // Guards against loops that compare nothing. The file built above has 590 bytes, which makes 591
  // cuts and 3540 changed copies, each compared in 5 variants: 20655 comparisons.
  EXPECT_GT(compared, 5000);
}

// ---- failures ----

struct FailureCase {
  const char* name;
  const char* content;  // of R.PTB; nullptr: no such file
  std::size_t size;
  // Opens the file itself and returns the result of the statement under test. The branches are a
  // parameter so that the same case can run once with an error branch and once with none.
  std::function<StatementResult(Runtime&, Handles, std::int32_t&)> statement;
  ErrorNumber number;
  const char* classText;
  // The report prints this in hexadecimal, so 16 appears as 0010.
  int cls;
};

// Some contents are split into two literals because a hex escape takes every hex digit that
// follows: "\x02" directly before "AB" would be read as one escape.
const FailureCase kFailures[] = {
    {"item longer than the record",
     "\x4B\x02"
     "AB\x02\x82",
     6,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openRecordRead(rt, kUnit, "R.PTB");
       return RecordRead(rt, kUnit, h).get(v).end();
     },
     kErrRecordShort, "Operation", 3},
    {"length byte 0x83-0xFF",
     "\x4B\x90"
     "A\x90\x82",
     5,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openRecordRead(rt, kUnit, "R.PTB");
       return RecordRead(rt, kUnit, h).get(v).end();
     },
     kErrBadLengthByte, "Blocking", 16},
    {"transfer after the end", "\x4B\x82", 2,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openRecordRead(rt, kUnit, "R.PTB");
       // Uses up the end with a branch of its own, whatever h holds, so that the next read is the
       // one that fails.
       RecordRead(rt, kUnit, HandleEnd).end();
       return RecordRead(rt, kUnit, h).get(v).end();
     },
     kErrAfterEnd, "Operation", 3},
    {"end of file without end branch", "\x4B\x82", 2,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openRecordRead(rt, kUnit, "R.PTB");
       // An error branch does not stand in for an end branch: with HandleError the end of the file
       // arrives as Outcome::Error with kErrEndOfFile, not as Outcome::End.
       return RecordRead(rt, kUnit, h).get(v).end();
     },
     kErrEndOfFile, "Operation", 3},
    {"record read on a text file", "  12\r\n", 6,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openTextRead(rt, kUnit, "R.PTB");
       return RecordRead(rt, kUnit, h).get(v).end();
     },
     kErrRecordOnText, "Operation", 3},
    {"record write on a text file", nullptr, 0,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openTextWrite(rt, kUnit, "R.PTB");
       return RecordWrite(rt, kUnit, h).put(v).end();
     },
     kErrRecordOnText, "Operation", 3},
    {"text statement on a record file",
     "\x4B\x02"
     "12\x02\x82",
     6,
     [](Runtime& rt, Handles h, std::int32_t& v) {
       openRecordRead(rt, kUnit, "R.PTB");
       return TextRead(rt, kUnit, "(I2)", h).get(v).end();
     },
     kErrFormattedOnRecord, "Operation", 3},
};

TEST(RecordFailures, WithBranchTheStatementStopsAndTheItemKeepsItsValue) {
  for (const FailureCase& c : kFailures) {
    ScratchDir dir;
    if (c.content != nullptr) dir.write("R.PTB", std::string_view(c.content, c.size));
    ConsoleHarness console("");
    std::int32_t v = 77;
    StatementResult r;
    // Running under console.run() shows that the branch really holds the failure: the program goes
    // on to its own return 0 and nothing reaches the screen.
    int status = console.run([&](Runtime& rt) {
      r = c.statement(rt, HandleError, v);
      return 0;
    });
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(r.outcome, Outcome::Error) << c.name;
    EXPECT_EQ(r.error, c.number) << c.name;
    EXPECT_EQ(v, 77) << c.name;
    EXPECT_EQ(console.screen(), "") << c.name;
  }
}

TEST(RecordFailures, WithoutBranchTheFailureReportNamesTheFile) {
  for (const FailureCase& c : kFailures) {
    ScratchDir dir;
    if (c.content != nullptr) dir.write("R.PTB", std::string_view(c.content, c.size));
    ConsoleHarness console("");
    std::int32_t v = 77;
    int status = console.run([&](Runtime& rt) {
      // With no branch the statement ends the run, so the return 0 below is not reached and the
      // status is 1.
      c.statement(rt, HandleNothing, v);
      return 0;
    });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(v, 77) << c.name;
    // The diagnostic line names the statement inside the case's lambda.
    std::string screen = console.screen();
    std::string expected = failureReport(c.classText, "R.PTB", c.number, c.cls, kSource, 0);
    std::size_t at = expected.find("  At ");
    EXPECT_EQ(screen.substr(0, at), expected.substr(0, at)) << c.name;
    EXPECT_TRUE(screen.substr(at).starts_with("  At common/recordfile_test.cc line ")) << screen;
  }
}

TEST(RecordFailures, FileThatCannotBeCreatedIs1003) {
  ScratchDir dir;
  // An empty directory can be removed while it is the current one; after that no file can be
  // created in it, which makes the open fail without filling a disk.
  ASSERT_EQ(rmdir(dir.path().c_str()), 0);  // the current directory is gone
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    // The report gives the line of the failing statement, so this assignment must stay directly
    // above it; a line put between them makes the expected number wrong.
    line = __LINE__ + 1;  // the statement below
    openRecordWrite(rt, kUnit, "R.PTB");
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Device full", "R.PTB", 1003, 8, kSource, line));
}

TEST(RecordFailures, OpeningFailuresStopWithTheReport) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    std::size_t size;
    ErrorNumber number;
    const char* classText;
    int cls;
  };
  // A null content creates no file, while "" creates one of zero bytes. The first is reported as
  // not found, the second as a bad header, the same as a first byte of 0x4C in place of 0x4B.
  const Case cases[] = {
      {"absent", nullptr, 0, kErrFileNotFound, "File not found", 10},
      {"empty", "", 0, kErrBadHeader, "Blocking", 16},
      {"wrong header byte", "\x4C\x82", 2, kErrBadHeader, "Blocking", 16},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (c.content != nullptr) dir.write("R.PTB", std::string_view(c.content, c.size));
    ConsoleHarness console("");
    int line = 0;
    int status = console.run([&](Runtime& rt) {
      line = __LINE__ + 1;  // the statement below
      openRecordRead(rt, kUnit, "R.PTB");
      return 0;
    });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(console.screen(), failureReport(c.classText, "R.PTB", c.number, c.cls, kSource, line)) << c.name;
  }
}

}  // namespace
