// The format notation: what parses, what is a format error, how the cursor
// walks groups and reverts, and what the end of a statement performs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

TEST(FormatParse, EveryFormatOfTheProgramsIsAccepted) {
  const char* const formats[] = {
      "(A\\)",
      "(A12)",
      "(A1)",
      "(A4)",
      "(A)",
      "(A10)",
      "(3I5)",
      "(I10)",
      "(1X,I5,I3,I3)",
      "(X,A\\)",
      "(XA\\)",
      "(2I10,1X,F10.0,1X,A8)",
      "(2I10,1X,F10.4,1X,A8)",
      "(2I3,I6,2I3,I6,A8)",
      "(I3,I3,I6,I3,I3,I6,A4,I3)",
      "(3X,I7,A4,6X,4(I5,I2,I2))",
      "('  1',I7,A4,6X,4(I5,2I2))",
      "(' NAME OF OUTPUT')",
      "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')",
      // Blanks outside quotes, lower case, seven levels of groups, text after
      // the closing parenthesis (never looked at).
      " ( 2 I 5 , 1 X , f10 . 4 )",
      "(I1,(I1,(I1,(I1,(I1,(I1,(I1,(I1))))))))",
      "(I5)this is never read(",
  };
  for (const char* text : formats) {
    Format format;
    EXPECT_EQ(parseFormat(text, format), 0) << text;
  }
}

TEST(FormatParse, MalformedFormatsAreFormatErrors) {
  const char* const formats[] = {
      "",
      "I5",    // no opening parenthesis
      "(I5",   // no closing parenthesis
      "(I0)",  // width 0
      "(A0)",
      "(I)",    // I needs a width
      "(F10)",  // F needs .d
      "(F10.)",
      "(0I5)",  // zero repeat
      "(0(I5))",
      "(0X)",
      "(I5,())",  // empty group
      "(I5,)",    // comma before ")"
      "(,I5)",
      "(I5,,I5)",
      "(3)",  // a count with nothing to repeat
      "(3'AB')",
      "('')",      // empty quoted text
      "('AB)",     // unterminated quote
      "(A\\,I5)",  // "\" only at the very end
      "(2(A\\))",  // ... and not inside a group
      "(E10.3)",   // descriptors the programs do not use
      "(I5/I5)",
      "(I1,(I1,(I1,(I1,(I1,(I1,(I1,(I1,(I1)))))))))",  // eight levels inside
  };
  for (const char* text : formats) {
    Format format;
    EXPECT_EQ(parseFormat(text, format), kErrFormatSyntax) << text;
  }
}

TEST(FormatStatement, MalformedFormatTakesTheErrorBranchWithNothingWritten) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  // Only a run-time string can be this malformed: as a literal it does not
  // compile (format_literal.cc).
  StatementResult bad = TextWrite(rt, kFileUnit, runtimeFormat("(I5,)"), HandleError).put(1).end();
  EXPECT_EQ(bad.outcome, Outcome::Error);
  EXPECT_EQ(bad.error, kErrFormatSyntax);
  // Items but no descriptor to take them.
  StatementResult noData = TextWrite(rt, kFileUnit, "('AB')", HandleError).put(1).end();
  EXPECT_EQ(noData.error, kErrFormatSyntax);
  closeUnit(rt, kFileUnit);
  std::string bytes = dir.read("OUT.TXT");
  EXPECT_EQ(bytes.find("    1"), std::string::npos) << bytes;
}

TEST(FormatStatement, OmittedCommasAndBlanksChangeNothing) {
  EXPECT_EQ(writtenRecord("(XA)", "AB"), writtenRecord("(X,A)", "AB"));
  EXPECT_EQ(writtenRecord(" ( 2 I 5 ) ", 1, 2), "    1    2");
}

TEST(FormatStatement, RepeatCountServesThatManyItems) {
  EXPECT_EQ(writtenRecord("(3I5)", 45, 30, 10), "   45   30   10");
  EXPECT_EQ(writtenRecord("(I3,2A2,I3)", 1, "AB", "CD", 2), "  1ABCD  2");
}

// ---- reversion ----

TEST(FormatReversion, WriteRevertsToTheLastGroupWithItsFullCount) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  TextWrite(rt, kFileUnit, "(I5,2(I3,I2))").put(1).put(2).put(3).put(4).put(5).put(6).put(7).end();
  // The group is followed by another descriptor: reversion still starts at
  // the group, and the descriptor after it is used again.
  TextWrite(rt, kFileUnit, "(I2,2(I3),I4)").put(1).put(2).put(3).put(4).put(5).put(6).put(7).end();
  // No group: back to the start of the format.
  TextWrite(rt, kFileUnit, "(I3)").put(8).put(9).end();
  // A group without data descriptors is no reversion point.
  TextWrite(rt, kFileUnit, "(I2,2(1X),I1)").put(1).put(2).put(3).end();
  closeUnit(rt, kFileUnit);
  EXPECT_EQ(dir.read("OUT.TXT"),
            "    1  2 3  4 5\r\n"
            "  6 7\r\n"
            " 1  2  3   4\r\n"
            "  5  6   7\r\n"
            "  8\r\n"
            "  9\r\n"
            " 1  2\r\n"
            " 3  \r\n"  // the walk after the last item performs the X group

            "\x1a");
}

TEST(FormatReversion, ReadTakesANewRecordAtTheFinalParenthesis) {
  std::int32_t v[5] = {};
  StatementResult r = readRecord("  1 2 3 9\r\n 4 5 9\r\n", "(I3,2(I2))", v[0], v[1], v[2], v[3], v[4]);
  EXPECT_TRUE(r.done());
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 4);  // the group again, on the next line
  EXPECT_EQ(v[4], 5);
}

TEST(FormatReversion, ReadRevertingPastTheLastLineMeetsTheEnd) {
  std::int32_t a = -1, b = -1;
  StatementResult r = readRecord("  1\r\n", "(I3)", a, b);
  EXPECT_EQ(r.outcome, Outcome::End);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
}

// ---- end of statement ----

TEST(FormatEnd, TextAfterTheLastUsedDescriptorIsWrittenNothingAfterTheNext) {
  EXPECT_EQ(writtenRecord("(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')", "SITE1.PTB     "),
            " SITE1.PTB      DOES NOT EXIST. PLEASE TRY AGAIN");
  EXPECT_EQ(writtenRecord("(I3,' A',I3,' B')", 1), "  1 A");
  EXPECT_EQ(writtenRecord("(I3,' A',I3,' B')", 1, 2), "  1 A  2 B");
  EXPECT_EQ(writtenRecord("(3I5,' END')", 1), "    1");
  EXPECT_EQ(writtenRecord("(2X,'AB''C',1X)"), "  AB'C ");
  // Items that end exactly at the final parenthesis do not start a new record.
  EXPECT_EQ(writtenRecord("(I2,I2)", 1, 2), " 1 2");
}

TEST(FormatEnd, BackslashKeepsTheRecordOpenForTheNextWrite) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  TextWrite(rt, kFileUnit, "(A\\)").put("AB").end();
  TextWrite(rt, kFileUnit, "(I3\\)").put(5).end();
  TextWrite(rt, kFileUnit, "(A)").put("CD").end();
  TextWrite(rt, kFileUnit, "(A\\)").put("EF").end();
  closeUnit(rt, kFileUnit);  // the open last line gets its line end
  EXPECT_EQ(dir.read("OUT.TXT"), "AB  5CD\r\nEF\r\n\x1a");
}

TEST(FormatEnd, ReadSkipsTheRestOfTheRecord) {
  ScratchDir dir;
  dir.write("IN.TXT", "12345\r\n678\r\n");
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextRead(rt, kFileUnit, "IN.TXT");
  std::int32_t a = 0, b = 0;
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(I2)").get(a).end().done());
  EXPECT_TRUE(TextRead(rt, kFileUnit, "(I2)").get(b).end().done());
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 67);
}

TEST(FormatRules, QuotedTextInAReadIsAnError) {
  std::int32_t v = 7;
  StatementResult r = readAnswer("12", "('A',I2)", v);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.error, kErrQuoteInRead);
  EXPECT_EQ(v, 7);
}

TEST(FormatRules, ItemTypeMustFitTheDescriptor) {
  ConsoleHarness console("12\r\n12\r\n");
  Runtime& rt = console.rt();
  EXPECT_EQ(TextWrite(rt, kConsoleUnit, "(I5)", HandleError).put(1.5f).end().error, kErrItemType);
  EXPECT_EQ(TextWrite(rt, kConsoleUnit, "(F5.1)", HandleError).put(1).end().error, kErrItemType);
  EXPECT_EQ(TextWrite(rt, kConsoleUnit, "(I5)", HandleError).put("AB").end().error, kErrItemType);
  float f = 0;
  std::int32_t i = 0;
  EXPECT_EQ(TextRead(rt, kConsoleUnit, "(I5)", HandleError).get(f).end().error, kErrItemType);
  EXPECT_EQ(TextRead(rt, kConsoleUnit, "(F5.0)", HandleError).get(i).end().error, kErrItemType);
}

TEST(FormatRules, XSkipsOnInputAndPastTheEndGivesBlanks) {
  std::int32_t a = 0, b = 0;
  char text[3] = {'x', 'x', 'x'};
  EXPECT_TRUE(readRecord("12AB34", "(I2,2X,I2,1X,A3)", a, b, text).done());
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  EXPECT_EQ(std::string_view(text, 3), "   ");
}

}  // namespace
