// What a statement handles itself, what came of it, and the one path by
// which a failure or the end of a file ends a statement of either kind (text
// or record).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/errors.h"
#include "common/runtime.h"

// What a statement handles itself (its error and end branches).
enum Handles : std::uint8_t {
  HandleNothing = 0,
  HandleError = 1,
  HandleEnd = 2,
  HandleErrorAndEnd = 3,
};

enum class Outcome : std::uint8_t { Done, Error, End };

struct StatementResult {
  Outcome outcome = Outcome::Done;
  ErrorNumber error = 0;  // the error number when outcome is Error
  bool done() const { return outcome == Outcome::Done; }
};

// A text item of a write statement of either kind: characters given as a
// string or as a fixed-length array (every character of it).
struct TextItem {
  std::string_view text;
  constexpr TextItem(std::string_view t) : text(t) {}  // NOLINT: implicit, as the items are
  constexpr TextItem(const char* t) : text(t) {}       // NOLINT
  template <std::size_t N>
  constexpr TextItem(const std::array<char, N>& a) : text(a.data(), N) {}  // NOLINT
};

// The state both kinds of statement share. A statement is not copied: it
// stands for one transfer.
struct Statement {
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Runtime* rt = nullptr;
  Connection* conn = nullptr;  // nullptr when the unit is not connected
  Handles handles = HandleNothing;
  Where where;
  Outcome outcome = Outcome::Done;
  ErrorNumber error = 0;

  bool active() const { return outcome == Outcome::Done; }
  StatementResult result() const { return StatementResult{outcome, error}; }
};

// A failure of the statement: its error branch when it has one, otherwise
// the failure report and the end of the run. Only the first one counts.
inline void failStatement(Statement& s, ErrorNumber number) {
  if (s.outcome != Outcome::Done) return;
  if ((s.handles & HandleError) != 0) {
    s.outcome = Outcome::Error;
    s.error = number;
    return;
  }
  stopWithFailure(*s.rt, number, s.conn != nullptr ? unitReportName(*s.conn) : nullptr, s.where);
}

// The end of the file met by a read statement: its end branch when it has
// one, otherwise error 1298. marksUnit: a later statement on the unit fails
// with error 1255 (files; the console can be read again).
inline void reachEndOfFile(Statement& s, bool marksUnit) {
  if (s.outcome != Outcome::Done) return;
  if (marksUnit) s.conn->endMet = true;
  if ((s.handles & HandleEnd) != 0) {
    s.outcome = Outcome::End;
    return;
  }
  failStatement(s, kErrEndOfFile);
}
