// The operator's console: screen line control, operator lines and the
// failure report.
//
// The first character of every console output record is a line-control
// character that is not shown. The line break of a finished record is owed
// until the next record (or the next READ, or the end of the program) writes
// it, which keeps a question and its answer on one screen line and puts no
// empty line between questions.
#pragma once

#include <cstddef>

#include "common/errors.h"
#include "common/host.h"
#include "common/textlines.h"

// Longest operator line; the rest of a longer line is dropped.
inline constexpr int kMaxConsoleLine = 126;

// Screen state of the console: where the cursor stands and what it is owed.
enum class Screen : std::uint8_t {
  AtLineStart,  // after an operator answer, or at program start
  BreakOwed,    // a record ended; its line break is written by what follows
  LineOpen,     // a record was left open by "\"
};

struct Console {
  HostReader in;
  HostWriter out;
  bool echo = false;  // answers are shown by the program (input is not a terminal)
  bool lost = false;  // standard output could not be written
  LineState lines;
  Screen screen = Screen::AtLineStart;
};

// Shows a record. A record that continues a line left open by "\" is shown
// whole; otherwise its first character controls the line. keepOpen leaves
// the cursor after the text. false when the screen can no longer be written.
bool consoleShowRecord(Console& console, const char* text, int length, bool continuesLine, bool keepOpen);

// Takes one operator line (at most kMaxConsoleLine characters are kept, the
// rest of a longer line is dropped). Writes the owed line break and flushes
// the screen first, and echoes the line when input is not a terminal.
// Returns false at end of input; *lost is set when the screen failed.
bool consoleTakeLine(Console& console, char* into, int* length, bool* lost);

// Bytes written as they are, with no line control (the failure report).
bool consoleWriteRaw(Console& console, const char* bytes, std::size_t n);

// Writes the line break still owed and flushes: the console closes.
bool consoleClose(Console& console);

// Thrown after the failure report (or a lost console) to end the run.
struct RunStopped {
  int status;
};

// Prints the failure report for a failure on a unit (name as given when it
// was opened, "USER" for the console; nullptr for none) and ends the run.
[[noreturn]] void consoleStopWithFailure(Console& console, ErrorNumber number, const char* unitName, Where where);
