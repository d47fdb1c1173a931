// Fuzzing the transfer engine: arbitrary lines read with every format the
// programs use, and arbitrary format strings in both directions.
//
// Input: one selector byte, then
//   selector % 4 == 0: a text file read (and written back) with one of the
//                      programs' line formats;
//   selector % 4 == 1: console lines read with one of the dialogue formats;
//   selector % 4 == 2: a format string (up to the first newline) used to
//                      READ mixed items from the console lines that follow;
//   selector % 4 == 3: a format string used to WRITE mixed items (the
//                      same WRITE into memory and to a text file must give
//                      the same bytes, asterisk fields and result).
// Bit 0x80 of the selector registers no branches, so that failures take the
// failure report.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/textfields.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kFileFormats[] = {
    "(3X,I7,A4,6X,4(I5,I2,I2))",
    "(2I10,1X,F10.0,1X,A8)",
    "(2I3,I6,2I3,I6,A8)",
    "(A12)",
};
constexpr std::string_view kWrittenFormats[] = {
    "('  1',I7,A4,6X,4(I5,2I2))",
    "(2I10,1X,F10.4,1X,A8)",
    "(I3,I3,I6,I3,I3,I6,A4,I3)",
    "(A10)",
};
constexpr std::string_view kConsoleFormats[] = {"(A12)", "(A1)", "(3I5)", "(I10)", "(A4)", "(A)"};

struct Items {
  std::int16_t small[12] = {};
  std::int32_t large[4] = {};
  float real[2] = {};
  std::array<char, 12> text12{};
  std::array<char, 8> text8{};
  std::array<char, 4> text4{};
};

// Reads one line of a program format into its items.
StatementResult readLine(Runtime& rt, std::int16_t unit, int which, Handles handles, Items& v) {
  const FormatText format = runtimeFormat(kFileFormats[which]);
  TextRead read(rt, unit, format, handles);
  switch (which) {
    case 0:
      read.get(v.large[0]).get(v.text4).get(std::span<std::int16_t>(v.small, 12));
      break;
    case 1:
      read.get(v.large[0]).get(v.large[1]).get(v.real[0]).get(v.text8);
      break;
    case 2:
      read.get(v.small[0]).get(v.small[1]).get(v.large[0]).get(v.small[2]).get(v.small[3]).get(v.large[1]);
      read.get(v.text8);
      break;
    default:
      read.get(v.text12);
      break;
  }
  return read.end();
}

void writeLine(Runtime& rt, std::int16_t unit, int which, Handles handles, const Items& v) {
  const FormatText format = runtimeFormat(kWrittenFormats[which]);
  TextWrite write(rt, unit, format, handles);
  switch (which) {
    case 0:
      write.put(v.large[0]).put(v.text4).put(std::span<const std::int16_t>(v.small, 12));
      break;
    case 1:
      write.put(v.large[0]).put(v.large[1]).put(v.real[0]).put(v.text8);
      break;
    case 2:
      write.put(v.small[0]).put(v.small[1]).put(v.large[0]).put(v.small[2]).put(v.small[3]).put(v.large[1]);
      write.put(std::string_view("LINE")).put(static_cast<std::int32_t>(v.small[4]));
      break;
    default:
      write.put(std::string_view("  1  24000"));
      break;
  }
  write.end();
}

void fileFormats(Runtime& rt, int which, Handles handles, std::string_view lines) {
  putFile("F.TXT", lines);
  openTextRead(rt, 1, "F.TXT");
  openTextWrite(rt, 2, "G.TXT");
  Items v;
  for (int i = 0; i < 2000; ++i) {
    StatementResult r = readLine(rt, 1, which, handles, v);
    if (r.outcome == Outcome::End) break;
    writeLine(rt, 2, which, handles, v);
    if (!r.done()) break;
  }
  closeUnit(rt, 2);
}

void consoleFormats(Runtime& rt, int which, Handles handles) {
  Items v;
  for (int i = 0; i < 2000; ++i) {
    TextWrite(rt, kConsoleUnit, "(A\\)").put(std::string_view(" ANSWER: ")).end();
    const FormatText format = runtimeFormat(kConsoleFormats[which]);
    TextRead read(rt, kConsoleUnit, format, handles);
    switch (which) {
      case 0:
      case 5:
        read.get(v.text12);
        break;
      case 1:
        read.get(std::span<char>(v.text4.data(), 1));
        break;
      case 2:
        read.get(v.small[0]).get(v.small[1]).get(v.small[2]);
        break;
      case 3:
        read.get(v.large[0]);
        break;
      default:
        read.get(v.text4);
        break;
    }
    StatementResult r = read.end();
    if (r.outcome == Outcome::End) break;
    TextWrite(rt, kConsoleUnit, "(1X,I5,I3,I3)").put(v.small[0]).put(v.small[1]).put(v.small[2]).end();
  }
}

void anyFormatRead(Runtime& rt, std::string_view format, Handles handles) {
  Items v;
  const FormatText parsed = runtimeFormat(format);
  for (int i = 0; i < 200; ++i) {
    StatementResult r = TextRead(rt, kConsoleUnit, parsed, handles)
                            .get(v.small[0])
                            .get(v.large[0])
                            .get(v.real[0])
                            .get(v.text8)
                            .get(v.small[1])
                            .get(v.real[1])
                            .get(v.text12)
                            .end();
    if (!r.done()) break;
  }
}

template <typename Write>
StatementResult putMixed(Write& write, const Items& v, std::string_view text) {
  return write.put(v.small[0]).put(v.large[0]).put(v.real[0]).put(text).put(v.real[0]).end();
}

// The statement into memory against the same on a text file, closed as a
// unit closes it (the end of an open line, 0x1A).
void writeInMemoryAsOnAFile(Runtime& rt, const FormatText& format, const Items& v, std::string_view text) {
  openTextWrite(rt, 2, "M.TXT");
  TextWrite onFile(rt, 2, format, HandleErrorAndEnd);
  StatementResult fileResult = putMixed(onFile, v, text);
  int fileLost = overflowFieldCount(rt, 2);
  closeUnit(rt, 2);
  std::ifstream in("M.TXT", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Five items make at most six records.
  std::vector<char> out(6 * (kMaxRecordLength + kLineEndLength));
  TextWrite inMemory(out.data(), out.size(), format);
  StatementResult memoryResult = putMixed(inMemory, v, text);
  std::string memory(out.data(), inMemory.bytesWritten());
  memory += inMemory.lineOpen() ? "\r\n\x1a" : "\x1a";
  if (inMemory.roomShort() || memory != file || inMemory.lostFields() != fileLost ||
      memoryResult.outcome != fileResult.outcome || memoryResult.error != fileResult.error) {
    std::fprintf(stderr, "a WRITE into memory differs from the file's\n");
    std::abort();
  }
}

void anyFormatWrite(Runtime& rt, std::string_view format, Handles handles, std::string_view values) {
  Items v;
  if (!values.empty()) std::memcpy(&v.large[0], values.data(), values.size() < 4 ? values.size() : 4);
  if (values.size() >= 8) std::memcpy(&v.real[0], values.data() + 4, 4);
  if (values.size() >= 10) std::memcpy(&v.small[0], values.data() + 8, 2);
  const FormatText parsed = runtimeFormat(format);
  std::string_view text = values.substr(0, values.size() < 20 ? values.size() : 20);
  writeInMemoryAsOnAFile(rt, parsed, v, text);
  for (int i = 0; i < 3; ++i) {
    TextWrite(rt, kConsoleUnit, parsed, handles)
        .put(v.small[0])
        .put(v.large[0])
        .put(v.real[0])
        .put(text)
        .put(v.real[0])
        .end();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static auto rt = std::make_unique<Runtime>();
  freshScratchDirectory();
  std::uint8_t selector = data[0];
  Handles handles = (selector & 0x80) != 0 ? HandleNothing : HandleErrorAndEnd;
  int which = (selector >> 2) & 0x1F;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t newline = rest.find('\n');
  std::string_view format = rest.substr(0, newline);
  std::string_view after = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  std::string_view consoleInput;
  if ((selector & 3) == 1) consoleInput = rest;
  if ((selector & 3) == 2) consoleInput = after;
  startFuzzRuntime(*rt, consoleInput);
  int status = 0;
  try {
    switch (selector & 3) {
      case 0:
        fileFormats(*rt, which % 4, handles, rest);
        break;
      case 1:
        consoleFormats(*rt, which % 6, handles);
        break;
      case 2:
        anyFormatRead(*rt, format, handles);
        break;
      default:
        anyFormatWrite(*rt, format, handles, after);
        break;
    }
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  endFuzzRuntime(*rt, status);
  return 0;
}
