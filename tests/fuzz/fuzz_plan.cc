// Differential fuzzing of the planned path: every literal format of the
// programs, as compiled (planned), against the same format interpreted by
// the walk and the general field conversions. Any difference aborts.
//
// Input: one selector byte (bit 0x80: then one byte, the number of
// ordinary lines in front of the case's own), then
//   selector % 2 == 0: text lines, read until the end with one read format
//                      (selector / 2 picks it), with the programs' items or,
//                      when bit 0x40 is set, with items of the types the
//                      first bytes name (so that items meet descriptors they
//                      do not fit);
//   selector % 2 == 1: values written with one written format: 16-bit and
//                      32-bit integers from the bytes, reals from their bit
//                      patterns (NaN, infinities, subnormals, huge) or as
//                      ties (k + 1/2 units of the last decimal), items as
//                      above.
//   selector / 2 % 32 == 29, reading: the bytes as a whole point text file,
//                      read by the point reader and line by line with the
//                      header's and the data line's formats;
//   selector / 2 % 32 == 30, reading: a whole boundary text file made from
//                      the bytes, read by the boundary reader and line by
//                      line with the data line's format;
//   selector / 2 % 32 == 31, reading: point data lines made from the bytes,
//                      whose Z fields are survey values (eight significant
//                      digits, four decimals), such values with one
//                      character changed, midpoints of two floats written
//                      out exactly, values a unit of the last digit beside
//                      them, or digits and a point anywhere with blanks and
//                      a minus in front or just after them; read with the
//                      point line's format.
// Each case runs both sides on a memory unit of a runtime of its own and
// compares every result, every item's bytes, the bytes written and the
// count of fields written as asterisks.
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/textfields.h"
#include "formats/boundarytext.h"
#include "formats/datafiles.h"
#include "formats/loadedfile.h"
#include "formats/pointtext.h"
#include "tests/support/memoryruntime.h"
#include "tests/support/statementlines.h"

namespace {

// A literal format, its text for the interpreter, and the items the
// programs' statements give it: S 16-bit, L 32-bit, R real, Tn text of n.
struct Literal {
  const FormatText* planned;
  std::string_view text;
  std::string_view items;
};

// The programs' literal formats, as they are compiled.
constexpr FormatText kPrompt = "(A\\)";
constexpr FormatText kLine = "(A)";
constexpr FormatText kName = "(A12)";
constexpr FormatText kAnswer = "(A1)";
constexpr FormatText kCorner = "(3I5)";
constexpr FormatText kScale = "(I10)";
constexpr FormatText kUnits = "(A4)";
constexpr FormatText kCornerShown = "(1X,I5,I3,I3)";
constexpr FormatText kOutside = "(' POINT ON LINE',I6,' IS OUTSIDE THE PROJECTION RANGE')";
constexpr FormatText kMissing = "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')";
constexpr FormatText kNotFit = "(1X,A14,' WRITTEN, BUT',I6,' VALUES DID NOT FIT THEIR COLUMNS')";

const Literal kReadFormats[] = {
    {&kPointHeaderRead, "(3X,I7,A4,6X,4(I5,I2,I2))", "L T4 S S S S S S S S S S S S"},
    {&kPointLineRead, "(2I10,1X,F10.0,1X,A8)", "L L R T8"},
    {&kBoundaryTitleRead, "(A12)", "T12"},
    {&kBoundaryLineRead, "(2I3,I6,2I3,I6,A8)", "S S L S S L T8"},
    {&kName, "(A12)", "T12"},
    {&kAnswer, "(A1)", "T1"},
    {&kCorner, "(3I5)", "S S S"},
    {&kScale, "(I10)", "L"},
    {&kUnits, "(A4)", "T4"},
    {&kLine, "(A)", "T12"},
};
const Literal kWriteFormats[] = {
    {&kPointHeaderWritten, "('  1',I7,A4,6X,4(I5,2I2))", "L T4 S S S S S S S S S S S S"},
    {&kPointLineWritten, "(2I10,1X,F10.4,1X,A8)", "L L R T8"},
    {&kBoundaryTitleWritten, "(A10)", "T10"},
    {&kBoundaryLineWritten, "(I3,I3,I6,I3,I3,I6,A4,I3)", "S S L S S L T4 L"},
    {&kCornerShown, "(1X,I5,I3,I3)", "S S S"},
    {&kOutside, "(' POINT ON LINE',I6,' IS OUTSIDE THE PROJECTION RANGE')", "L"},
    {&kMissing, "(1X,A14,' DOES NOT EXIST. PLEASE TRY AGAIN')", "T12"},
    {&kNotFit, "(1X,A14,' WRITTEN, BUT',I6,' VALUES DID NOT FIT THEIR COLUMNS')", "T12 L"},
    {&kPrompt, "(A\\)", "T10"},
    {&kLine, "(A)", "T10"},
};

// The data-line formats are planned whole (else this would compare the walk
// with itself).
static_assert(kPointLineRead.format().plan.items == 4 && kBoundaryLineRead.format().plan.items == 7);
static_assert(kPointLineWritten.format().plan.items == 4 && kBoundaryLineWritten.format().plan.items == 8);
static_assert(kPointHeaderRead.format().plan.items == 14 && kPointHeaderWritten.format().plan.items == 14);

// Item types: 16-bit, 32-bit, real, text of 1 to 12 characters.
enum ItemType : std::uint8_t { Short, Long, Real, Text };
struct ItemList {
  ItemType type[20];
  int length[20];  // text items
  int count = 0;
};

// The items of a literal's own statements.
ItemList programItems(const Literal& literal) {
  ItemList items;
  for (std::size_t at = 0; at < literal.items.size(); at += 2) {
    char kind = literal.items[at];
    int length = 0;
    for (; at + 1 < literal.items.size() && literal.items[at + 1] != ' '; ++at)
      length = length * 10 + (literal.items[at + 1] - '0');
    items.type[items.count] = kind == 'S' ? Short : kind == 'L' ? Long : kind == 'R' ? Real : Text;
    items.length[items.count++] = length;
  }
  return items;
}

// Items named by the input: the first byte the count, one byte per item.
ItemList namedItems(const std::uint8_t*& data, std::size_t& size) {
  ItemList items;
  if (size == 0) return items;
  int count = 1 + data[0] % 20;
  ++data;
  --size;
  for (; items.count < count && size > 0; ++data, --size) {
    items.type[items.count] = static_cast<ItemType>(data[0] % 4);
    items.length[items.count++] = 1 + (data[0] / 4) % 12;
  }
  return items;
}

[[noreturn]] void differ(const char* what, std::string_view format) {
  std::fprintf(stderr, "planned and interpreted differ (%s) on %.*s\n", what, static_cast<int>(format.size()),
               format.data());
  std::abort();
}

// Everything one side gave: results and item bytes, line by line.
struct Trace {
  std::vector<unsigned char> bytes;
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void add(StatementResult r) {
    add(&r.outcome, sizeof r.outcome);
    add(&r.error, sizeof r.error);
  }
};

// The data lines as the programs read them (readRecord), with the items
// readAll gives the same formats' program items.
StatementResult readWhole(Runtime& rt, int which, std::int16_t* s, std::int32_t* l, float* r, char (*t)[12]) {
  std::array<char, 8> label{};
  StatementResult result;
  if (which == 1) {
    result = readRecord<kPointLineRead>(rt, kMemoryUnit, HandleErrorAndEnd, l[0], l[1], r[2], label);
    std::memcpy(t[3], label.data(), 8);
  } else if (which == 2) {
    std::array<char, 12> title{};
    result = readRecord<kBoundaryTitleRead>(rt, kMemoryUnit, HandleErrorAndEnd, title);
    std::memcpy(t[0], title.data(), title.size());
  } else {
    result =
        readRecord<kBoundaryLineRead>(rt, kMemoryUnit, HandleErrorAndEnd, s[0], s[1], l[2], s[3], s[4], l[5], label);
    std::memcpy(t[6], label.data(), 8);
  }
  return result;
}

// Lines in front of the case's own (pad of them), so that its lines meet
// the end of the unit's 4 KiB buffer at every offset: a line the fast paths
// of readRecord and writeRecord cannot take whole in the buffer goes the
// statement's way.
constexpr std::string_view kPadLine = "  1  2     3  4  5     6ABCDEFGH";
constexpr FormatText kPadWritten = "(A32)";

std::vector<unsigned char> padded(std::span<const unsigned char> text, int pad) {
  std::vector<unsigned char> bytes;
  for (int k = 0; k < pad; ++k) {
    bytes.insert(bytes.end(), kPadLine.begin(), kPadLine.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// whole: read the lines through readRecord (data-line formats only).
Trace readAll(const FormatText& format, const ItemList& items, std::span<const unsigned char> text, int whole = -1,
              int pad = 0) {
  Trace trace;
  auto rt = memoryRuntime();
  connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "LNA", text);
  for (int line = 0; line < 64 + pad; ++line) {
    std::int16_t s[20] = {};
    std::int32_t l[20] = {};
    float r[20] = {};
    char t[20][12] = {};
    if (whole >= 0) {
      StatementResult result = readWhole(*rt, whole, s, l, r, t);
      trace.add(result);
      trace.add(s, sizeof s);
      trace.add(l, sizeof l);
      trace.add(r, sizeof r);
      trace.add(t, sizeof t);
      if (result.outcome == Outcome::End) break;
      continue;
    }
    TextRead read(*rt, kMemoryUnit, format, HandleErrorAndEnd);
    for (int k = 0; k < items.count; ++k) {
      switch (items.type[k]) {
        case Short:
          read.get(s[k]);
          break;
        case Long:
          read.get(l[k]);
          break;
        case Real:
          read.get(r[k]);
          break;
        case Text:
          read.get(std::span<char>(t[k], static_cast<std::size_t>(items.length[k])));
          break;
      }
    }
    StatementResult result = read.end();
    trace.add(result);
    trace.add(s, sizeof s);
    trace.add(l, sizeof l);
    trace.add(r, sizeof r);
    trace.add(t, sizeof t);
    if (result.outcome == Outcome::End) break;
  }
  return trace;
}

std::uint32_t word(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t w = 0;
  for (int k = 0; k < 4 && size > 0; ++k, ++data, --size) w = w << 8 | data[0];
  return w;
}

// A real from the bytes: a bit pattern, or a tie at 0 to 6 decimals.
float realFrom(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t w = word(data, size);
  if ((w & 3u) != 0) {
    float f = 0;
    std::uint32_t bits = word(data, size) ^ w;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  int decimals = static_cast<int>((w >> 2) % 7);
  double tie = (static_cast<double>((w >> 5) % 20000000u) - 1e7 + 0.5) / std::pow(10.0, decimals);
  return static_cast<float>(tie);
}

// whole: write the lines through writeRecord (data-line formats only), with
// the values writeAll takes from the bytes for the program items.
Trace writeAll(const FormatText& format, const ItemList& items, const std::uint8_t* data, std::size_t size,
               int whole = -1, int pad = 0) {
  Trace trace;
  Bytes out;
  auto rt = memoryRuntime();
  connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", out);
  for (int k = 0; k < pad; ++k) trace.add(TextWrite(*rt, kMemoryUnit, kPadWritten).put(kPadLine).end());
  for (int line = 0; line < 16 && size > 0; ++line) {
    if (whole == 1) {
      std::int32_t lon = static_cast<std::int32_t>(word(data, size));
      std::int32_t lat = static_cast<std::int32_t>(word(data, size));
      float z = realFrom(data, size);
      std::array<char, 8> label{};
      for (std::size_t j = 0; j < 8 && size > 0; ++j, ++data, --size) label[j] = static_cast<char>(data[0]);
      trace.add(writeRecord<kPointLineWritten>(*rt, kMemoryUnit, lon, lat, z, label));
      continue;
    }
    if (whole == 3) {
      std::int16_t s[4];
      std::int32_t l[3];
      s[0] = static_cast<std::int16_t>(word(data, size));
      s[1] = static_cast<std::int16_t>(word(data, size));
      l[0] = static_cast<std::int32_t>(word(data, size));
      s[2] = static_cast<std::int16_t>(word(data, size));
      s[3] = static_cast<std::int16_t>(word(data, size));
      l[1] = static_cast<std::int32_t>(word(data, size));
      char t[12] = {};
      for (int j = 0; j < 4 && size > 0; ++j, ++data, --size) t[j] = static_cast<char>(data[0]);
      l[2] = static_cast<std::int32_t>(word(data, size));
      trace.add(writeRecord<kBoundaryLineWritten>(*rt, kMemoryUnit, s[0], s[1], l[0], s[2], s[3], l[1],
                                                  std::string_view(t, 4), l[2]));
      continue;
    }
    TextWrite write(*rt, kMemoryUnit, format, HandleErrorAndEnd);
    for (int k = 0; k < items.count; ++k) {
      switch (items.type[k]) {
        case Short:
          write.put(static_cast<std::int16_t>(word(data, size)));
          break;
        case Long:
          write.put(static_cast<std::int32_t>(word(data, size)));
          break;
        case Real:
          write.put(realFrom(data, size));
          break;
        case Text: {
          char t[12] = {};
          for (int j = 0; j < items.length[k] && size > 0; ++j, ++data, --size) t[j] = static_cast<char>(data[0]);
          write.put(std::string_view(t, static_cast<std::size_t>(items.length[k])));
          break;
        }
      }
    }
    trace.add(write.end());
  }
  int lost = overflowFieldCount(*rt, kMemoryUnit);
  closeUnit(*rt, kMemoryUnit);
  trace.add(&lost, sizeof lost);
  trace.add(out.data(), out.size());
  return trace;
}

// A Z field of 10 characters from the bytes (see the head of the file).
void surveyZ(const std::uint8_t*& data, std::size_t& size, char* field) {
  std::uint32_t w = word(data, size);
  std::uint32_t v = word(data, size);
  char text[64] = {};
  switch (w % 5) {
    case 0:
    case 4: {  // eight significant digits, four decimals, either sign (4: one character changed below)
      long n = static_cast<long>(v % 199999999u) - 99999999;
      long m = n < 0 ? -n : n;
      std::snprintf(text, sizeof text, "%s%ld.%04ld", n < 0 ? "-" : "", m / 10000, m % 10000);
      break;
    }
    case 1:
    case 2: {  // the midpoint of a float and the next, at the fewest decimals that hold it
      float f = 0;
      std::uint32_t bits = 0x33800000u + v % (0x4B000000u - 0x33800000u);  // about 6e-8 to 8e6
      std::memcpy(&f, &bits, sizeof f);
      double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2 * f))) / 2;
      int decimals = 0;
      for (; decimals < 9; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, mid);
        if (std::strtod(text, nullptr) == mid) break;
      }
      if (w % 5 == 2) {  // one unit of the last digit above or below
        std::snprintf(text, sizeof text, "%.*f", decimals, mid + ((w & 4u) != 0 ? 1 : -1) * std::pow(10.0, -decimals));
      }
      break;
    }
    case 3: {  // ten characters of digits, a point anywhere, blanks and a minus
      static const char kChars[] = "0123456789";
      int point = static_cast<int>((w >> 2) % 11);
      for (int k = 0; k < 10; ++k) text[k] = kChars[(v >> (k * 3)) % 10 ^ (w >> (k + 8) & 1)];
      if (point < 10) text[point] = '.';
      int blanks = static_cast<int>((w >> 24) % 4);
      for (int k = 0; k < blanks; ++k) text[k] = ' ';
      // The minus right after the blanks, or one or two places on (past a
      // point there, where it is no sign).
      if ((w & 0x80000000u) != 0) text[blanks + static_cast<int>((w >> 26) % 3)] = '-';
      break;
    }
  }
  std::size_t n = std::strlen(text);
  if (n > 10) {  // too wide: its first ten characters
    std::memcpy(field, text, 10);
  } else {
    std::memset(field, ' ', 10 - n);
    std::memcpy(field + 10 - n, text, n);
  }
  if (w % 5 == 4) {  // a blank, sign, point, zero, exponent or tab at any place
    static const char kChanges[] = " -.+0E\t";
    field[(w >> 8) % 10] = kChanges[(w >> 12) % 7];
  }
}

// Point data lines: positions and the label's length from the bytes, the Z
// field from surveyZ.
std::vector<unsigned char> surveyLines(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes;
  while (size > 0 && bytes.size() < 64 * 40) {
    char line[64];
    std::uint32_t position = word(data, size);
    // On a sheet, or anywhere within 32 bits (minutes or seconds of 60 and
    // more, beyond 90 or 180 degrees).
    std::uint32_t longitude = (position & 1u) != 0 ? 970000000u + position % 300000u : position % 2147483648u;
    std::uint32_t latitude = (position & 2u) != 0 ? 300000000u + position % 299999u : (position >> 2) % 1000000000u;
    std::snprintf(line, sizeof line, "%10u%10u ", longitude, latitude);
    surveyZ(data, size, line + 21);
    line[31] = ' ';
    int label = size > 0 ? data[0] % 9 : 8;
    std::memcpy(line + 32, "WELL0001", 8);
    if (size > 0 && data[0] >= 0xF0) line[32 + data[0] % 8] = '\x7f';
    bytes.insert(bytes.end(), line, line + 32 + label);
    bytes.push_back('\r');
    bytes.push_back('\n');
    if (size > 0) ++data, --size;
  }
  return bytes;
}

// Every line of the text that the boundary reader's compiled take accepts
// reads the same through the interpreted format on its own.
void compareUsualBoundaryLines(std::span<const unsigned char> text, const FormatText& reference) {
  for (std::size_t at = 0; at < text.size();) {
    lines::BoundaryLineFields fast;
    int taken = lines::takeBoundaryLine(text.data() + at, static_cast<int>(text.size() - at), fast);
    if (taken > 0) {
      lines::BoundaryLineFields read;
      if (!statementBoundaryLine(text.subspan(at, static_cast<std::size_t>(taken)), reference, read) ||
          !sameBoundaryFields(read, fast)) {
        differ("takeBoundaryLine", "(2I3,I6,2I3,I6,A8)");
      }
    }
    const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
    if (end == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - text.data()) + 1;
  }
}

// Every line of the text that the point reader's compiled take accepts
// reads the same through the interpreted format on its own.
void compareUsualPointLines(std::span<const unsigned char> text, const FormatText& reference) {
  for (std::size_t at = 0; at < text.size();) {
    lines::PointLineFields fast;
    int taken = lines::takePointLine(text.data() + at, static_cast<int>(text.size() - at), fast);
    if (taken > 0) {
      auto rt = memoryRuntime();
      connectMemoryInput(*rt, kMemoryUnit, UnitKind::TextIn, "PTA", text.subspan(at, static_cast<std::size_t>(taken)));
      std::int32_t l[2] = {};
      float z = 0;
      std::array<char, 8> label{};
      StatementResult r =
          TextRead(*rt, kMemoryUnit, reference, HandleErrorAndEnd).get(l[0]).get(l[1]).get(z).get(label).end();
      if (!r.done() || l[0] != fast.longitude || l[1] != fast.latitude ||
          std::bit_cast<std::uint32_t>(z) != std::bit_cast<std::uint32_t>(fast.z) || label != fast.label) {
        differ("takePointLine", "(2I10,1X,F10.0,1X,A8)");
      }
      // Clean exactly when the value checks find nothing.
      bool clean = checkPackedAngle(l[0], AngleAxis::Longitude) == Damage::None &&
                   checkPackedAngle(l[1], AngleAxis::Latitude) == Damage::None &&
                   checkText(label.data(), label.size()) == Damage::None;
      if (fast.valuesClean != clean) differ("takePointLine's value checks", "(2I10,1X,F10.0,1X,A8)");
    }
    const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
    if (end == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - text.data()) + 1;
  }
}

// Every run of lines the boundary writer's compiled put accepts is the
// lines the interpreted format writes from the same points (each near the
// one before, so that runs share degrees and minutes, or drawn anew, of
// either sign), and a point it leaves is one it must leave.
void compareUsualBoundaryWrites(const std::uint8_t* data, std::size_t size, const FormatText& reference) {
  constexpr int kLineBytes = lines::kBoundaryLineWrittenBytes;
  constexpr int kMost = 8;
  while (size > 0) {
    std::uint32_t kind = word(data, size);
    const int count = 1 + static_cast<int>(kind % kMost);
    const auto lineNumber = static_cast<std::int32_t>((kind >> 3) % 1100) - static_cast<std::int32_t>((kind >> 31) * 3);
    PackedAngle lon[kMost], lat[kMost];
    auto next = [&](const PackedAngle* angles, int j) {
      std::uint32_t w = word(data, size);
      if (j > 0 && (w & 1) != 0)  // in 32 bits, wrapping round
        return static_cast<PackedAngle>(static_cast<std::uint32_t>(angles[j - 1]) + (w >> 1) % 200001 - 100000);
      return static_cast<PackedAngle>((w & 2) != 0 ? w : (w >> 1) % 1900000000u);
    };
    for (int j = 0; j < count; ++j) {
      lon[j] = next(lon, j);
      lat[j] = next(lat, j);
    }
    char fast[kMost * kLineBytes + lines::kBoundaryLineWrittenRoom - kLineBytes];
    const int length = lines::putBoundaryLines(lon, lat, count, lineNumber, fast);
    const int taken = length / kLineBytes;
    Bytes out;
    auto rt = memoryRuntime();
    connectMemoryOutput(*rt, kMemoryUnit, UnitKind::TextOut, "LNA", out);
    for (int j = 0; j < taken; ++j)
      statementBoundaryLineOut(*rt, kMemoryUnit, reference, splitPackedAngle(lon[j]), splitPackedAngle(lat[j]),
                               lineNumber);
    int lost = overflowFieldCount(*rt, kMemoryUnit);
    hostFlush(findUnit(*rt, kMemoryUnit)->writer);
    auto usual = [](PackedAngle a) { return a >= 0 && a % 100000 < 60000 && a / 100000 % 100 < 60; };
    const bool leftUsual =
        taken < count && lineNumber >= 0 && lineNumber <= 999 && usual(lon[taken]) && usual(lat[taken]);
    if (length % kLineBytes != 0 || leftUsual || lost != 0 || out.size() != static_cast<std::size_t>(length) ||
        (length > 0 && std::memcmp(out.data(), fast, out.size()) != 0)) {
      differ("putBoundaryLines", "(I3,I3,I6,I3,I3,I6,A4,I3)");
    }
  }
}

// Every line the point writer's compiled put accepts is the line the
// interpreted format writes from the same values (angles of any sign and
// size, Z as survey values or of any bits).
void compareUsualPointWrites(const std::uint8_t* data, std::size_t size, const FormatText& reference) {
  while (size > 0) {
    std::uint32_t kind = word(data, size);
    auto longitude = static_cast<std::int32_t>(word(data, size) >> (kind & 7));
    auto latitude = static_cast<std::int32_t>(word(data, size) >> ((kind >> 3) & 7));
    std::uint32_t bits = word(data, size);
    float z = (kind & 0x40) != 0 ? std::bit_cast<float>(bits)
                                 : static_cast<float>(static_cast<std::int32_t>(bits % 200000000u) - 100000000) /
                                       ((kind & 0x80) != 0 ? 1000.0f : 10000.0f);
    Label label;
    std::uint64_t labelBits = std::uint64_t{word(data, size)} << 32 | word(data, size);
    std::memcpy(label.data(), &labelBits, sizeof labelBits);
    char fast[48];
    int length = lines::putPointLine(longitude, latitude, z, label, fast);
    if (length == 0) continue;
    int lost = 0;
    Bytes out = statementPointLine(reference, longitude, latitude, z, label, lost);
    if (lost != 0 || out.size() != static_cast<std::size_t>(length) || std::memcmp(out.data(), fast, out.size()) != 0) {
      differ("putPointLine", "(2I10,1X,F10.4,1X,A8)");
    }
  }
}

// A whole boundary text file made from the bytes: the title, then lines
// each drawn by one byte (its low three bits the kind) and the bytes after
// it: lines of digits near the limits of their fields under labels of every
// length or the label before, lines only the statement reads (a byte
// changed, cut or added), the line before again many times (past 8000
// points) or lines under labels that change each time (past 500 lines);
// then the end, with or without the closing byte, or cut inside the last
// line.
std::vector<unsigned char> boundaryFile(const std::uint8_t* data, std::size_t size) {
  auto next = [&]() -> unsigned {
    if (size == 0) return 0;
    --size;
    return *data++;
  };
  static const char* const kLabels[] = {"", "R", "RO", "ROAD", "ROAD  ", "CREEK 12", "A\x7f", "\xff\x80\x20"};
  static const int kLongitudes[] = {0, 9, 89, 90, 97, 179, 180, 181, 999};
  static const int kLatitudes[] = {0, 9, 30, 45, 89, 90, 91, 180, 999};
  static const int kMinutes[] = {0, 5, 59, 60, 99, 150, 999, 7};
  static const int kThousandths[] = {0, 1, 59999, 60000, 99999, 999999, 30000, 12345};
  auto field = [&](const int* values, int count, int range) {
    unsigned b = next();
    return b < 128 ? values[b % static_cast<unsigned>(count)]
                   : static_cast<int>((b * 7919u + next()) % static_cast<unsigned>(range));
  };
  std::string text = "  1  24000\r\n";
  std::string last = " 97  7 30000 30  2     0ROAD";
  const char* lineEnd = "\r\n";
  while (size > 0 && text.size() < 400000) {
    unsigned kind = next();
    lineEnd = kind >= 0xF0 ? "\n" : "\r\n";
    switch (kind % 8) {
      case 5: {  // the line before, a byte changed, cut or added
        static const char* const kOdd[] = {"-", "+", "\t", "X", "\r", "\n", "\x1a", " ", "0", ".", "\rX", "\r "};
        constexpr unsigned kOdds = sizeof kOdd / sizeof kOdd[0];
        std::size_t at = next() % (last.size() + 1);
        unsigned how = next();
        const char* odd = kOdd[how / 3 % kOdds];
        if (how % 3 == 0 && at < last.size()) last[at] = odd[0];
        if (how % 3 == 1) last.resize(at);
        if (how % 3 == 2) last.insert(at, odd);
        text += last + lineEnd;
        break;
      }
      case 6:  // the line before again
        for (unsigned n = next() * 64 + 1; n > 0; --n) text += last + lineEnd;
        break;
      case 7:  // lines under labels that change each time
        for (unsigned n = next() * 4 + 1; n > 0; --n) text += last.substr(0, 24) + (n % 2 == 0 ? "A" : "BB") + lineEnd;
        break;
      default: {  // the numbers' fields, a blank or a zero anywhere among them
        char line[48];
        int lonDegrees = field(kLongitudes, 9, 1000), lonMinutes = field(kMinutes, 8, 1000);
        int lonThousandths = field(kThousandths, 8, 1000000);
        int latDegrees = field(kLatitudes, 9, 1000), latMinutes = field(kMinutes, 8, 1000);
        int latThousandths = field(kThousandths, 8, 1000000);
        std::snprintf(line, sizeof line, "%3d%3d%6d%3d%3d%6d", lonDegrees, lonMinutes, lonThousandths, latDegrees,
                      latMinutes, latThousandths);
        unsigned change = next();
        if (change < 48) line[change % 24] = change < 24 ? ' ' : '0';
        // Bit 0x40: the label of the line before, as a line of points runs.
        last = std::string(line) + ((kind & 0x40) != 0 && last.size() >= 24 ? last.substr(24) : kLabels[kind / 8 % 8]);
        text += last + lineEnd;
        break;
      }
    }
  }
  unsigned end = next() % 3;
  if (end == 0) text += '\x1a';
  if (end == 2 && text.size() > 14) text.resize(text.size() - 3);
  return std::vector<unsigned char>(text.begin(), text.end());
}

// The whole file as the boundary reader reads it and as the statement reads
// it line by line: the same damage, lines, labels and points; and every
// point the reader does not name unsure is clean.
void compareBoundaryFiles(std::span<const unsigned char> bytes) {
  auto fast = std::make_unique<BoundaryStore>();
  auto read = std::make_unique<BoundaryStore>();
  std::vector<Label> fastLabels(kMaxLines), readLabels(kMaxLines);
  std::vector<int> unsure;
  FileDamage fastDamage = readBoundaryText(bytes, *fast, fastLabels.data(), &unsure);
  FileDamage readDamage =
      statementBoundaryText(bytes, interpretedFormat(kReadFormats[3].text), *read, readLabels.data());
  if (!sameBoundaryReading(fastDamage, *fast, fastLabels.data(), readDamage, *read, readLabels.data())) {
    differ("readBoundaryText", kReadFormats[3].text);
  }
  std::size_t k = 0;
  for (int i = 0; i < fast->pointCount; ++i) {
    if (k < unsure.size() && unsure[k] == i) {
      ++k;
      continue;
    }
    if (checkPackedAngle(fast->longitude[i], AngleAxis::Longitude) != Damage::None ||
        checkPackedAngle(fast->latitude[i], AngleAxis::Latitude) != Damage::None) {
      differ("readBoundaryText: a damaged point not named unsure", kReadFormats[3].text);
    }
  }
}

// The whole file as the point reader reads it and as the statements read it
// line by line: the same damage, header and points; and every point the
// reader does not name unsure is clean.
void comparePointFiles(std::span<const unsigned char> bytes) {
  auto fast = std::make_unique<PointText>();
  auto read = std::make_unique<PointText>();
  FileDamage fastDamage = readPointText(bytes, *fast);
  FileDamage readDamage = statementPointText(bytes, interpretedFormat(kReadFormats[0].text),
                                             interpretedFormat(kReadFormats[1].text), *read);
  if (!samePointReading(fastDamage, *fast, readDamage, *read)) differ("readPointText", kReadFormats[1].text);
  int k = 0;
  for (int i = 0; i < fast->count; ++i) {
    if (k < fast->unsure && fast->unsureAt[k] == i) {
      ++k;
      continue;
    }
    if (checkPackedAngle(fast->longitude[i], AngleAxis::Longitude) != Damage::None ||
        checkPackedAngle(fast->latitude[i], AngleAxis::Latitude) != Damage::None ||
        checkText(fast->label[i].data(), fast->label[i].size()) != Damage::None) {
      differ("readPointText: a damaged point not named unsure", kReadFormats[1].text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t selector = data[0];
  ++data;
  --size;
  bool reading = selector % 2 == 0;
  if (reading && selector / 2 % 32 == 29) {
    comparePointFiles(std::span<const unsigned char>(data, size));
    return 0;
  }
  if (reading && selector / 2 % 32 == 30) {
    compareBoundaryFiles(boundaryFile(data, size));
    return 0;
  }
  if (reading && selector / 2 % 32 == 31) {
    const std::vector<unsigned char> bytes = surveyLines(data, size);
    const Literal& points = kReadFormats[1];
    ItemList items = programItems(points);
    const Trace expected = readAll(interpretedFormat(points.text), items, bytes);
    if (readAll(*points.planned, items, bytes).bytes != expected.bytes) differ("read", points.text);
    if (readAll(*points.planned, items, bytes, 1).bytes != expected.bytes) differ("readRecord", points.text);
    compareUsualPointLines(bytes, interpretedFormat(points.text));
    return 0;
  }
  const auto& formats = reading ? kReadFormats : kWriteFormats;
  int which = (selector / 2) % 32 % static_cast<int>(std::size(formats));
  const Literal& literal = formats[which];
  ItemList items = (selector & 0x40) != 0 ? namedItems(data, size) : programItems(literal);
  const FormatText reference = interpretedFormat(literal.text);
  // The data lines (and the boundary title) of the programs' own items also
  // go through readRecord and writeRecord, as the programs take them.
  bool dataLine = (selector & 0x40) == 0 && (which == 1 || which == 3 || (reading && which == 2));
  // Bit 0x80: the next byte is the number of lines in front.
  int pad = 0;
  if ((selector & 0x80) != 0 && size > 0) {
    pad = data[0];
    ++data;
    --size;
  }
  if (reading) {
    const std::vector<unsigned char> bytes = padded(std::span<const unsigned char>(data, size), pad);
    std::span<const unsigned char> text(bytes);
    const Trace expected = readAll(reference, items, text, -1, pad);
    if (readAll(*literal.planned, items, text, -1, pad).bytes != expected.bytes) differ("read", literal.text);
    if (dataLine && readAll(*literal.planned, items, text, which, pad).bytes != expected.bytes) {
      differ("readRecord", literal.text);
    }
    if (dataLine && which == 3) compareUsualBoundaryLines(text, reference);
    if (dataLine && which == 1) compareUsualPointLines(text, reference);
  } else {
    const Trace expected = writeAll(reference, items, data, size, -1, pad);
    if (writeAll(*literal.planned, items, data, size, -1, pad).bytes != expected.bytes) differ("write", literal.text);
    if (dataLine && writeAll(*literal.planned, items, data, size, which, pad).bytes != expected.bytes) {
      differ("writeRecord", literal.text);
    }
    if (dataLine && which == 3) compareUsualBoundaryWrites(data, size, reference);
    if (dataLine && which == 1) compareUsualPointWrites(data, size, reference);
  }
  return 0;
}
