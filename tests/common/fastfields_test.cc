// The straight-line field conversions against the reference ones over a
// seeded table of field texts (survey values, signs, blanks, tabs, exponents,
// radix, limits, and those with one character changed) and of values; the
// comparisons are tests/support/fastfieldcheck.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fastfieldcheck.h"

namespace {

using fastfieldcheck::Check;

// No fault, over at least `least` conversions that took their field or value.
void expectAgreement(const Check& check, long least) {
  EXPECT_GE(check.compared, least);
  EXPECT_TRUE(check.faults.empty()) << check.faults.size() << " faults";
  for (std::size_t k = 0; k < check.faults.size() && k < 20; ++k) ADD_FAILURE() << check.faults[k];
}

// ---- the table of field texts ----

// Fields as they are found and written, each also in the variants below.
const char* const kFixedFields[] = {
    // survey values, as F10.4 and I10 write them
    " 5384.5961", "-9163.7019", " -216.8440", "   -0.0000", "  769.1923", " 970036000", " 300045000", "2147483647",
    // sign, blanks and zeros
    "  -12", "+7", "00-5.25", "   +12.5", "  -0.000", "-", ".", "-.", "  .-5", "5-", "--5", "- 12.3", "12 3", "4\t5",
    " \t12.34567", "      12 3", "-214748364", "0000000000001",
    // limits of 32 bits and of single precision's exact integers
    "2147483648", "-2147483648", "-2147483649", "9999999999", "16777216.0", "16777217.0", "16777217.1", " 8388608.5",
    "33554434.0", "33554435.0", " 16777217.", "9999999.99", "1677721.70", "123456789.", "12345678901234567890",
    "0.00000000001", ".000000100000", "1.23456789", "  .0000001",
    // its nearest double a midpoint of two floats, the value just above it
    "1.000000536441803",
    // exponents, radix, what is no number
    "1.5E3", "1.5e+3", "25D-1", "25d1", "1.5-3", "1.5+2", "1e-60", "1e39", "3.4028235E38", "E5", "1.5E", "1E5.0",
    "16#FF", "#FF", "0#ff", "-2#101", "36#Z", "8#9", "37#1", "1#2#3", "12A", "1.2.3", "**********", "1.5,2.5", "45,30",
    // ten-character fields around where F10.4 puts its point
    "  12345678", "  12.34   ", " 1.2.3.456", "  1.2.3456", "         .", "        -.", "  12.34E+1", "5-12.34567",
    "  .-234532", "   .  -344", " - 12.3456", "  +12.3456", "  12-.3456", "1234567890"};

std::vector<std::string> fieldTable() {
  std::mt19937 random(20270104);
  std::vector<std::string> fields;
  auto add = [&](std::string f) {
    if (!f.empty() && f.size() <= static_cast<std::size_t>(fastfieldcheck::kWidest)) fields.push_back(std::move(f));
  };
  auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const char* f : kFixedFields) add(f);
  char buffer[64];
  for (int k = 0; k < 3000; ++k) {
    // Survey values: a Z of four decimals, an angle DDDMMSSsss, a boundary
    // angle's three fields, small and negative numbers.
    double z = std::uniform_real_distribution<double>(-9999.9999, 9999.9999)(random);
    std::snprintf(buffer, sizeof buffer, "%10.4f", z);
    add(buffer);
    std::snprintf(buffer, sizeof buffer, "%10d",
                  uniform(0, 180) * 10000000 + uniform(0, 59) * 100000 + uniform(0, 59999));
    add(buffer);
    std::snprintf(buffer, sizeof buffer, "%*d", uniform(1, 7), uniform(-999, 999));
    add(buffer);
    std::snprintf(buffer, sizeof buffer, "%*.*f", uniform(3, 14), uniform(0, 8), std::ldexp(z, uniform(-30, 20)));
    add(buffer);
    // Digits and a point anywhere, blanks and a sign in front or among them.
    static constexpr char kPieces[] = "0123456789012345678901234567890123456789.  -+\t";
    std::string any(static_cast<std::size_t>(uniform(1, 20)), ' ');
    for (char& c : any) c = kPieces[uniform(0, static_cast<int>(sizeof kPieces) - 2)];
    add(any);
  }
  // Each field with one character changed, and blanks put in front.
  static constexpr char kChanges[] = " \t+-.0123456789eEdD#,xA*";
  std::size_t n = fields.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::string changed = fields[k];
    changed[static_cast<std::size_t>(uniform(0, static_cast<int>(changed.size()) - 1))] =
        kChanges[uniform(0, static_cast<int>(sizeof kChanges) - 2)];
    add(changed);
    add(std::string(static_cast<std::size_t>(uniform(1, 4)), ' ') + fields[k]);
  }
  return fields;
}

const std::vector<std::string>& fields() {
  static const std::vector<std::string> table = fieldTable();
  return table;
}

TEST(FastFieldsRead, IntegersAgreeWithTheReference) {
  Check check;
  for (const std::string& field : fields()) fastfieldcheck::checkIntegerReaders(field, check);
  expectAgreement(check, 10000);
}

TEST(FastFieldsRead, RealsAgreeWithTheReferenceToTheBit) {
  Check check;
  for (const std::string& field : fields()) {
    for (int decimals : {0, 2, 4}) fastfieldcheck::checkRealReaders(field, decimals, check);
  }
  expectAgreement(check, 10000);
}

// ---- the table of values ----

std::vector<std::int32_t> integerTable() {
  std::vector<std::int32_t> values = {0,         1,          -1,        9,         10,        -9,        -10,
                                      99,        100,        999,       1000,      -999,      -1000,     999999,
                                      -99999,    1000000,    970036000, 300045000, INT32_MAX, INT32_MIN, INT32_MIN + 1,
                                      999999999, 1000000000, -999999999};
  std::mt19937 random(31);
  for (int k = 0; k < 2000; ++k) {
    std::int64_t limit = 1;
    for (int digits = std::uniform_int_distribution<int>(1, 10)(random); digits > 0; --digits) limit *= 10;
    auto v = static_cast<std::int32_t>(
        std::uniform_int_distribution<std::int64_t>(0, std::min<std::int64_t>(limit, INT32_MAX))(random));
    values.push_back(random() % 3 == 0 ? -v : v);
  }
  return values;
}

std::vector<float> realTable() {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // Ties and carries at the last decimal or the seventh digit, limits.
  std::vector<float> values = {0.0f,      -0.0f,     0.5f,       -0.5f,      0.00005f,   0.00015f,
                               -0.00015f, 9.99995f,  12345.67f,  12345.678f, 999999.95f, 1234567.5f,
                               1e7f,      -1e7f,     9999999.0f, 1.2345675f, 0.03125f,   2.5f,
                               -2.5f,     99999.99f, kInfinity,  -kInfinity};
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  values.push_back(std::numeric_limits<float>::max());
  values.push_back(std::numeric_limits<float>::denorm_min());
  std::mt19937 random(5384);
  for (int k = 0; k < 2000; ++k) {
    // Survey values, ties of the last decimal, and any bit pattern.
    float z = std::round(std::uniform_real_distribution<float>(-1e8f, 1e8f)(random)) / 1e4f;
    values.push_back(z);
    values.push_back((std::round(z * 100.0f) + 0.5f) / 100.0f);
    values.push_back(std::ldexp(z, std::uniform_int_distribution<int>(-40, 20)(random)));
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
  }
  return values;
}

TEST(FastFieldsWrite, IntegersAgreeWithTheReference) {
  Check check;
  for (std::int32_t value : integerTable()) fastfieldcheck::checkIntegerWriters(value, check);
  expectAgreement(check, 10000);
}

TEST(FastFieldsWrite, RealsAgreeWithTheReference) {
  Check check;
  for (float value : realTable()) {
    for (auto [width, decimals] : {std::pair{10, 4}, {10, 0}, {8, 2}, {12, 4}, {5, 0}, {16, 7}, {20, 12}, {24, 13}}) {
      fastfieldcheck::checkRealWriter(value, width, decimals, check);
    }
  }
  expectAgreement(check, 10000);
}

}  // namespace
