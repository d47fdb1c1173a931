// Fixed-column formatted transfers: every console line, every operator answer
// and every line of the text data files goes through here.
//
// A transfer statement is Begin (unit, direction, format), one call per item,
// and End. The format, parsed when the program was compiled (FormatText), is
// walked by a cursor as the items arrive. A failure the statement does
// not handle (see Handles) prints the failure report and ends the run; a
// handled one abandons the statement, and end() says what happened.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/errors.h"
#include "common/runtime.h"
#include "common/statement.h"
#include "common/textformat.h"

// ---- Statements -------------------------------------------------------------

// State shared by both directions of a formatted statement.
struct TextStatement {
  Statement st;            // st.conn: the unit's connection (the console's for unit 0)
  bool onConsole = false;  // unit 0, or a file unit on the console device
  bool reading = false;
  bool begun = false;      // unit and format were accepted
  bool blanksAreZeros = true;
  bool continuesLine = false;  // a WRITE on a record left open by "\"
  int outLength = 0;           // characters of the WRITE record so far
  // Format and its cursor.
  const Format* format = nullptr;
  int pc = 0;
  int depth = 0;
  int groupOpen[kMaxGroupLevels];  // set when the group opens
  int groupLeft[kMaxGroupLevels];
  int dataLeft = 0;
};

// The numeric items of a formatted transfer.
template <typename T>
concept TextNumber = std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> || std::same_as<T, float>;

class TextWrite {
 public:
  // The statement keeps a pointer to the format: a literal's parse lives
  // until the end of the full expression, so a statement kept in a variable
  // takes a named format (ASC_OUTLIVES_STATEMENT).
  TextWrite(Runtime& rt, std::int16_t unit, const FormatText& format ASC_OUTLIVES_STATEMENT,
            Handles handles = HandleNothing, Where where = Where());

  template <TextNumber T>
  TextWrite& put(T value);
  TextWrite& put(TextItem text);
  // Numbers in a row, one item each.
  template <typename T>
  TextWrite& put(std::span<const T> values) {
    for (T v : values) put(v);
    return *this;
  }
  // Completes the format and the record.
  StatementResult end();

 private:
  TextStatement s_;
};

class TextRead {
 public:
  TextRead(Runtime& rt, std::int16_t unit, const FormatText& format ASC_OUTLIVES_STATEMENT,
           Handles handles = HandleNothing, Where where = Where());

  template <TextNumber T>
  TextRead& get(T& value);
  TextRead& get(std::span<char> text);
  // Numbers in a row, one item each.
  template <typename T>
  TextRead& get(std::span<T> values) {
    for (T& v : values) get(v);
    return *this;
  }
  // Skips the rest of the record; the next READ starts with the next line.
  StatementResult end();

 private:
  TextStatement s_;
};

// ---- Text files ---------------------------------------------------------------

// Opens an existing text file for reading on a unit (a unit still connected
// is closed first). A missing file is error 1004.
void openTextRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
// Creates a text file for writing; an existing file of that name is replaced
// when the unit is closed.
void openTextWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
