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
#include <utility>

#include "common/errors.h"
#include "common/fields.h"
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
  int planNext = -1;  // the next item served from the format's plan; -1: the walk serves them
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

  // For writeRecord: the record, begun as the plan's layout, when the
  // statement is on its plan with no item served; nullptr otherwise.
  char* planRecord() { return s_.planNext == 0 ? s_.st.conn->record : nullptr; }
  // The first n items of the plan were written into planRecord, lost of
  // them as asterisks.
  void servedByPlan(int n, int lost) {
    s_.planNext = n;
    s_.st.conn->overflowFields += lost;
  }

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

  // For readRecord: the connection whose record the statement reads, when
  // it is on its plan with no item served; nullptr otherwise.
  const Connection* planConnection() const { return s_.planNext == 0 ? s_.st.conn : nullptr; }
  // The first n items of the plan were taken from the record.
  void servedByPlan(int n) { s_.planNext = n; }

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

// ---- Whole records of a format known when the program is compiled ----------
//
// readRecord<F>(rt, unit, handles, items...) is
//   TextRead(rt, unit, F, handles).get(item)... .end()
// and writeRecord<F>(rt, unit, items...) is
//   TextWrite(rt, unit, F).put(item)... .end()
// with the plan of F known to the compiler: each field is converted by
// straight-line code at its fixed column. What the plan cannot serve goes
// through the statement's own items, with the same results.

namespace planned {

template <typename T>
constexpr FormatOpKind kKind = std::same_as<T, float>                                     ? FormatOpKind::Real
                               : std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> ? FormatOpKind::Integer
                                                                                            : FormatOpKind::Text;

// True when the plan of F serves items of these types, in this order.
template <const FormatText& F, typename... Items, std::size_t... K>
constexpr bool servesAll(std::index_sequence<K...>) {
  const FormatPlan& plan = F.format().plan;
  return sizeof...(Items) <= static_cast<std::size_t>(plan.items) &&
         ((plan.item[K].kind == kKind<std::remove_cvref_t<Items>>) && ...);
}
template <const FormatText& F, typename... Items>
constexpr bool kServesAll = servesAll<F, Items...>(std::index_sequence_for<Items...>{});

template <const FormatText& F, std::size_t K>
bool take(const char* record, std::int32_t& value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  if constexpr (I.width <= 10) {
    return plainIntegerFixed<I.width>(record + I.column, &value);
  } else {
    return plainIntegerField(record + I.column, I.width, &value);
  }
}
template <const FormatText& F, std::size_t K>
bool take(const char* record, std::int16_t& value) {
  std::int32_t v = 0;
  if (!take<F, K>(record, v) || v < -32768 || v > 32767) return false;
  value = static_cast<std::int16_t>(v);
  return true;
}
template <const FormatText& F, std::size_t K>
bool take(const char* record, float& value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  return plainRealField(record + I.column, I.width, I.decimals, &value);
}
template <const FormatText& F, std::size_t K, std::size_t N>
bool take(const char* record, std::array<char, N>& text) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  // Of w characters the rightmost N, or all w and blanks after them.
  constexpr int kWidth = I.width;
  constexpr int kN = static_cast<int>(N);
  const char* field = record + I.column;
  if constexpr (kWidth >= kN) {
    std::memcpy(text.data(), field + (kWidth - kN), N);
  } else {
    std::memcpy(text.data(), field, static_cast<std::size_t>(kWidth));
    std::memset(text.data() + kWidth, ' ', static_cast<std::size_t>(kN - kWidth));
  }
  return true;
}

template <const FormatText& F, std::size_t K>
int put(char* record, std::int32_t value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  char* at = record + I.column;
  if (putIntegerFixed<I.width>(value, at)) return 0;
  std::memset(at, '*', I.width);
  return 1;
}
template <const FormatText& F, std::size_t K>
int put(char* record, std::int16_t value) {
  return put<F, K>(record, static_cast<std::int32_t>(value));
}
template <const FormatText& F, std::size_t K>
int put(char* record, float value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  char* at = record + I.column;
  bool fits = true;
  if (!formatPlainReal(value, I.width, I.decimals, at, &fits)) fits = formatRealField(value, I.width, I.decimals, at);
  return fits ? 0 : 1;
}
template <const FormatText& F, std::size_t K>
int put(char* record, TextItem text) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  char* at = record + I.column;
  int n = static_cast<int>(text.text.size());
  int blanks = I.width > n ? I.width - n : 0;
  std::memcpy(at + blanks, text.text.data(), static_cast<std::size_t>(I.width - blanks));
  return 0;
}

// The line must hold every field the plan takes.
template <const FormatText& F, std::size_t Count>
constexpr int kLastColumn = [] {
  int end = 0;
  for (std::size_t k = 0; k < Count; ++k) {
    const PlanItem& item = F.format().plan.item[k];
    if (item.column + item.width > end) end = item.column + item.width;
  }
  return end;
}();

}  // namespace planned

template <const FormatText& F, typename... Items>
StatementResult readRecord(Runtime& rt, std::int16_t unit, Handles handles, Items&... items) {
  TextRead read(rt, unit, F, handles);
  int served = 0;
  if constexpr (planned::kServesAll<F, Items...>) {
    const Connection* conn = read.planConnection();
    if (conn != nullptr && conn->recordLength >= planned::kLastColumn<F, sizeof...(Items)>) {
      [&]<std::size_t... K>(std::index_sequence<K...>) {
        (void)((planned::take<F, K>(conn->record, items) && (++served, true)) && ...);
      }(std::index_sequence_for<Items...>{});
      read.servedByPlan(served);
    }
  }
  if (served < static_cast<int>(sizeof...(Items))) {
    int k = 0;
    ((k++ >= served ? (void)read.get(items) : (void)0), ...);
  }
  return read.end();
}

template <const FormatText& F, typename... Items>
StatementResult writeRecord(Runtime& rt, std::int16_t unit, const Items&... items) {
  TextWrite write(rt, unit, F);
  if constexpr (planned::kServesAll<F, Items...>) {
    char* record = write.planRecord();
    if (record != nullptr) {
      int lost = [&]<std::size_t... K>(std::index_sequence<K...>) {
        return (0 + ... + planned::put<F, K>(record, items));
      }(std::index_sequence_for<Items...>{});
      write.servedByPlan(static_cast<int>(sizeof...(Items)), lost);
      return write.end();
    }
  }
  (write.put(items), ...);
  return write.end();
}
