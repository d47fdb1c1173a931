// The unit table: which unit is connected to what, and the one place that
// connects a unit (to a named file, a console device or bytes in memory) and
// closes it, with the bytes a file gets when it is closed.
//
// Unit 0 is the console; every other unit is a file connected by an opening
// routine. Connections live in the run's Runtime, beside the console.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/errors.h"
#include "common/host.h"
#include "common/recordframing.h"
#include "common/textlines.h"

// Longest record a unit keeps; a line beyond it is cut and a transfer that
// reaches past it fails with "Line too long".
inline constexpr int kMaxRecordLength = 4096;
inline constexpr int kMaxUnits = 8;
inline constexpr std::int16_t kConsoleUnit = 0;

enum class UnitKind : std::uint8_t {
  Free,
  Console,       // unit 0
  ConsoleAlias,  // a file unit opened on the USER or CON device
  TextIn,
  TextOut,
  RecordIn,
  RecordOut,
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
  bool recordCut = false;  // the line was longer than kMaxRecordLength
  LineState lines;
  char record[kMaxRecordLength];
  // Record-file block buffer: the block being written, or the one a read
  // statement reads.
  int blockLength = 0;  // bytes in the block buffer (writing)
  unsigned char block[kBlockSize];
};

struct UnitTable {
  Connection console;  // record state of unit 0
  Connection files[kMaxUnits];
};

// The run-time state of one program run: the console and the unit table.
// startRuntime and finishRuntime (common/runtime.h) begin and end it.
struct Runtime {
  Console console;
  UnitTable units;
};

// Makes every unit free and unit 0 the console.
void resetUnits(UnitTable& units);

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
Connection& connectMemoryOutput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name, Bytes& sink,
                                Where where = Where());

// Number of fields written as asterisks on the unit since it was opened.
int overflowFieldCount(Runtime& rt, std::int16_t unit);

// Name of a connection for the failure report.
const char* unitReportName(const Connection& conn);

// Connects a unit to the file a built name names, as a text or record file
// for reading or writing (kind); a unit still connected is closed first. A
// text file on the USER or CON device is the console. Any failure (name
// rules, a device this system has not, a missing or unreadable input, an
// output that cannot be created) stops the run with the failure report.
// opened, for reading: the file that name was found to open, taken over
// instead of opening it again.
Connection& connectFile(Runtime& rt, std::int16_t unit, std::string_view fileName, UnitKind kind, Where where,
                        HostReader* opened = nullptr);

// Whether a file unit is connected to that name (as the program gave it).
bool unitConnectedTo(const Runtime& rt, std::string_view name);

// Closes every file unit at the end of the run. A normal end (status 0)
// closes each as closeUnit does, except that a record file gets no end mark;
// any other end, or a failure while closing, discards the outputs still open.
// Returns the status the run ends with.
int closeAllUnits(Runtime& rt, int status);
