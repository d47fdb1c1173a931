// The run-time state of one program run: the console and the connected units.
//
// A run owns one Runtime. Transfers name a unit; unit 0 is the console, every
// other unit is a file connected by an opening routine. A failure that the
// failing statement does not handle itself prints the failure report and
// unwinds to the program's entry step as RunStopped.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/host.h"
#include "common/recordframing.h"
#include "common/textlines.h"

// Longest record a unit keeps; a line beyond it is cut and a transfer that
// reaches past it fails with "Line too long".
inline constexpr int kMaxRecordLength = 4096;
// Longest operator line; the rest of a longer line is dropped.
inline constexpr int kMaxConsoleLine = 126;
inline constexpr int kMaxUnits = 8;
inline constexpr std::int16_t kConsoleUnit = 0;

// Where a statement stands in the source, for the failure report.
struct Where {
  const char* file;
  int line;
  constexpr Where(const char* f = __builtin_FILE(), int l = __builtin_LINE()) : file(f), line(l) {}
};

// Thrown after the failure report (or a lost console) to end the run.
struct RunStopped {
  int status;
};

enum class UnitKind : std::uint8_t {
  Free,
  Console,       // unit 0
  ConsoleAlias,  // a file unit opened on the USER or CON device
  TextIn,
  TextOut,
  RecordIn,
  RecordOut,
};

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

struct Connection {
  std::int16_t unit = -1;
  UnitKind kind = UnitKind::Free;
  char name[16] = {};  // the file name as the program gave it, trailing blanks dropped
  HostReader reader;
  HostWriter writer;
  bool endMet = false;      // a READ met the end of the file
  bool recordOpen = false;  // a WRITE record was left open by "\"
  bool resume = false;      // a failed READ left the record part-way taken
  int overflowFields = 0;   // fields written as asterisks since the unit was opened
  // Current text record (reading) and its read position.
  int recordLength = 0;
  int recordPosition = 0;
  bool recordCut = false;   // the line was longer than kMaxRecordLength
  LineState lines;
  char record[kMaxRecordLength];
  // Record-file block state.
  int blockLeft = 0;         // data bytes left in the current block (reading)
  bool blockContinues = false;
  int blockLength = 0;       // bytes in the block buffer (writing)
  unsigned char block[kBlockSize];
};

struct Runtime {
  Console console;
  Connection consoleUnit;  // record state of unit 0
  Connection units[kMaxUnits];
};

// Makes the console ready: operator lines from inFd, screen output to outFd.
// Answers are echoed when the input is not a terminal.
void startRuntime(Runtime& rt, int inFd, int outFd);

// Ends the run with the status the flow ended with (0: normal end). A normal
// end closes every unit as its close does (outputs take their names), except
// that a record file gets no end mark; any other end discards the outputs
// still open. Writes the line break the console still owes and flushes it.
// Returns the exit status: 1 when a failure came up while ending or the
// screen could not be written.
int finishRuntime(Runtime& rt, int status);

// The connection of a unit, or nullptr when the unit is not connected.
Connection* findUnit(Runtime& rt, std::int16_t unit);
// A free connection for the unit; a unit still connected is closed first.
Connection& claimUnit(Runtime& rt, std::int16_t unit, Where where);
// Closes a unit: a written text file gets the line end of an open last line
// and the byte 0x1A, a written record file its end mark, and an output takes
// its name. Closing a unit that is not connected does nothing.
void closeUnit(Runtime& rt, std::int16_t unit, Where where = Where());
// Connects a unit to bytes in memory (TextIn, RecordIn; the bytes must
// outlive the connection) or to a byte vector (TextOut, RecordOut) instead of
// a named file. The name is what failure reports show. A record file's header
// byte is the caller's: these move bytes, they do not frame them.
Connection& connectMemoryInput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name,
                               std::span<const unsigned char> bytes, Where where = Where());
Connection& connectMemoryOutput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name,
                                std::vector<unsigned char>& sink, Where where = Where());

// Number of fields written as asterisks on the unit since it was opened.
int overflowFieldCount(Runtime& rt, std::int16_t unit);

// Prints the failure report for a failure on a unit (name as given when it
// was opened, "USER" for the console; nullptr for none) and ends the run.
[[noreturn]] void stopWithFailure(Runtime& rt, ErrorNumber number, const char* unitName, Where where);
// Ends the run when the console can no longer be written.
[[noreturn]] void stopConsoleLost(Runtime& rt);

// Name of a connection for the failure report.
const char* unitReportName(const Connection& conn);
