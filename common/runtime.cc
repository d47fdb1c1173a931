#include "common/runtime.h"

#include <cstdio>
#include <cstring>

#include "common/console.h"

namespace {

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
  conn.blockLeft = 0;
  conn.blockContinues = false;
  conn.blockLength = 0;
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
  return before != nullptr ? before + 1 : path;
}

// Releases a connection without finishing it: outputs are discarded.
void abandonConnection(Connection& conn) {
  if (conn.kind == UnitKind::TextOut || conn.kind == UnitKind::RecordOut) hostDiscard(conn.writer);
  hostReleaseReader(conn.reader);
  resetConnection(conn);
}

}  // namespace

void startRuntime(Runtime& rt, int inFd, int outFd) {
  hostAttachReader(rt.console.in, inFd);
  hostAttachWriter(rt.console.out, outFd);
  rt.console.echo = !hostIsTerminal(inFd);
  rt.console.lost = false;
  rt.console.lines = LineState{};
  rt.console.screen = Screen::AtLineStart;
  resetConnection(rt.consoleUnit);
  rt.consoleUnit.unit = kConsoleUnit;
  rt.consoleUnit.kind = UnitKind::Console;
  std::strcpy(rt.consoleUnit.name, "USER");
  for (Connection& conn : rt.units) resetConnection(conn);
}

Connection* findUnit(Runtime& rt, std::int16_t unit) {
  if (unit == kConsoleUnit) return &rt.consoleUnit;
  for (Connection& conn : rt.units) {
    if (conn.kind != UnitKind::Free && conn.unit == unit) return &conn;
  }
  return nullptr;
}

Connection& claimUnit(Runtime& rt, std::int16_t unit, Where where) {
  closeUnit(rt, unit, where);
  for (Connection& conn : rt.units) {
    if (conn.kind == UnitKind::Free) {
      resetConnection(conn);
      conn.unit = unit;
      return conn;
    }
  }
  // The programs use three units at most; running out is a fault of the caller.
  stopWithFailure(rt, ErrUnitNotOpen, nullptr, where);
}

namespace {

Connection& claimNamedUnit(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name, Where where) {
  Connection& conn = claimUnit(rt, unit, where);
  std::size_t n = name.size() < sizeof conn.name - 1 ? name.size() : sizeof conn.name - 1;
  std::memcpy(conn.name, name.data(), n);
  conn.name[n] = '\0';
  conn.kind = kind;
  return conn;
}

}  // namespace

Connection& connectMemoryInput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name,
                               std::span<const unsigned char> bytes, Where where) {
  Connection& conn = claimNamedUnit(rt, unit, kind, name, where);
  hostAttachMemoryReader(conn.reader, bytes.data(), bytes.size());
  return conn;
}

Connection& connectMemoryOutput(Runtime& rt, std::int16_t unit, UnitKind kind, std::string_view name,
                                std::vector<unsigned char>& sink, Where where) {
  Connection& conn = claimNamedUnit(rt, unit, kind, name, where);
  hostAttachMemoryWriter(conn.writer, sink);
  return conn;
}

namespace {

// Finishes and releases a connection. A record file gets its end mark only
// when the program closes it; at program end it is closed without one.
void finishConnection(Runtime& rt, Connection* conn, bool endMark, Where where) {
  bool ok = true;
  if (conn->kind == UnitKind::TextOut) {
    if (conn->recordOpen) ok = hostWriteBytes(conn->writer, kLineEnd, kLineEndLength);
    ok = ok && hostWriteBytes(conn->writer, &kDataEnd, 1);
  } else if (conn->kind == UnitKind::RecordOut && endMark) {
    ok = hostWriteBytes(conn->writer, &kRecordEndMark, 1);
  }
  if (conn->kind == UnitKind::TextOut || conn->kind == UnitKind::RecordOut) {
    if (ok) {
      ok = hostCommit(conn->writer);
    } else {
      hostDiscard(conn->writer);
    }
  }
  char name[sizeof conn->name];
  std::memcpy(name, conn->name, sizeof name);
  hostReleaseReader(conn->reader);
  resetConnection(*conn);
  if (!ok) stopWithFailure(rt, ErrWriteFailed, name, where);
}

}  // namespace

void closeUnit(Runtime& rt, std::int16_t unit, Where where) {
  if (unit == kConsoleUnit) return;
  Connection* conn = findUnit(rt, unit);
  if (conn == nullptr) return;
  finishConnection(rt, conn, true, where);
}

int overflowFieldCount(Runtime& rt, std::int16_t unit) {
  Connection* conn = findUnit(rt, unit);
  return conn != nullptr ? conn->overflowFields : 0;
}

const char* unitReportName(const Connection& conn) { return conn.name; }

void stopWithFailure(Runtime& rt, ErrorNumber number, const char* unitName, Where where) {
  ErrorClass cls = classOfError(number);
  char report[512];
  int n;
  if (unitName != nullptr) {
    n = std::snprintf(report, sizeof report, "\r\n? Error: %s error in file %s\r\n  Error Code%5d",
                      errorClassText(cls), unitName, static_cast<int>(number));
  } else {
    n = std::snprintf(report, sizeof report, "\r\n? Error: Operation error in runtime\r\n  Error Code%5d",
                      static_cast<int>(number));
  }
  if (cls != ClassNone && n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), ", Status  %04X",
                       static_cast<unsigned>(cls));
  }
  if (n > 0 && n < static_cast<int>(sizeof report)) {
    n += std::snprintf(report + n, sizeof report - static_cast<std::size_t>(n), "\r\n  At %s line %d\r\n",
                       shortSourcePath(where.file), where.line);
  }
  if (n > static_cast<int>(sizeof report) - 1) n = static_cast<int>(sizeof report) - 1;
  consoleWriteRaw(rt.console, report, static_cast<std::size_t>(n));
  rt.console.screen = Screen::AtLineStart;
  throw RunStopped{1};
}

void stopConsoleLost(Runtime& rt) {
  rt.console.lost = true;
  throw RunStopped{1};
}

int finishRuntime(Runtime& rt, int status) {
  bool normalEnd = status == 0;
  for (Connection& conn : rt.units) {
    if (conn.kind == UnitKind::Free) continue;
    if (normalEnd) {
      try {
        finishConnection(rt, &conn, false, Where());
        continue;
      } catch (const RunStopped& stop) {
        normalEnd = false;
        status = stop.status;
      }
    }
    abandonConnection(conn);
  }
  if (!consoleClose(rt.console) && status == 0) status = 1;
  hostReleaseReader(rt.console.in);
  hostReleaseWriter(rt.console.out);
  return status;
}
