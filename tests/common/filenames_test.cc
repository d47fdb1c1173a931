// File names: building them from an answer, how the file layer reads them,
// devices, opening version-2 files in both modes, the lookup of existing
// files regardless of case, and outputs that appear whole or not at all.
#include "common/filenames.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/host.h"
#include "common/recordfile.h"
#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

// The expected failure reports hold this path and the line of the failing statement, so it has to
// change along with the path of this source, or the report comparisons below stop matching.
constexpr const char* kSource = "common/filenames_test.cc";
constexpr std::int16_t kInUnit = 10;
constexpr std::int16_t kOutUnit = 11;

// Takes the whole array, padding blanks included, so a comparison also checks how far the name is
// padded.
std::string str(const FileName& name) { return std::string(name.data(), name.size()); }

// The literal is split after \x02 because A and B are hex digits and would otherwise be read as
// part of the escape.
const std::string kRecordFile = std::string(
    "\x4B\x02"
    "AB\x02\x82",
    6);

// Each expected name is 14 characters: up to ten from the answer, four of extension, then blanks.
// Blanks go before the cut to ten: " A B C D E F" is 12 characters long and still keeps its F,
// which a cut made first would lose. An extension typed by the user counts as part of the name, so
// DATA.PTA gets a second one.
TEST(BuildFileName, DropsBlanksKeepsTenCharactersAndAppendsTheExtension) {
  struct Case {
    const char* typed;
    const char* extension;
    const char* name;
  };
  const Case cases[] = {
      {"SITE 1", ".PTB", "SITE1.PTB     "},    {"ABCDEFGHIJKL", ".LNB", "ABCDEFGHIJ.LNB"},
      {"   AB", ".LNA", "AB.LNA        "},     {"site", ".PTB", "site.PTB      "},
      {"DATA.PTA", ".PTA", "DATA.PTA.PTA  "},  {" A B C D E F", ".PTA", "ABCDEF.PTA    "},
      {"ABCDEFGHI", ".PTB", "ABCDEFGHI.PTB "}, {"", ".PTB", ".PTB          "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(buildFileName(typed(c.typed), extension(c.extension))), c.name) << c.typed;
  }
}

// The limits here are tighter than those of buildFileName: eight characters before the point and
// three after it. ABCDEFGHIJ.LNB is therefore a name that can be built but fails on reading with
// kErrNamePartLength. Text after the extension is dropped, yet it still counts towards the total
// length, where 21 characters pass and 22 fail.
TEST(ReadFileName, NameRulesDevicesAndWhatReachesTheHost) {
  struct Case {
    const char* name;
    ErrorNumber error;
    Device device;
    const char* host;
  };
  // A device is recognised by the whole part before the point, in either case and after the drive
  // letter is removed. So con.PTA is the console, while CONS.PTB and USERDATA.PTB are files.
  const Case cases[] = {
      {"SITE1.PTB     ", 0, Device::None, "SITE1.PTB"},
      {"site.PTB", 0, Device::None, "site.PTB"},        // case as typed
      {"DATA.PTA.PTA  ", 0, Device::None, "DATA.PTA"},  // anything after the extension is ignored
      {"A:SITE1.PTB", 0, Device::None, "SITE1.PTB"},    // a drive letter names the current directory
      {"b:X", 0, Device::None, "X"},
      {"ABCDEFGH.PTB", 0, Device::None, "ABCDEFGH.PTB"},
      {"ABCDEFGHI.PTB", kErrNamePartLength, Device::None, ""},
      {"ABCDEFGHIJ.LNB", kErrNamePartLength, Device::None, ""},
      {".PTB", kErrNamePartLength, Device::None, ""},
      {"", kErrNamePartLength, Device::None, ""},
      {"A:", kErrNamePartLength, Device::None, ""},
      {"SITE.ABCD", kErrExtensionTooLong, Device::None, ""},
      {"SI TE.PTB", kErrBadNameCharacter, Device::None, ""},
      {"SITE*.PTB", kErrBadNameCharacter, Device::None, ""},
      {"A/B.PTB", kErrBadNameCharacter, Device::None, ""},
      {"A?.PTB", kErrBadNameCharacter, Device::None, ""},
      {"A\"B", kErrBadNameCharacter, Device::None, ""},
      {"A\tB", kErrBadNameCharacter, Device::None, ""},
      {"A\x7f", kErrBadNameCharacter, Device::None, ""},
      {"A\xfe", kErrBadNameCharacter, Device::None, ""},
      {"A:ABCDEFGH.PTB.PTB.PT", 0, Device::None, "ABCDEFGH.PTB"},          // 21 characters
      {"A:ABCDEFGH.PTB.PTB.PTB", kErrBadNameCharacter, Device::None, ""},  // 22
      {"USER", 0, Device::Console, "USER"},
      {"con.PTA", 0, Device::Console, "con.PTA"},
      {"A:CON", 0, Device::Console, "CON"},
      {"LPT1.PTB", 0, Device::Printer, "LPT1.PTB"},
      {"PRN", 0, Device::Printer, "PRN"},
      {"LINE.LNA", 0, Device::SerialLine, "LINE.LNA"},
      {"USERDATA.PTB", 0, Device::None, "USERDATA.PTB"},
      {"CONS.PTB", 0, Device::None, "CONS.PTB"},
  };
  for (const Case& c : cases) {
    HostName host;
    EXPECT_EQ(readFileName(c.name, host), c.error) << c.name;
    // The device and host columns of the failing cases are fillers; only the error number is
    // compared for them.
    if (c.error == 0) {
      EXPECT_EQ(host.device, c.device) << c.name;
      EXPECT_STREQ(host.text, c.host) << c.name;
    }
  }
}

// ---- devices ----

TEST(Devices, UserAndConAreTheConsole) {
  ScratchDir dir;
  ConsoleHarness console("ANSWER\r\n");
  char text[6];
  int status = console.run([&](Runtime& rt) {
    openTextWrite(rt, 5, "CON");
    // The backslash keeps the line open, so the answer appears right behind the prompt. The blank
    // in front of PROMPT and DONE does not show on the screen.
    TextWrite(rt, 5, "(A\\)").put(" PROMPT: ").end();
    openTextRead(rt, 6, "user.PTA");
    TextRead(rt, 6, "(A)").get(text).end();
    TextWrite(rt, 5, "(A)").put(" DONE").end();
    closeUnit(rt, 5);
    closeUnit(rt, 6);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string_view(text, 6), "ANSWER");
  EXPECT_EQ(console.screen(), "PROMPT: ANSWER\r\nDONE\r\n");
  // Neither CON nor user.PTA may turn up as a file in the directory.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

// Printer and serial line fail at the open, for text and record files alike, whereas the console
// refuses only record files. LPT1.PTB shows that a record file on the printer still reports the
// device as offline.
TEST(Devices, PrinterSerialLineAndRecordFilesOnTheConsoleFail) {
  struct Case {
    const char* name;
    bool record;
    bool writing;
    ErrorNumber number;
    const char* classText;
    int cls;
  };
  const Case cases[] = {
      {"LPT1", false, true, kErrDeviceOffline, "Device offline", 5},
      {"PRN.PTA", false, true, kErrDeviceOffline, "Device offline", 5},
      {"LINE", false, false, kErrDeviceOffline, "Device offline", 5},
      {"LPT1.PTB", true, true, kErrDeviceOffline, "Device offline", 5},
      {"CON.PTB", true, true, kErrRecordOnConsole, "Operation", 3},
      {"USER.PTB", true, false, kErrRecordOnConsole, "Operation", 3},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ConsoleHarness console("");
    int line = 0;
    int status = console.run([&](Runtime& rt) {
      if (c.record && c.writing) {
        // The assignment must stay directly above the open: the report carries that statement's
        // line, and a line put between them would make the expected number wrong.
        line = __LINE__ + 1;  // the statement below
        openRecordWrite(rt, kOutUnit, c.name);
      } else if (c.record) {
        line = __LINE__ + 1;  // the statement below
        openRecordRead(rt, kInUnit, c.name);
      } else if (c.writing) {
        line = __LINE__ + 1;  // the statement below
        openTextWrite(rt, kOutUnit, c.name);
      } else {
        line = __LINE__ + 1;  // the statement below
        openTextRead(rt, kInUnit, c.name);
      }
      return 0;
    });
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(console.screen(), failureReport(c.classText, c.name, c.number, c.cls, kSource, line)) << c.name;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.name;
  }
}

TEST(Devices, LongerNamesAreOrdinaryFiles) {
  ScratchDir dir;
  ConsoleHarness console("");
  console.run([&](Runtime& rt) {
    openTextWrite(rt, kOutUnit, "USERDATA.PTA");
    TextWrite(rt, kOutUnit, "(A)").put("X").end();
    closeUnit(rt, kOutUnit);
    return 0;
  });
  // In a file the first character of the record is kept, unlike on the console, and closing adds
  // the byte 1A after the last line.
  EXPECT_EQ(dir.read("USERDATA.PTA"), "X\r\n\x1a");
  EXPECT_EQ(console.screen(), "");
}

// ---- existing files regardless of case ----

TEST(CaseOfLetters, TextInputUsesTheSameLookupAndNewFilesTheBuiltName) {
  {
    // The block ends this directory before the next one is made, so the two sets of files cannot
    // mix.
    ScratchDir dir;
    dir.write("site1.pta", "LINE\r\n");
    ConsoleHarness console("");
    char text[4];
    console.run([&](Runtime& rt) {
      openTextRead(rt, kInUnit, "SITE1.PTA");
      TextRead(rt, kInUnit, "(A)").get(text).end();
      openTextWrite(rt, kOutUnit, "SITE1.PTA");  // does not reuse site1.pta
      closeUnit(rt, kOutUnit);
      return 0;
    });
    EXPECT_EQ(std::string_view(text, 4), "LINE");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SITE1.PTA", "site1.pta"}));
  }
  // Two names match apart from case and neither matches exactly. The lookup picks neither of them
  // and reports the file as not found.
  ScratchDir dir;
  dir.write("site1.pta", "A\r\n");
  dir.write("Site1.pta", "B\r\n");
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    line = __LINE__ + 1;  // the statement below
    openTextRead(rt, kInUnit, "SITE1.PTA");
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("File not found", "SITE1.PTA", 1004, 10, kSource, line));
}

// ---- outputs whole or not at all ----

TEST(AtomicOutput, SignalWhileWritingLeavesNoTemporary) {
  ScratchDir dir;
  dir.write("OUT.PTB", kRecordFile);
  // The statement runs in a child process, so the handlers it installs and the signal do not touch
  // the test program. The child has to die of SIGTERM itself; a handler that ended it with an exit
  // code would fail the test. RecordWrite has finished its record, but the unit is still open.
  EXPECT_EXIT(
      {
        hostInstallSignalHandling();
        ConsoleHarness console("");
        openRecordWrite(console.rt(), kOutUnit, "OUT.PTB");
        RecordWrite(console.rt(), kOutUnit).put("NEW").end();
        std::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(dir.read("OUT.PTB"), kRecordFile);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT.PTB"});
}

TEST(AtomicOutput, WriteErrorIsReportedAndKeepsTheOldFile) {
  ScratchDir dir;
  dir.write("OUT.PTA", "OLD\r\n\x1a");
  // Files of this process may not grow past 8 KiB while the output is written.
  rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 8192;
  // By default SIGXFSZ would kill the process at the limit. Ignored, it lets the write fail with
  // an error that can be reported.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    openTextWrite(rt, kOutUnit, "OUT.PTA");
    // Each line takes 34 characters plus CR and LF, so 1000 of them make 36000 bytes, well over
    // the limit of 8192.
    for (int i = 0; i < 1000; ++i) {
      TextWrite(rt, kOutUnit, "(A)").put("A LINE OF DATA THAT FILLS THE FILE").end();
    }
    // The output is written out in one call, by the statement that closes it.
    line = __LINE__ + 1;
    closeUnit(rt, kOutUnit);
    return 0;
  });
  // The limit is lifted before the handler returns, so no write can meet the small limit with the
  // signal active. Both belong to the whole process and would otherwise affect the tests that
  // follow.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(), failureReport("Device full", "OUT.PTA", 1010, 8, kSource, line));
  EXPECT_EQ(dir.read("OUT.PTA"), "OLD\r\n\x1a");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"OUT.PTA"});
}

}  // namespace
