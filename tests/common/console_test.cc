// The console: first-character line control, the owed line break, operator
// lines and their echo, error and end branches on answers, and the failure
// report, each checked byte for byte on the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

// Most tests hand ConsoleHarness the operator's whole input, run a body that reads and writes
// records on the console unit, and then compare the returned status, the variables read into and
// the full screen text. The terminal test instead builds a Runtime by hand on a pseudo-terminal. A
// failure report names the source file and line of the statement that failed, so tests expecting
// one save __LINE__ just before it and match the path held here.
constexpr const char* kSource = "common/console_test.cc";

// Writes text as one whole record. Its first character is line control when the record starts a
// line, so " DONE" shows as DONE; a format ending in a backslash leaves the line open for whatever
// comes next.
void show(Runtime& rt, const FormatText& format, std::string_view text) {
  TextWrite(rt, kConsoleUnit, format).put(text).end();
}

// Takes one operator line with no error or end branch, so a failed read ends the run with a
// report. A without a width fills all n characters, padding a short answer with blanks.
void answer(Runtime& rt, char* into, std::size_t n) {
  TextRead(rt, kConsoleUnit, "(A)").get(std::span<char>(into, n)).end();
}

TEST(ConsoleTranscript, PromptAnswerPrompt) {
  ConsoleHarness console("50000\r\nM\r\n");
  std::int32_t scale = 0;
  char units[4];
  int status = console.run([&](Runtime& rt) {
    show(rt, "(A\\)", " ENTER SCALE: ");
    // The answer has five characters for a ten-column field; the short line still reads as 50000.
    TextRead(rt, kConsoleUnit, "(I10)").get(scale).end();
    show(rt, "(A\\)", " ENTER UNITS OF Z: ");
    TextRead(rt, kConsoleUnit, "(A4)").get(units).end();
    show(rt, "(A)", " DONE");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(scale, 50000);
  EXPECT_EQ(std::string_view(units, 4), "M   ");
  // The answers share the line of their prompt, no empty line comes between
  // questions, and the break owed for the last record is written at the end.
  EXPECT_EQ(console.screen(),
            "ENTER SCALE: 50000\r\n"
            "ENTER UNITS OF Z: M\r\n"
            "DONE\r\n");
}

// One body with everything it must leave on the screen, including any break still owed when the
// run ends.
struct LineControlCase {
  const char* name;
  std::function<void(Runtime&)> body;
  const char* screen;
};

TEST(ConsoleLineControl, FirstCharacterOfEveryRecord) {
  // Shared by the bodies that read an answer; only the echo matters, so its contents are not
  // checked.
  char line[8];
  const LineControlCase cases[] = {
      {"blank at program start", [](Runtime& rt) { show(rt, "(A)", " A"); }, "A\r\n"},
      {"blank after a record",
       [](Runtime& rt) {
         show(rt, "(A)", " A");
         show(rt, "(A)", " B");
       },
       "A\r\nB\r\n"},
      {"zero: one empty line",
       [](Runtime& rt) {
         show(rt, "(A)", " A");
         // After the owed CR LF, the 0 adds a bare line feed, giving one empty line before B.
         show(rt, "(A)", "0B");
       },
       "A\r\n\nB\r\n"},
      {"one: new page",
       [](Runtime& rt) {
         show(rt, "(A)", " A");
         // The owed break comes first, then form feed, backspace, blank and carriage return, and
         // only then B.
         show(rt, "(A)", "1B");
       },
       "A\r\n\f\b \rB\r\n"},
      {"plus: overprint",
       [](Runtime& rt) {
         show(rt, "(A)", " A");
         // A lone carriage return replaces the owed CR LF, so B starts again at the first column
         // of A's line.
         show(rt, "(A)", "+B");
       },
       "A\rB\r\n"},
      {"other character at program start", [](Runtime& rt) { show(rt, "(A)", "XA"); }, "\r\nA\r\n"},
      {"empty record",
       [](Runtime& rt) {
         show(rt, "(A)", " A");
         // With no characters there is no line control to take; the record still counts and leaves
         // an empty line between A and B.
         TextWrite(rt, kConsoleUnit, "()").end();
         show(rt, "(A)", " B");
       },
       "A\r\n\r\nB\r\n"},
      {"blank right after an answer",
       [&](Runtime& rt) {
         answer(rt, line, sizeof line);
         show(rt, "(A)", " B");
       },
       "Y\r\nB\r\n"},
      {"bell right after an answer",
       [&](Runtime& rt) {
         answer(rt, line, sizeof line);
         // The first bell is used up as line control. Being none of blank, 0, 1 or +, it adds a CR
         // LF even though the answer has already ended its line, and only the second bell is
         // shown.
         show(rt, "(A)", "\a\aERROR");
       },
       "Y\r\n\r\n\aERROR\r\n"},
      {"a record continuing an open line is shown whole",
       [](Runtime& rt) {
         show(rt, "(A\\)", " AB");
         // The line is still open, so the + is not line control here and appears as text.
         show(rt, "(A)", "+CD");
       },
       "AB+CD\r\n"},
      {"owed break is written before a READ",
       [&](Runtime& rt) {
         show(rt, "(A)", " QUESTION");
         answer(rt, line, sizeof line);
       },
       "QUESTION\r\nY\r\n"},
      {"an open line is not broken before a READ",
       [&](Runtime& rt) {
         // X supplies the leading blank used as line control, so the text itself needs none.
         show(rt, "(X,A\\)", "Q? ");
         answer(rt, line, sizeof line);
         show(rt, "(XA\\)", "NEXT ");
       },
       "Q? Y\r\nNEXT "},
  };
  for (const LineControlCase& c : cases) {
    // Every case gets the same answer; in bodies that never read, it leaves no trace on the
    // screen.
    ConsoleHarness console("Y\r\n");
    EXPECT_EQ(console.run([&](Runtime& rt) {
      c.body(rt);
      return 0;
    }),
              0);
    EXPECT_EQ(console.screen(), c.screen) << c.name;
  }
}

TEST(ConsoleInput, EchoIsTheWholeLineTakenWithTrailingBlanks) {
  ConsoleHarness console("AB   \r\nCD\r\n");
  char first[1], second[2];
  console.run([&](Runtime& rt) {
    // A1 stores only the A, but the statement uses up the whole line, so the next read starts at
    // CD.
    TextRead(rt, kConsoleUnit, "(A1)").get(first).end();
    TextRead(rt, kConsoleUnit, "(A2)").get(second).end();
    return 0;
  });
  EXPECT_EQ(first[0], 'A');
  EXPECT_EQ(std::string_view(second, 2), "CD");
  EXPECT_EQ(console.screen(), "AB   \r\nCD\r\n");
}

TEST(ConsoleInput, LineIsCutAt126CharactersAndTheRestDropped) {
  std::string longLine(126, 'A');
  longLine += "BBBB";
  ConsoleHarness console(longLine + "\r\nNEXT\r\n");
  // Four wider than the cut, so any B that survived would show up in the last four places, where
  // blanks are expected.
  char text[130];
  char next[4];
  console.run([&](Runtime& rt) {
    TextRead(rt, kConsoleUnit, "(A)").get(text).end();
    TextRead(rt, kConsoleUnit, "(A)").get(next).end();
    return 0;
  });
  EXPECT_EQ(std::string_view(text, 130), std::string(126, 'A') + "    ");
  EXPECT_EQ(std::string_view(next, 4), "NEXT");
  EXPECT_EQ(console.screen(), std::string(126, 'A') + "\r\nNEXT\r\n");
}

TEST(ConsoleInput, LinesEndAtCrLfLoneCrOrLoneLf) {
  // D has no line end and still counts as a full line. CR LF must count as one end, or the second
  // read would get an empty line instead of B.
  ConsoleHarness console("A\r\nB\rC\nD");
  char v[4][1];
  console.run([&](Runtime& rt) {
    for (auto& item : v) TextRead(rt, kConsoleUnit, "(A1)").get(item).end();
    return 0;
  });
  EXPECT_EQ(std::string({v[0][0], v[1][0], v[2][0], v[3][0]}), "ABCD");
  EXPECT_EQ(console.screen(), "A\r\nB\r\nC\r\nD\r\n");
}

TEST(ConsoleInput, TerminalEchoesItselfSoTheProgramWritesNothingExtra) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
  // The terminal side can be opened only after both grantpt and unlockpt.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // Queued before the program reads; the newline completes the line, so the read does not block.
  ASSERT_EQ(write(master, "42\n", 3), 3);
  // Output goes to a memory file, apart from the terminal, so the terminal's own echo of 42 cannot
  // mix with the bytes compared.
  int screen = memfd_create("screen", 0);
  ASSERT_GE(screen, 0);
  auto rt = std::make_unique<Runtime>();
  startRuntime(*rt, terminal, screen);
  std::int32_t v = 0;
  TextWrite(*rt, kConsoleUnit, "(A\\)").put(" ENTER: ").end();
  EXPECT_TRUE(TextRead(*rt, kConsoleUnit, "(I5)").get(v).end().done());
  TextWrite(*rt, kConsoleUnit, "(A)").put(" NEXT").end();
  EXPECT_EQ(finishRuntime(*rt, 0), 0);
  EXPECT_EQ(v, 42);
  std::string bytes(64, '\0');
  // Reads from offset 0 whatever position the writes left; a failed read becomes an empty string
  // and fails the comparison.
  ssize_t n = pread(screen, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  // The answer's line end came from the terminal: the next record starts
  // without a break of its own.
  EXPECT_EQ(bytes, "ENTER: NEXT\r\n");
  close(screen);
  close(terminal);
  close(master);
}

TEST(ConsoleInput, EndOfInputTakesTheEndBranchAndEchoesNothing) {
  ConsoleHarness console("");
  std::int32_t v = 5;
  StatementResult r;
  int status = console.run([&](Runtime& rt) {
    r = TextRead(rt, kConsoleUnit, "(I5)", HandleEnd).get(v).end();
    // The console stays usable.
    show(rt, "(A)", " AFTER");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.outcome, Outcome::End);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(console.screen(), "AFTER\r\n");
}

TEST(ConsoleInput, ErrorBranchKeepsOldValuesAndTheNextReadTakesANewLine) {
  // The 3I5 fields are "   12", "  XYZ" and "   34": the first is stored, the second fails and the
  // third is never reached.
  ConsoleHarness console("   12  XYZ   34\r\n   56\r\n");
  std::int32_t a = -1, b = -1, c = -1;
  std::int16_t small[3] = {1, 2, 3};
  StatementResult first, second;
  console.run([&](Runtime& rt) {
    first = TextRead(rt, kConsoleUnit, "(3I5)", HandleError).get(a).get(b).get(c).end();
    // Only the first field has characters on the new line; the two beyond its end read as blank
    // and store 0 over the old 2 and 3.
    second = TextRead(rt, kConsoleUnit, "(3I5)", HandleError).get(std::span<std::int16_t>(small)).end();
    return 0;
  });
  EXPECT_EQ(first.error, kErrIntegerField);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);  // not transferred: keeps its value
  EXPECT_TRUE(second.done());
  EXPECT_EQ(small[0], 56);
  EXPECT_EQ(small[1], 0);
  EXPECT_EQ(small[2], 0);
}

TEST(ConsoleInput, SixteenBitOverflowStopsTheStatementAfterStoringTheLowBits) {
  ConsoleHarness console("70000    9    9\r\n");
  std::int16_t v[3] = {1, 2, 3};
  StatementResult r;
  console.run([&](Runtime& rt) {
    // The first field overflows 16 bits and ends the transfer, so the two 9s on the line are never
    // stored.
    r = TextRead(rt, kConsoleUnit, "(3I5)", HandleError).get(std::span<std::int16_t>(v)).end();
    return 0;
  });
  EXPECT_EQ(r.error, kErrFieldTooLong);
  EXPECT_EQ(v[0], 4464);  // 70000 - 65536
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
}

// ---- failure report ----

TEST(FailureReport, MalformedAnswerWithoutBranch) {
  ConsoleHarness console("12X4\r\n");
  std::int32_t scale = 77;
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    show(rt, "(A\\)", " ENTER SCALE: ");
    // The read must stay on the very next line and fit on it, since the report is matched against
    // this number.
    line = __LINE__ + 1;  // the statement below
    TextRead(rt, kConsoleUnit, "(I10)").get(scale).end();
    show(rt, "(A)", " NOT REACHED");
    return 0;
  });
  // The body ends in return 0, yet the run gives 1: the failed statement never lets control get
  // that far.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(scale, 77);
  // An empty line stands before "? Error: " after an answer.
  EXPECT_EQ(console.screen(),
            "ENTER SCALE: 12X4\r\n"
            "\r\n"
            "? Error: Data format error in file USER\r\n"
            "  Error Code 1274, Status  000E\r\n"
            "  At common/console_test.cc line " +
                std::to_string(line) + "\r\n");
}

TEST(FailureReport, EndOfInputWithoutEndBranch) {
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    show(rt, "(A\\)", " ENTER SCALE: ");
    std::int32_t v = 0;
    line = __LINE__ + 1;  // the statement below
    TextRead(rt, kConsoleUnit, "(I10)").get(v).end();
    return 0;
  });
  EXPECT_EQ(status, 1);
  // End of input echoes nothing, so the report follows the open prompt directly.
  EXPECT_EQ(console.screen(), "ENTER SCALE: " + failureReport("Operation", "USER", 1298, 3, kSource, line));
}

TEST(FailureReport, EndOfInputWithOnlyAnErrorBranchIsThatError) {
  ConsoleHarness console("");
  StatementResult r;
  int status = console.run([&](Runtime& rt) {
    std::int32_t v = 0;
    // Without HandleEnd, the end of input arrives as Outcome::Error with kErrEndOfFile, not as
    // Outcome::End, and the run goes on.
    r = TextRead(rt, kConsoleUnit, "(I10)", HandleError).get(v).end();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.error, kErrEndOfFile);
  EXPECT_EQ(console.screen(), "");
}

TEST(FailureReport, AfterARecordItsCrLfIsTheOwedBreak) {
  ConsoleHarness console("");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    show(rt, "(A)", " WORKING");
    line = __LINE__ + 1;                     // the statement below
    TextWrite(rt, 12, "(I5)").put(1).end();  // unit 12 is not connected
    return 0;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console.screen(),
            "WORKING\r\n"
            "? Error: Operation error in runtime\r\n"
            "  Error Code 1016, Status  000D\r\n"
            "  At common/console_test.cc line " +
                std::to_string(line) + "\r\n");
}

TEST(FailureReport, ErrorBranchPrintsNothing) {
  ConsoleHarness console("ABC\r\n");
  int status = console.run([&](Runtime& rt) {
    std::int32_t v = 0;
    EXPECT_EQ(TextRead(rt, kConsoleUnit, "(I5)", HandleError).get(v).end().error, kErrIntegerField);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console.screen(), "ABC\r\n");
}

TEST(FailureReport, EndBranchAloneDoesNotCatchAnError) {
  ConsoleHarness console("ABC\r\n");
  int line = 0;
  int status = console.run([&](Runtime& rt) {
    std::int32_t v = 0;
    line = __LINE__ + 1;  // the statement below
    TextRead(rt, kConsoleUnit, "(I5)", HandleEnd).get(v).end();
    return 0;
  });
  EXPECT_EQ(status, 1);
  // The status is passed in decimal: 14 is the 000E spelled out in the malformed answer test.
  EXPECT_EQ(console.screen(), "ABC\r\n" + failureReport("Data format", "USER", 1274, 14, kSource, line));
}

}  // namespace
