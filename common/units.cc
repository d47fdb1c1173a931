/*
 * Keeps the table that ties unit numbers to connections, and opens, finds and closes them. An
 * opening closes what the unit had, takes a free entry, records the name and sets the kind; from
 * then on findUnit finds it. Closing adds the final bytes, commits or discards an output, releases
 * the reader and frees the entry. A failure ends in consoleStopWithFailure, which does not return,
 * so the entry is put in order before that call. closeAllUnits ends the run and turns such a
 * failure into a status.
 */
#include "common/units.h"

#include <cstring>

#include "common/filenames.h"

namespace {

// Clears the bookkeeping but not reader or writer, so these must be released, committed or
// discarded first. The bytes in record and block stay; their zero lengths make them meaningless.
void resetConnection(Connection& conn) {
  conn.unit = -1;
  conn.kind = UnitKind::Free;
  conn.name[0] = '\0';
  conn.endMet = false;
  conn.recordOpen = false;
  conn.resume = false;
  conn.overflowFields = 0;
  conn.recordLength = 0;
  conn.recordPosition = 0;
  conn.recordCut = false;
  conn.lines = LineState{};
  conn.blockLength = 0;
}

bool isOutput(const Connection& conn) { return conn.kind == UnitKind::TextOut || conn.kind == UnitKind::RecordOut; }

// Releases a connection without finishing it: outputs are discarded.
void abandonConnection(Connection& conn) {
  if (isOutput(conn)) hostDiscard(conn.writer);
  hostReleaseReader(conn.reader);
  resetConnection(conn);
}

// The bytes a file gets when it is closed: a written text file the line end
// of an open last line and the byte 0x1A, a written record file its end mark
// (only when the program closes it; at program end it is closed without one).
bool writeClosingBytes(Connection& conn, bool endMark) {
  if (conn.kind == UnitKind::TextOut) {
    // An open last line AB is completed to AB CR LF 0x1A; after a finished line the test skips the
    // line end and 0x1A follows directly.
    bool ok = !conn.recordOpen || hostWriteBytes(conn.writer, kLineEnd, kLineEndLength);
    return ok && hostWriteBytes(conn.writer, &kDataEnd, 1);
  }
  if (conn.kind == UnitKind::RecordOut && endMark) return hostWriteBytes(conn.writer, &kRecordEndMark, 1);
  return true;
}

// Finishes and releases a connection: an output takes its name.
void finishConnection(Runtime& rt, Connection& conn, bool endMark, Where where) {
  bool ok = writeClosingBytes(conn, endMark);
  if (isOutput(conn)) {
    if (ok) {
      ok = hostCommit(conn.writer);
    } else {
      hostDiscard(conn.writer);
    }
  }
  // The report needs the name after resetConnection has emptied it, hence the copy. Reporting
  // comes last because it leaves the function, and by then the entry is already free.
  char name[sizeof conn.name];
  std::memcpy(name, conn.name, sizeof name);
  hostReleaseReader(conn.reader);
  resetConnection(conn);
  if (!ok) consoleStopWithFailure(rt.console, kErrWriteFailed, name, where);
}

void setName(Connection& conn, std::string_view name) {
  // The field holds 15 characters and the closing zero, so a name of 20 characters keeps its first
  // 15.
  std::size_t n = name.size() < sizeof conn.name - 1 ? name.size() : sizeof conn.name - 1;
  std::memcpy(conn.name, name.data(), n);
  conn.name[n] = '\0';
}

Connection& claimNamedUnit(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name, Where where) {
  Connection& conn = claimUnit(rt, unit, where);
  setName(conn, name);
  conn.kind = kind;
  return conn;
}

// The error number of an opening the host refused.
ErrorNumber openingError(HostStatus status, bool creating) {
  switch (status) {
    case HostStatus::NotFound:
      // Only an existing file can be missing; a new one that finds no place
      // to be made cannot be created.
      return creating ? kErrCannotCreate : kErrFileNotFound;
    case HostStatus::AccessDenied:
      return kErrAccessDenied;
    case HostStatus::NotAFile:
      return kErrNotAFile;
    default:
      return creating ? kErrCannotCreate : kErrReadFailed;
  }
}

[[noreturn]] void stopOnOpening(Runtime& rt, std::string_view shown, ErrorNumber number, Where where) {
  char name[32];
  std::size_t n = shown.size() < sizeof name - 1 ? shown.size() : sizeof name - 1;
  std::memcpy(name, shown.data(), n);
  name[n] = '\0';
  consoleStopWithFailure(rt.console, number, name, where);
}

}  // namespace

void resetUnits(UnitTable& units) {
  resetConnection(units.console);
  units.console.unit = kConsoleUnit;
  units.console.kind = UnitKind::Console;
  std::strcpy(units.console.name, "USER");
  for (Connection& conn : units.files) resetConnection(conn);
}

Connection* findUnit(Runtime& rt, std::int16_t unit) {
  if (unit == kConsoleUnit) return &rt.units.console;
  for (Connection& conn : rt.units.files) {
    if (conn.kind != UnitKind::Free && conn.unit == unit) return &conn;
  }
  return nullptr;
}

// The entry comes back with its number set but its kind still Free. The caller must set the kind
// before another claim, or that claim would hand out the same entry.
Connection& claimUnit(Runtime& rt, std::int16_t unit, Where where) {
  closeUnit(rt, unit, where);
  for (Connection& conn : rt.units.files) {
    if (conn.kind == UnitKind::Free) {
      resetConnection(conn);
      conn.unit = unit;
      return conn;
    }
  }
  // The programs use three units at most; running out is a fault of the caller.
  consoleStopWithFailure(rt.console, kErrUnitNotOpen, nullptr, where);
}

Connection& connectFile(Runtime& rt, std::int16_t unit, std::string_view fileName, UnitKind kind, Where where,
                        HostReader* opened) {
  bool creating = kind == UnitKind::TextOut || kind == UnitKind::RecordOut;
  bool text = kind == UnitKind::TextIn || kind == UnitKind::TextOut;
  std::string_view shown = trimmedName(fileName);
  HostName host;
  ErrorNumber bad = readFileName(fileName, host);
  if (bad == 0 && host.device == Device::Console && !text) bad = kErrRecordOnConsole;
  if (bad == 0 && (host.device == Device::Printer || host.device == Device::SerialLine)) bad = kErrDeviceOffline;
  // A refused name stops here, before claimUnit, so the unit's present connection is not closed by
  // this call.
  if (bad != 0) stopOnOpening(rt, shown, bad, where);
  // Closing comes before opening: a file just written on this unit is committed here and can then
  // be read back through the same unit.
  Connection& conn = claimUnit(rt, unit, where);
  setName(conn, shown);
  if (host.device == Device::Console) {
    conn.kind = UnitKind::ConsoleAlias;
    return conn;
  }
  HostStatus status = HostStatus::Ok;
  if (creating) {
    status = hostCreate(host.text, conn.writer);
  } else if (opened != nullptr && opened->fd >= 0) {
    hostHandOverReader(*opened, conn.reader);
  } else {
    status = hostOpenRead(host.text, conn.reader);
  }
  if (status != HostStatus::Ok) {
    conn.kind = UnitKind::Free;
    conn.unit = -1;
    stopOnOpening(rt, shown, openingError(status, creating), where);
  }
  // Set last, once the host has the file open, so that a refused opening does not show up as a
  // connected unit.
  conn.kind = kind;
  return conn;
}

Connection& connectMemoryInput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name,
                               std::span<const unsigned char> bytes, Where where) {
  Connection& conn = claimNamedUnit(rt, unit, kind, name, where);
  hostAttachMemoryReader(conn.reader, bytes.data(), bytes.size());
  return conn;
}

Connection& connectMemoryOutput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name, Bytes& sink,
                                Where where) {
  Connection& conn = claimNamedUnit(rt, unit, kind, name, where);
  hostAttachMemoryWriter(conn.writer, sink);
  return conn;
}

void closeUnit(Runtime& rt, std::int16_t unit, Where where) {
  if (unit == kConsoleUnit) return;
  Connection* conn = findUnit(rt, unit);
  if (conn == nullptr) return;
  finishConnection(rt, *conn, true, where);
}

// Closing resets the count, so it has to be asked for while the unit is connected; afterwards the
// answer is 0.
int overflowFieldCount(Runtime& rt, std::int16_t unit) {
  Connection* conn = findUnit(rt, unit);
  return conn != nullptr ? conn->overflowFields : 0;
}

const char* unitReportName(const Connection& conn) { return conn.name; }

bool unitConnectedTo(const Runtime& rt, std::string_view name) {
  for (const Connection& conn : rt.units.files) {
    if (conn.kind != UnitKind::Free && name == conn.name) return true;
  }
  return false;
}

int closeAllUnits(Runtime& rt, int status) {
  bool normalEnd = status == 0;
  for (Connection& conn : rt.units.files) {
    if (conn.kind == UnitKind::Free) continue;
    if (normalEnd) {
      try {
        finishConnection(rt, conn, false, Where());
        continue;
      } catch (const RunStopped& stop) {
        // The first failure changes how the rest is closed. With three outputs of which the second
        // fails, the first stays committed, the third is discarded and the status of the failure
        // is returned.
        normalEnd = false;
        status = stop.status;
      }
    }
    // After a failed finish the entry is already Free, so isOutput is false and the writer is not
    // discarded here a second time.
    abandonConnection(conn);
  }
  return status;
}
