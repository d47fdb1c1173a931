// Text for a person's eyes: the files' Latin-1 as UTF-8, and names shown as
// valid UTF-8 on one line whatever bytes they hold.
#include "common/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Shown, LatinOneBecomesUtf8) {
  EXPECT_EQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(latin1ToUtf8("\xb5\xff\x80 A"), "\xc2\xb5\xc3\xbf\xc2\x80 A");
  EXPECT_EQ(latin1ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Shown, NamesKeepTheirUtf8AndEscapeEverythingElse) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"SHEET1.PTA", "SHEET1.PTA"},
      {"caf\xc3\xa9.PTA", "caf\xc3\xa9.PTA"},
      {"\xf0\x9f\x97\xba.PTB", "\xf0\x9f\x97\xba.PTB"},  // four bytes
      {"\xff\xfe.PTA", "\\xff\\xfe.PTA"},
      {"caf\xe9.PTA", "caf\\xe9.PTA"},  // Latin-1, not UTF-8
      {"TWO\nLINES", "TWO\\x0aLINES"},
      {"A\tB\x7f", "A\\x09B\\x7f"},
      {"\xc2\x85NEL", "\\xc2\\x85NEL"},              // U+0085, a line end to some readers
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong slash
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // the same in three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"A\xe2\x82", "A\\xe2\\x82"},                  // cut short
      {"\xe2\x82\xacX\x80", "\xe2\x82\xacX\\x80"},   // a euro sign, then a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
}

}  // namespace
