/*
 * Turns records into screen lines, takes operator answers and prints the failure report that ends
 * a run. Output passes through one helper, which keeps the first failed write in the lost flag and
 * sends nothing afterwards. The screen state carries a finished record's break over to the next
 * step, and flushing is done only before a read and at close.
 */
#include "common/console.h"

#include <cstdio>

namespace {

bool put(Console& console, const char* bytes, std::size_t n) {
  if (console.lost) return false;
  if (!hostWriteBytes(console.out, bytes, n)) console.lost = true;
  return !console.lost;
}

// The bytes a record's first character stands for on the screen.
bool writeLineControl(Console& console, char control) {
  switch (control) {
    case ' ':
      // At line start a break would leave an empty line. In the other two states it goes out here,
      // ahead of the text, and so also settles one that is owed.
      return console.screen == Screen::AtLineStart ? true : put(console, "\r\n", 2);
    case '0':
      return put(console, "\r\n\n", 3);
    case '1':
      return put(console, "\r\n\f\b \r", 6);
    case '+':
      return put(console, "\r", 1);
    default:
      return put(console, "\r\n", 2);
  }
}

// "dir/file.cc" of a source path, so that reports do not depend on where the
// tree was built.
const char* shortSourcePath(const char* path) {
  const char* last = nullptr;
  const char* before = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      before = last;
      last = p;
    }
  }
  // Two slashes are needed for a cut: "/a/b/c.cc" gives "b/c.cc", while "b/c.cc" has one and comes
  // back whole.
  return before != nullptr ? before + 1 : path;
}

}  // namespace

bool consoleShowRecord(Console& console, const char* text, int length, bool continuesLine, bool keepOpen) {
  bool ok = true;
  if (continuesLine) {
    ok = put(console, text, static_cast<std::size_t>(length));
  } else {
    // An empty record controls the line like a blank.
    ok = writeLineControl(console, length > 0 ? text[0] : ' ');
    if (ok && length > 1) ok = put(console, text + 1, static_cast<std::size_t>(length - 1));
  }
  console.screen = keepOpen ? Screen::LineOpen : Screen::BreakOwed;
  return ok;
}

bool consoleTakeLine(Console& console, char* into, int* length, bool* lost) {
  *lost = false;
  if (console.screen == Screen::BreakOwed) {
    // The result can be ignored because a failure stays in the lost flag, tested below.
    put(console, "\r\n", 2);
    console.screen = Screen::AtLineStart;
  }
  // Flushing here brings the question to the screen before the program waits for its answer.
  if (!console.lost && !hostFlush(console.out)) console.lost = true;
  if (console.lost) {
    *lost = true;
    return false;
  }
  bool cut = false;
  LineRead got = readLine(console.in, console.lines, false, into, kMaxConsoleLine, length, &cut);
  // An input that can no longer be read ends like its end; a line begun
  // before that still counts.
  if (got == LineRead::ReadError) got = *length > 0 || cut ? LineRead::Line : LineRead::End;
  if (got == LineRead::End) return false;
  int taken = *length;
  if (console.echo) {
    put(console, into, static_cast<std::size_t>(taken));
    put(console, "\r\n", 2);
    // The line was still taken, so the result stays true and the caller must look at *lost as
    // well.
    if (console.lost) *lost = true;
  }
  console.screen = Screen::AtLineStart;
  return true;
}

bool consoleWriteRaw(Console& console, const char* bytes, std::size_t n) { return put(console, bytes, n); }

bool consoleClose(Console& console) {
  if (console.screen == Screen::BreakOwed) {
    put(console, "\r\n", 2);
    console.screen = Screen::AtLineStart;
  }
  if (!console.lost && !hostFlush(console.out)) console.lost = true;
  return !console.lost;
}

void consoleStopWithFailure(Console& console, ErrorNumber number, const char* unitName, Where where) {
  ErrorClass cls = classOfError(number);
  char report[512];
  int n;
  if (unitName != nullptr) {
    n = std::snprintf(report, sizeof report, "\r\n? Error: %s error in file %s\r\n  Error Code%5d", errorClassText(cls),
                      unitName, static_cast<int>(number));
  } else {
    n = std::snprintf(report, sizeof report, "\r\n? Error: Operation error in runtime\r\n  Error Code%5d",
                      static_cast<int>(number));
  }
  // snprintf returns the length it wanted, which can exceed the buffer. Each addition therefore
  // runs only if the text so far fitted, which keeps the remaining size positive. Number 1236 has
  // class 14 and shows as "Error Code 1236, Status  000E".
  if (cls != ClassNone && n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), ", Status  %04X",
                       static_cast<unsigned>(cls));
  }
  if (n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), "\r\n  At %s line %d\r\n",
                       shortSourcePath(where.file), where.line);
  }
  // After a cut the buffer holds 511 characters and the closing null, which is not written.
  if (n > static_cast<int>(sizeof report) - 1) n = static_cast<int>(sizeof report) - 1;
  consoleWriteRaw(console, report, static_cast<std::size_t>(n));
  console.screen = Screen::AtLineStart;
  throw RunStopped{1};
}
