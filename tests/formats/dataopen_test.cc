// The data-file opening of the two programs: version-2 files in both modes,
// the existence test, the lookup of existing files regardless of case, and
// outputs that appear whole or not at all.
#include "formats/dataopen.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/filenames.h"
#include "common/host.h"
#include "common/recordfile.h"
#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

// Failure reports name the source file and line of the call that stopped the run, so the expected
// reports below are built from this text and a recorded line number. It must stay the same as the
// name the build gives this file.
constexpr const char* kSource = "formats/dataopen_test.cc";
constexpr std::int16_t kInUnit = 10;
constexpr std::int16_t kOutUnit = 11;

// The name is filled with blanks first because a FileName has a fixed length and the copy covers
// just the characters of text. There is no length check, so text must not be longer than the 14
// characters of a FileName.
FileName fileName(std::string_view text) {
  FileName name;
  name.fill(' ');
  std::memcpy(name.data(), text.data(), text.size());
  return name;
}

// Keeps the trailing blanks, which the DOES NOT EXIST message also prints; failure reports show
// the name without them.
std::string str(const FileName& name) { return std::string(name.data(), name.size()); }

// The literal is split before AB because A and B are hex digits and would otherwise be taken into
// the \x02 escape. The tests below read the two characters AB back from this file.
const std::string kRecordFile = std::string(
    "\x4B\x02"
    "AB\x02\x82",
    6);

// ---- openDataFile ----

TEST(OpenDataFile, MissingFileMessageAndStatus99) {
  ScratchDir dir;
  ConsoleHarness console("");
  // Starts at a value no test expects, so a status that was never assigned cannot pass.
  std::int16_t status = -1;
  console.run([&](Runtime& rt) {
    status = openDataFile(rt, kInUnit, fileName("SITE1.PTB"), 1);
    // A failed open must leave the unit unconnected, not half open.
    EXPECT_EQ(findUnit(rt, kInUnit), nullptr);
    return 0;
  });
  EXPECT_EQ(status, 99);
  // One blank of line control, the 14-character name, then the text with its
  // own blank: six blanks between PTB and DOES.
  EXPECT_EQ(console.screen(), "SITE1.PTB      DOES NOT EXIST. PLEASE TRY AGAIN\r\n");
}

TEST(OpenDataFile, PrinterAndSerialLineDoNotExistForReadingAndFailForWriting) {
  // The names carry an extension and one is in lower case: neither may keep a device from being
  // recognized.
  for (const char* name : {"PRN.PTB", "lpt1.PTB", "LINE.PTB"}) {
    ScratchDir dir;
    ConsoleHarness console("");
    std::int16_t status = -1;
    int line = 0;
    int stopped = console.run([&](Runtime& rt) {
      status = openDataFile(rt, kInUnit, fileName(name), kModeExistingFile);
      // The line is stored before the call because the call stops the run and never comes back.
      // The call has to stay directly below, or the expected report names the wrong line.
      line = __LINE__ + 1;  // the statement below
      openDataFile(rt, kOutUnit, fileName(name), kModeNewFile);
      return 0;
    });
    EXPECT_EQ(status, kOpenMissing) << name;
    EXPECT_EQ(stopped, 1) << name;
    // There is no line end after AGAIN here, unlike in the runs that finish normally; the text of
    // the failure report goes on from that point.
    EXPECT_EQ(console.screen(), str(fileName(name)) + " DOES NOT EXIST. PLEASE TRY AGAIN" +
                                    failureReport("Device offline", name, 1014, 5, kSource, line))
        << name;
  }
}

TEST(OpenDataFile, OnlyMode2Creates) {
  // With no file present, the modes other than 2 must report it missing and must not leave an
  // empty file behind.
  for (std::int16_t mode : std::initializer_list<std::int16_t>{0, 1, 3, -1}) {
    ScratchDir dir;
    ConsoleHarness console("");
    std::int16_t status = -1;
    console.run([&](Runtime& rt) {
      status = openDataFile(rt, kInUnit, fileName("NEW.PTB"), mode);
      return 0;
    });
    EXPECT_EQ(status, 99) << mode;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << mode;
  }
  // With the file present, the same modes except -1 open it for reading from its first record and
  // leave its bytes as they were.
  for (std::int16_t mode : std::initializer_list<std::int16_t>{0, 1, 3}) {
    ScratchDir dir;
    dir.write("OLD.PTB", kRecordFile);
    ConsoleHarness console("");
    char text[2] = {};
    console.run([&](Runtime& rt) {
      EXPECT_EQ(openDataFile(rt, kInUnit, fileName("OLD.PTB"), mode), 0);
      RecordRead(rt, kInUnit).get(text).end();
      return 0;
    });
    EXPECT_EQ(std::string_view(text, 2), "AB") << mode;
    EXPECT_EQ(dir.read("OLD.PTB"), kRecordFile) << mode;
    EXPECT_EQ(console.screen(), "") << mode;
  }
  ScratchDir dir;
  dir.write("OLD.PTB", kRecordFile);
  ConsoleHarness console("");
  console.run([&](Runtime& rt) {
    EXPECT_EQ(openDataFile(rt, kOutUnit, fileName("OLD.PTB"), 2), 0);  // replaced without a question
    // The close puts the new file in place of the old one; the AtomicOutput tests below show that
    // a run stopped before it keeps the old file.
    closeUnit(rt, kOutUnit);
    return 0;
  });
  // Nothing was written, so the new file is these two bytes and the record AB is gone.
  EXPECT_EQ(dir.read("OLD.PTB"), std::string("\x4B\x82"));
  EXPECT_EQ(console.screen(), "");
}

// A file that is there but does not hold records is not reported as status 99: the run stops, even
// in a mode that reads.
TEST(OpenDataFile, ExistingButNotARecordFileStops) {
  ScratchDir dir;
  dir.write("TEXT.PTB", "HELLO\r\n");
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    line = __LINE__ + 1;  // the statement below
    openDataFile(rt, kInUnit, fileName("TEXT.PTB"), 1);
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Blocking", "TEXT.PTB", 1263, 16, kSource, line));
}

TEST(OpenDataFile, NineOrTenCharacterNamesAreMissingOrError1005) {
  for (const char* typedName : {"ABCDEFGHI", "ABCDEFGHIJ"}) {
    ScratchDir dir;
    FileName name = buildFileName(typed(typedName), extension(".PTB"));
    dir.write(std::string(trimmedName(std::string_view(name.data(), name.size()))), kRecordFile);
    ConsoleHarness console("");
    std::int16_t status = -1;
    console.run([&](Runtime& rt) {
      status = openDataFile(rt, kInUnit, name, 1);
      return 0;
    });
    EXPECT_EQ(status, 99) << typedName;  // the very file exists, yet the name is not acceptable
    EXPECT_EQ(console.screen(), str(name) + " DOES NOT EXIST. PLEASE TRY AGAIN\r\n");

    // A second console starts with an empty screen, so the message of the reading attempt does not
    // mix with the report of the creating one.
    ConsoleHarness creating("");
    int line = 0;
    int exitStatus = creating.run([&](Runtime& rt) {
      line = __LINE__ + 1;  // the statement below
      openDataFile(rt, kOutUnit, name, 2);
      return 0;
    });
    EXPECT_EQ(exitStatus, 1);
    EXPECT_EQ(creating.screen(), failureReport("File name", trimmedName(std::string_view(name.data(), name.size())),
                                               1005, 7, kSource, line));
  }
}

TEST(OpenDataFile, TypedExtensionOpensAndCreatesTheFileNamed) {
  ScratchDir dir;
  dir.write("DATA.PTB", kRecordFile);
  ConsoleHarness console("");
  char text[2] = {};
  console.run([&](Runtime& rt) {
    // The typed name already ends in .PTB, so the default extension must not be added again;
    // DATA.PTB.PTB would be missing here.
    EXPECT_EQ(openDataFile(rt, kInUnit, buildFileName(typed("DATA.PTB"), extension(".PTB")), 1), 0);
    RecordRead(rt, kInUnit).get(text).end();
    closeUnit(rt, kInUnit);
    EXPECT_EQ(openDataFile(rt, kOutUnit, buildFileName(typed("OUT.PTB"), extension(".PTB")), 2), 0);
    closeUnit(rt, kOutUnit);
    return 0;
  });
  EXPECT_EQ(std::string_view(text, 2), "AB");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"DATA.PTB", "OUT.PTB"}));
}

TEST(OpenDataFile, ForbiddenCharacterIs1007) {
  ScratchDir dir;
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    line = __LINE__ + 1;  // the statement below
    // A*B becomes A*B.PTB, short enough to pass the length rule, so the error is 1007 and not
    // 1005.
    openDataFile(rt, kOutUnit, buildFileName(typed("A*B"), extension(".PTB")), 2);
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("File name", "A*B.PTB", 1007, 7, kSource, line));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(OpenDataFile, DriveLetterNamesTheCurrentDirectory) {
  ScratchDir dir;
  ConsoleHarness console("");
  console.run([&](Runtime& rt) {
    // The file is written through A: and found again through a:, which shows that the letter is
    // dropped in either case. The directory then lists the name without a prefix.
    EXPECT_EQ(openDataFile(rt, kOutUnit, fileName("A:SITE1.PTB"), 2), 0);
    closeUnit(rt, kOutUnit);
    EXPECT_EQ(openDataFile(rt, kInUnit, fileName("a:SITE1.PTB"), 1), 0);
    return 0;
  });
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SITE1.PTB"});
  EXPECT_EQ(console.screen(), "");
}

// ---- existing files regardless of case ----

TEST(CaseOfLetters, ExactMatchWinsOneOtherCaseMatchIsUsedTwoAreMissing) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // name, record content "AB", "CD" ...
    const char* found;                                       // two characters read, or nullptr for missing
  };
  // The first and third rows need a file system that tells upper from lower case, since their two
  // files differ in nothing else. With two candidates and no exact match, neither is picked and
  // the file counts as missing.
  const Case cases[] = {
      {"exact match", {{"SITE1.PTB", "AB"}, {"site1.ptb", "CD"}}, "AB"},
      {"one other-case match", {{"Site1.Ptb", "CD"}}, "CD"},
      {"two other-case matches", {{"site1.ptb", "AB"}, {"Site1.PTB", "CD"}}, nullptr},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [file, content] : c.files) {
      // The same bytes as kRecordFile around other content, so the characters read tell which of
      // the files was opened.
      dir.write(file, std::string("\x4B\x02", 2) + content + std::string("\x02\x82", 2));
    }
    ConsoleHarness console("");
    char text[2] = {'?', '?'};
    std::int16_t status = -1;
    console.run([&](Runtime& rt) {
      status = openDataFile(rt, kInUnit, fileName("SITE1.PTB"), 1);
      // After status 99 the unit is not connected, so there is nothing to read from.
      if (status == 0) RecordRead(rt, kInUnit).get(text).end();
      return 0;
    });
    if (c.found != nullptr) {
      EXPECT_EQ(status, 0) << c.name;
      EXPECT_EQ(std::string_view(text, 2), c.found) << c.name;
    } else {
      EXPECT_EQ(status, 99) << c.name;
      EXPECT_EQ(console.screen(), "SITE1.PTB      DOES NOT EXIST. PLEASE TRY AGAIN\r\n") << c.name;
    }
  }
}

// ---- outputs whole or not at all ----

TEST(AtomicOutput, StopWhileWritingKeepsTheOldFileAndLeavesNoTemporary) {
  ScratchDir dir;
  dir.write("SITE1.PTB", kRecordFile);
  ConsoleHarness console("");
  // The return type is written out because the body ends in a throw and has no return statement;
  // it would otherwise be deduced as void.
  int status = console.run([&](Runtime& rt) -> int {
    EXPECT_EQ(openDataFile(rt, kOutUnit, fileName("SITE1.PTB"), 2), 0);
    RecordWrite(rt, kOutUnit).put("NEW DATA").end();
    // While the file is being written it has a temporary name of its own.
    std::vector<std::string> entries = dir.entries();
    // One entry is the old file, still under its name, and the other is the output being written.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(dir.read("SITE1.PTB"), kRecordFile);
    for (const std::string& e : entries) {
      if (e != "SITE1.PTB") {
        EXPECT_TRUE(e.starts_with(".asc-")) << e;
      }
    }
    // Ends the run with status 1 while the output is still open, so closeUnit is never reached and
    // the new data must be dropped.
    throw RunStopped{1};
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read("SITE1.PTB"), kRecordFile);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SITE1.PTB"});
}

TEST(AtomicOutput, FailureReportWhileWritingKeepsTheOldFile) {
  ScratchDir dir;
  dir.write("SITE1.PTB", kRecordFile);
  ConsoleHarness console("");
  int status = console.run([&](Runtime& rt) {
    openDataFile(rt, kOutUnit, fileName("SITE1.PTB"), 2);
    RecordWrite(rt, kOutUnit).put("NEW DATA").end();
    std::int32_t v = 0;
    // Here the stop comes from a failing statement instead of a thrown RunStopped, and the outcome
    // for the directory must be the same.
    RecordRead(rt, kOutUnit).get(v).end();  // wrong direction, no branch
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read("SITE1.PTB"), kRecordFile);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SITE1.PTB"});
}

}  // namespace
