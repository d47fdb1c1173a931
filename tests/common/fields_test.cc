// I, F and A fields on output and input, and fields that are written and read
// back with the same widths.
#include "common/fields.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/textfields.h"
#include "tests/common/text_helpers.h"
#include "tests/support/harness.h"

namespace {

std::string integerField(std::int32_t value, int width) {
  std::string out(static_cast<std::size_t>(width), '?');
  formatIntegerField(value, width, out.data());
  return out;
}

std::string realField(float value, int width, int decimals) {
  std::string out(static_cast<std::size_t>(width), '?');
  formatRealField(value, width, decimals, out.data());
  return out;
}

// ---- output ----

TEST(IntegerOutput, RightJustifiedOrAsterisks) {
  struct Case {
    std::int32_t value;
    int width;
    const char* field;
  };
  const Case cases[] = {
      {45, 5, "   45"},
      {0, 3, "  0"},
      {-7, 3, " -7"},
      {1234, 3, "***"},
      {-99, 3, "-99"},
      {-100, 3, "***"},
      {999, 3, "999"},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {std::numeric_limits<std::int32_t>::min(), 10, "**********"},
      {std::numeric_limits<std::int32_t>::max(), 10, "2147483647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integerField(c.value, c.width), c.field) << c.value << " in I" << c.width;
  }
}

TEST(IntegerOutput, SixteenBitItemsAndTheStatement) {
  EXPECT_EQ(writtenRecord("(I6,I3)", std::int16_t{-32768}, std::int16_t{12}), "-32768 12");
}

TEST(RealOutput, RoundsOnceOnTheExactBinaryValue) {
  struct Case {
    float value;
    int width, decimals;
    const char* field;
  };
  const Case cases[] = {
      {0.5f, 10, 4, "     .5000"},
      {0.0f, 10, 4, "     .0000"},
      {-0.0f, 10, 4, "     .0000"},
      {-0.00004f, 10, 4, "     .0000"},  // rounds to zero: no sign
      {12345.67f, 10, 4, "12345.6700"},  // exactly fills the field
      {123456.0f, 10, 4, "**********"},
      {123456.7f, 10, 4, "**********"},
      {-1.5f, 10, 4, "   -1.5000"},
      {0.3f, 5, 0, "   0."},  // d = 0 keeps one digit and the point
      {0.5f, 5, 0, "   1."},
      {-0.4f, 5, 0, "   0."},
      // 7 significant digits: the places after the 7th are written as 0.
      {12345.678f, 10, 4, "12345.6800"},    // 12345.677734375
      {999999.95f, 12, 4, " 999999.9000"},  // 999999.9375
      {1234567.5f, 12, 4, "1234568.0000"},  // exact half at the 8th digit
      {1.2345675f, 10, 7, " 1.2345680"},    // 1.234567523...: above the half
      {0.12345675f, 10, 8, " .12345670"},   // 0.123456746...: below the half
      // Ties decided on the exact value, half away from zero.
      {0.03125f, 10, 4, "     .0313"},  // exactly 0.03125
      {2.5f, 5, 0, "   3."},
      {-2.5f, 5, 0, "  -3."},
      {1.5f, 5, 0, "   2."},
      {0.00015f, 10, 4, "     .0002"},  // 0.000150000007...
      {0.00025f, 10, 4, "     .0003"},  // 0.000250000011...
      {0.00005f, 10, 4, "     .0000"},  // 0.0000499999987...
      {0.00035f, 10, 4, "     .0003"},  // 0.000349999987...
      {1.00005f, 10, 4, "    1.0000"},  // 1.0000499486...
      {1.00015f, 10, 4, "    1.0001"},  // 1.0001499652...
      {-0.00015f, 10, 4, "    -.0002"},
      {9.99995f, 7, 4, "10.0000"},    // 9.99995040...: the carry adds a digit
      {99999.99f, 8, 1, "100000.0"},  // 99999.9921875: carry through 7 digits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(realField(c.value, c.width, c.decimals), c.field) << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(RealOutput, NonFiniteValuesGiveAsterisks) {
  EXPECT_EQ(realField(std::numeric_limits<float>::infinity(), 6, 2), "******");
  EXPECT_EQ(realField(std::numeric_limits<float>::quiet_NaN(), 6, 2), "******");
}

TEST(TextOutput, FieldWidthAgainstDeclaredLength) {
  EXPECT_EQ(writtenRecord("(A14)", "ABCDEFGHIJKL"), "  ABCDEFGHIJKL");
  EXPECT_EQ(writtenRecord("(A10)", "ABCDEFGHIJKL"), "ABCDEFGHIJ");
  EXPECT_EQ(writtenRecord("(A)", "AB  "), "AB  ");
  EXPECT_EQ(writtenRecord("(1X,A2,3X,A1)", "AB", "C"), " AB   C");
  // A text item of no characters (found by fuzzing: it once copied from a
  // null pointer) is blanks in a field of its own width, nothing in A.
  EXPECT_EQ(writtenRecord("(A3,A,'|')", std::string_view(), std::string_view()), "   |");
}

// ---- input: the text of a numeric field on its own ----

TEST(FieldText, IntegerTextToNumber) {
  struct Case {
    const char* text;
    ErrorNumber error;
    std::int64_t value;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"-17", 0, -17},
      {"+2147483647", 0, 2147483647},
      {"-2147483648", 0, -2147483648LL},
      {"2147483648", kErrIntegerField, 0},
      {"2#1011", 0, 11},
      {"#ff", 0, 255},  // no radix: 16
      {"-36#Z", 0, -35},
      {"8#9", kErrIntegerField, 0},
      {"37#1", kErrIntegerField, 0},
      {"2#", kErrIntegerField, 0},
      {"1#2#3", kErrIntegerField, 0},
      {"12A", kErrIntegerField, 0},
      {"1234567890123456789012345678901234567", kErrFieldTooLong, 0},  // 37 characters
  };
  for (const Case& c : cases) {
    std::int64_t value = -1;
    EXPECT_EQ(integerFromText(c.text, static_cast<int>(std::strlen(c.text)), &value), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(FieldText, RealTextToNumber) {
  struct Case {
    const char* text;
    int decimals;
    ErrorNumber error;
    float value;
  };
  const Case cases[] = {
      {"", 2, 0, 0.0f},
      {"12345", 2, 0, 123.45f},  // no point: the last d digits are the fraction
      {"1.5", 2, 0, 1.5f},
      {"-.25", 0, 0, -0.25f},
      {"15E2", 1, 0, 150.0f},
      {"1.5d-1", 0, 0, 0.15f},
      {"1.5+2", 0, 0, 150.0f},  // a sign after the digits starts the exponent
      {"1e-60", 0, 0, 0.0f},    // below the range: zero
      {"1e39", 0, kErrRealField, 0.0f},
      {"E5", 0, kErrRealField, 0.0f},
      {"1.5E", 0, kErrRealField, 0.0f},
      {"1.2.3", 0, kErrRealField, 0.0f},
      {"12345678901234567890123456789012345678901", 0, kErrFieldTooLong, 0.0f},  // 41 characters
  };
  for (const Case& c : cases) {
    float value = -1.0f;
    EXPECT_EQ(realFromText(c.text, static_cast<int>(std::strlen(c.text)), c.decimals, &value), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  float negativeZero = 1.0f;
  EXPECT_EQ(realFromText("-0", 2, 0, &negativeZero), 0);
  EXPECT_TRUE(std::signbit(negativeZero));
}

// ---- input ----

struct IntegerInput {
  const char* text;
  const char* format;
  std::optional<std::int32_t> value;  // nullopt: the error below
  ErrorNumber error = 0;
};

TEST(IntegerInput, FieldsAndErrors) {
  const IntegerInput cases[] = {
      {"   45", "(I5)", 45},
      {"  -12", "(I5)", -12},
      {"+7", "(I5)", 7},
      {"", "(I10)", 0},  // an empty answer
      {"00000", "(I5)", 0},
      {"-", "(I5)", 0},           // a sign alone
      {"12345678", "(I3)", 123},  // only w characters are taken
      {"4 5", "(I5)", 405},       // a blank inside the line counts as a zero
      {"4\t5", "(I5)", 405},
      {"45", "(I5)", 45},  // blanks past the end of the line are ignored
      {"-2147483648", "(I11)", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", "(I10)", std::numeric_limits<std::int32_t>::max()},
      {"16#FF", "(I8)", 255},
      {"#FF", "(I8)", 255},  // radix 0 (or none) means 16
      {"0#ff", "(I8)", 255},
      {"-2#101", "(I8)", -5},
      {"36#Z", "(I8)", 35},
      {"8#777", "(I8)", 511},
      {"0000000000000000000000000000000000000001", "(I40)", 1},  // zeros in front are dropped
      {"1234567890123456789012345678901234567", "(I40)", std::nullopt, kErrFieldTooLong},
      {"37#1", "(I8)", std::nullopt, kErrIntegerField},
      {"16#F#F", "(I8)", std::nullopt, kErrIntegerField},
      {"8#8", "(I8)", std::nullopt, kErrIntegerField},
      {"16#", "(I8)", std::nullopt, kErrIntegerField},
      {"12A", "(I5)", std::nullopt, kErrIntegerField},
      {"1-2", "(I5)", std::nullopt, kErrIntegerField},
      {"1.5", "(I5)", std::nullopt, kErrIntegerField},
      {"*****", "(I5)", std::nullopt, kErrIntegerField},  // an I field written as asterisks
      {"2147483648", "(I10)", std::nullopt, kErrIntegerField},
      {"-2147483649", "(I11)", std::nullopt, kErrIntegerField},
  };
  for (const IntegerInput& c : cases) {
    std::int32_t value = -999;
    StatementResult r = readAnswer(c.text, runtimeFormat(c.format), value);
    if (c.value) {
      EXPECT_TRUE(r.done()) << c.text << " error " << r.error;
      EXPECT_EQ(value, *c.value) << c.text;
    } else {
      EXPECT_EQ(r.outcome, Outcome::Error) << c.text;
      EXPECT_EQ(r.error, c.error) << c.text;
      EXPECT_EQ(value, -999) << "a failed item keeps its value: " << c.text;
    }
  }
}

TEST(IntegerInput, ThreeFieldsOfFiveByCommasColumnsAndSingleBlanks) {
  struct Case {
    const char* answer;
    std::int32_t a, b, c;
  };
  const Case cases[] = {
      {"45,30,10", 45, 30, 10},
      {"   45   30   10", 45, 30, 10},
      {"45 30 10", 45030, 10, 0},
      {"45,,10", 45, 0, 10},
  };
  for (const Case& c : cases) {
    std::int32_t a = -1, b = -1, d = -1;
    EXPECT_TRUE(readAnswer(c.answer, "(3I5)", a, b, d).done()) << c.answer;
    EXPECT_EQ(a, c.a) << c.answer;
    EXPECT_EQ(b, c.b) << c.answer;
    EXPECT_EQ(d, c.c) << c.answer;
  }
}

TEST(IntegerInput, SixteenBitItemGetsTheLowBitsAndError1251) {
  struct Case {
    const char* text;
    std::int16_t value;
    bool fails;
  };
  const Case cases[] = {
      {"32767", 32767, false}, {"-32768", -32768, false}, {"32768", -32768, true},
      {"40000", -25536, true}, {"-32769", 32767, true},   {"65537", 1, true},
  };
  for (const Case& c : cases) {
    std::int16_t value = 99;
    StatementResult r = readAnswer(c.text, "(I6)", value);
    EXPECT_EQ(value, c.value) << c.text;
    if (c.fails) {
      EXPECT_EQ(r.error, kErrFieldTooLong) << c.text;
    } else {
      EXPECT_TRUE(r.done()) << c.text;
    }
  }
}

struct RealInput {
  const char* text;
  const char* format;
  std::optional<float> value;
  ErrorNumber error = 0;
};

TEST(RealInput, FormsAndErrors) {
  const RealInput cases[] = {
      {"  123.4567", "(F10.0)", 123.4567f},
      {"       123", "(F10.0)", 123.0f},
      {"12345", "(F10.4)", 1.2345f},    // no point: the last d digits are the fraction
      {"12345.", "(F10.4)", 12345.0f},  // a point overrides d
      {"     .5000", "(F10.0)", 0.5f},  // fields written with F read back
      {"    -.5000", "(F10.0)", -0.5f},
      {"1.5-3", "(F10.0)", 0.0015f},  // a sign after digits starts an exponent
      {"1.5E3", "(F10.0)", 1500.0f},
      {"1.5e+3", "(F10.0)", 1500.0f},
      {"25D-1", "(F10.0)", 2.5f},
      {"25d1", "(F10.1)", 25.0f},  // d applies to the digits before the exponent
      {"", "(F10.4)", 0.0f},
      {"-", "(F10.4)", 0.0f},
      {".", "(F10.4)", 0.0f},
      {"1 5", "(F3.0)", 105.0f},     // blanks inside count as zeros
      {"1.5", "(F10.0)", 1.5f},      // blanks past the end are ignored
      {"1.5,2.5", "(F10.0)", 1.5f},  // a comma ends the field
      {"3.4028235E38", "(F20.0)", std::numeric_limits<float>::max()},
      {"1E-50", "(F10.0)", 0.0f},  // underflow reads as zero
      {"1E39", "(F10.0)", std::nullopt, kErrRealField},
      {"-1E39", "(F10.0)", std::nullopt, kErrRealField},
      {"1.5E", "(F10.0)", std::nullopt, kErrRealField},
      {"1.2.3", "(F10.0)", std::nullopt, kErrRealField},
      {"1.5X", "(F10.0)", std::nullopt, kErrRealField},
      {"E5", "(F10.0)", std::nullopt, kErrRealField},
      {"1E5.0", "(F10.0)", std::nullopt, kErrRealField},
      {"**********", "(F10.4)", std::nullopt, kErrRealField},  // an F field written as asterisks
      {"12345678901234567890123456789012345678901", "(F50.0)", std::nullopt, kErrFieldTooLong},
  };
  for (const RealInput& c : cases) {
    float value = -999.0f;
    StatementResult r = readAnswer(c.text, runtimeFormat(c.format), value);
    if (c.value) {
      EXPECT_TRUE(r.done()) << c.text << " error " << r.error;
      EXPECT_EQ(value, *c.value) << c.text;
    } else {
      EXPECT_EQ(r.outcome, Outcome::Error) << c.text;
      EXPECT_EQ(r.error, c.error) << c.text;
      EXPECT_EQ(value, -999.0f) << c.text;
    }
  }
}

TEST(RealInput, DecimalTextIsRoundedOnceStraightToSinglePrecision) {
  // Just above the half-way point between 1 and the next float. Rounded to
  // a double first it becomes exactly that half and then rounds to even (1).
  float value = 0;
  ASSERT_TRUE(readAnswer("1.000000059604644775390625000001", "(F40.0)", value).done());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(1.00000011920928955078125f));
  // The half itself rounds to even.
  ASSERT_TRUE(readAnswer("1.000000059604644775390625", "(F40.0)", value).done());
  EXPECT_EQ(value, 1.0f);
}

TEST(TextInput, FieldWidthAgainstDeclaredLength) {
  struct Case {
    const char* answer;
    const char* format;
    std::size_t length;
    const char* stored;
  };
  const Case cases[] = {
      {"", "(A4)", 4, "    "},
      {"", "(A1)", 1, " "},
      {"ABCDEFGHIJKLMNOPQRST", "(A12)", 12, "ABCDEFGHIJKL"},
      {"ab", "(A4)", 4, "ab  "},
      {"ABCDEF", "(A6)", 4, "CDEF"},    // w above n: the rightmost n
      {"ABCDEF", "(A2)", 4, "AB  "},    // w below n: left-justified
      {"A,B\tc", "(A)", 6, "A,B\tc "},  // commas, tabs and case as typed
  };
  for (const Case& c : cases) {
    char item[12];
    std::memset(item, 'x', sizeof item);
    std::span<char> text(item, c.length);
    std::memset(item, 'x', sizeof item);
    EXPECT_TRUE(readAnswer(c.answer, runtimeFormat(c.format), text).done()) << c.answer;
    EXPECT_EQ(std::string_view(item, c.length), c.stored) << c.answer << " " << c.format;
  }
}

TEST(FieldInput, ShortLineGivesBlanksToTheTextField) {
  std::int32_t x = 0, y = 0;
  float z = 0;
  char label[8];
  std::memset(label, 'x', sizeof label);
  StatementResult r = readRecord("  12345678 -98765432     123.5\r\n", "(2I10,1X,F10.0,1X,A8)", x, y, z, label);
  EXPECT_TRUE(r.done());
  EXPECT_EQ(x, 12345678);
  EXPECT_EQ(y, -98765432);
  EXPECT_EQ(z, 123.5f);
  EXPECT_EQ(std::string_view(label, 8), "        ");
}

TEST(FieldInput, WrittenFieldsReadBackUnchanged) {
  const std::int32_t integers[] = {0, 7, -7, 45, -99, 2147483647, -2147483647};
  const float reals[] = {0.5f, -0.5f, 0.0f, 1234.5f, -12.25f, 0.0625f, 99999.99f};
  std::string line;
  {
    ScratchDir dir;
    ConsoleHarness console("");
    Runtime& rt = console.rt();
    openTextWrite(rt, kFileUnit, "DATA.TXT");
    static constexpr FormatText kSevenIntegers = "(7I11)";  // it outlives the statement
    TextWrite write(rt, kFileUnit, kSevenIntegers);
    for (std::int32_t v : integers) write.put(v);
    write.end();
    TextWrite(rt, kFileUnit, "(7F10.4)").put(std::span<const float>(reals)).end();
    closeUnit(rt, kFileUnit);
    line = dir.read("DATA.TXT");
  }
  std::int32_t readIntegers[7] = {};
  float readReals[7] = {};
  {
    ScratchDir dir;
    dir.write("DATA.TXT", line);
    ConsoleHarness console("");
    Runtime& rt = console.rt();
    openTextRead(rt, kFileUnit, "DATA.TXT");
    EXPECT_TRUE(TextRead(rt, kFileUnit, "(7I11)").get(std::span<std::int32_t>(readIntegers)).end().done());
    EXPECT_TRUE(TextRead(rt, kFileUnit, "(7F10.4)").get(std::span<float>(readReals)).end().done());
  }
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(readIntegers[i], integers[i]);
    EXPECT_EQ(readReals[i], reals[i]) << line;
  }
}

}  // namespace
