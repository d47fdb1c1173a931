// Shared helpers of the common-runtime tests: one statement against a text
// file, the expected bytes of a failure report, typed file names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/filenames.h"
#include "common/runtime.h"
#include "common/textfields.h"
#include "tests/support/harness.h"

inline constexpr std::int16_t kFileUnit = 7;

// A typed answer to a file-name question, blank-padded, and a default
// extension such as ".PTB".
inline TypedName typed(std::string_view text) {
  TypedName name;
  name.fill(' ');
  std::memcpy(name.data(), text.data(), text.size());
  return name;
}

inline Extension extension(const char* text) {
  Extension e;
  std::memcpy(e.data(), text, 4);
  return e;
}

// The text of one record written by one WRITE statement to a text file, as it
// stands in the file before its line end (which, with the closing 0x1A, is
// checked here too).
template <typename... Items>
std::string writtenRecord(const FormatText& format, const Items&... items) {
  ScratchDir dir;
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextWrite(rt, kFileUnit, "OUT.TXT");
  TextWrite write(rt, kFileUnit, format);
  (write.put(items), ...);
  EXPECT_TRUE(write.end().done());
  closeUnit(rt, kFileUnit);
  std::string bytes = dir.read("OUT.TXT");
  const std::string_view tail = "\r\n\x1a";
  EXPECT_TRUE(bytes.size() >= tail.size() && bytes.ends_with(tail)) << bytes;
  if (bytes.ends_with(tail)) bytes.resize(bytes.size() - tail.size());
  return bytes;
}

// Reads the first record of a text file holding `content` with one READ
// statement that has an error branch and an end branch.
template <typename... Items>
StatementResult readRecord(std::string_view content, const FormatText& format, Items&... items) {
  ScratchDir dir;
  dir.write("IN.TXT", content);
  ConsoleHarness console("");
  Runtime& rt = console.rt();
  openTextRead(rt, kFileUnit, "IN.TXT");
  TextRead read(rt, kFileUnit, format, HandleErrorAndEnd);
  (read.get(items), ...);
  StatementResult result = read.end();
  closeUnit(rt, kFileUnit);
  return result;
}

// Reads one operator answer with one READ statement that has an error branch.
template <typename... Items>
StatementResult readAnswer(std::string_view answer, const FormatText& format, Items&... items) {
  ConsoleHarness console(std::string(answer) + "\r\n");
  TextRead read(console.rt(), kConsoleUnit, format, HandleError);
  (read.get(items), ...);
  return read.end();
}

// The bytes of a failure report for a failure on a named unit, located at a
// line of a test source (the report shows "dir/file").
inline std::string failureReport(std::string_view classText, std::string_view unitName, int number, int cls,
                                 std::string_view source, int line) {
  char code[64];
  std::snprintf(code, sizeof code, "  Error Code%5d, Status  %04X", number, static_cast<unsigned>(cls));
  return "\r\n? Error: " + std::string(classText) + " error in file " + std::string(unitName) + "\r\n" + code +
         "\r\n  At " + std::string(source) + " line " + std::to_string(line) + "\r\n";
}
