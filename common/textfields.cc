#include "common/textfields.h"

#include <cstring>
#include <type_traits>

#include "common/console.h"
#include "common/fastfields.h"
#include "common/fields.h"

static_assert(kMaxFieldDecimals == kMaxRecordLength, "a real field is never wider than a record");

namespace {

void fail(TextStatement& s, ErrorNumber number) { failStatement(s.st, number); }
void reachEnd(TextStatement& s) { reachEndOfFile(s.st, !s.onConsole); }
bool active(const TextStatement& s) { return s.st.active(); }

// ---- records of text files ----

// Fetches the next record for a READ; false when the statement cannot go on.
// A record in memory is the only one: the format going on meets the end.
bool nextRecord(TextStatement& s) {
  s.blanksAreZeros = true;
  s.recordPosition = 0;
  if (s.st.conn == nullptr) {
    reachEndOfFile(s.st, false);
    return false;
  }
  Connection& conn = *s.st.conn;
  s.record = conn.record;
  if (s.onConsole) {
    bool lost = false;
    int length = 0;
    bool got = consoleTakeLine(s.st.rt->console, conn.record, &length, &lost);
    if (lost) stopConsoleLost(*s.st.rt);
    conn.recordLength = length;
    conn.recordPosition = 0;
    conn.recordCut = false;
    s.recordLength = length;
    if (!got) {
      reachEnd(s);
      return false;
    }
    return true;
  }
  conn.recordPosition = 0;
  LineRead got =
      readLine(conn.reader, conn.lines, true, conn.record, kMaxRecordLength, &conn.recordLength, &conn.recordCut);
  s.recordLength = conn.recordLength;
  if (got == LineRead::Line) return true;
  if (got == LineRead::End) {
    reachEnd(s);
  } else {
    fail(s, kErrReadFailed);
  }
  return false;
}

// One character of the record for a READ field; a blank past its end, from
// where on blanks in numeric fields are ignored. -1 when the statement failed.
int takeChar(TextStatement& s) {
  if (s.recordPosition >= kMaxRecordLength) {
    fail(s, kErrRecordTooLong);
    return -1;
  }
  int at = s.recordPosition++;
  if (at < s.recordLength) return static_cast<unsigned char>(s.record[at]);
  s.blanksAreZeros = false;
  return ' ';
}

// ---- records being written ----

bool emit(TextStatement& s, const char* text, int n) {
  if (s.outLength + n > kMaxRecordLength) {
    fail(s, kErrRecordTooLong);
    return false;
  }
  std::memcpy(s.writeRecord + s.outLength, text, static_cast<std::size_t>(n));
  s.outLength += n;
  return true;
}

// Room for an n-character field at the end of the record, or nullptr.
char* field(TextStatement& s, int n) {
  if (s.outLength + n > kMaxRecordLength) {
    fail(s, kErrRecordTooLong);
    return nullptr;
  }
  char* at = s.writeRecord + s.outLength;
  s.outLength += n;
  return at;
}

// The record and its line end (none when left open) at the end of the
// bytes in memory.
void putRecordInMemory(TextStatement& s, bool keepOpen) {
  std::size_t n = static_cast<std::size_t>(s.outLength);
  std::size_t bytes = n + (keepOpen ? 0 : kLineEndLength);
  if (s.outCapacity - s.written < bytes) {
    s.outShort = true;
    fail(s, kErrWriteFailed);
    return;
  }
  std::memcpy(s.out + s.written, s.writeRecord, n);
  if (!keepOpen) std::memcpy(s.out + s.written + n, kLineEnd, kLineEndLength);
  s.written += bytes;
  s.lineOpen = keepOpen;
}

// Hands the record to its unit. keepOpen leaves the line open ("\").
void flushRecord(TextStatement& s, bool keepOpen) {
  if (s.out != nullptr) {
    putRecordInMemory(s, keepOpen);
    s.outLength = 0;
    return;
  }
  Connection& conn = *s.st.conn;
  if (s.onConsole) {
    if (!consoleShowRecord(s.st.rt->console, conn.record, s.outLength, s.continuesLine, keepOpen)) {
      stopConsoleLost(*s.st.rt);
    }
  } else {
    // The line end goes with the record: one host write per line.
    int n = s.outLength;
    if (!keepOpen && n + kLineEndLength <= kMaxRecordLength) {
      std::memcpy(conn.record + n, kLineEnd, kLineEndLength);
      n += kLineEndLength;
    }
    bool ok = hostWriteBytes(conn.writer, conn.record, static_cast<std::size_t>(n));
    if (ok && !keepOpen && n == s.outLength) ok = hostWriteBytes(conn.writer, kLineEnd, kLineEndLength);
    conn.recordOpen = keepOpen;
    if (!ok) fail(s, kErrWriteFailed);
  }
  s.outLength = 0;
  s.continuesLine = false;
}

// ---- the format cursor ----

void performSkip(TextStatement& s, int n) {
  if (s.reading) {
    if (s.recordPosition + n > kMaxRecordLength) {
      fail(s, kErrRecordTooLong);
      return;
    }
    s.recordPosition += n;
    return;
  }
  char* at = field(s, n);
  if (at != nullptr) std::memset(at, ' ', static_cast<std::size_t>(n));
}

// Walks the format, performing every non-data descriptor it passes, up to the
// next data descriptor. For an item, the final parenthesis ends the record
// and the walk goes on at the reversion point; after the last item the walk
// stops there, or at a data descriptor, or at "\" (*keepOpen set).
const FormatOp* walk(TextStatement& s, bool forItem, bool* keepOpen) {
  // An abandoned statement transfers no further item, even one that a
  // repeat count would still serve.
  if (!active(s)) return nullptr;
  const Format& f = *s.format;
  if (s.dataLeft > 0) return forItem ? &f.ops[s.pc] : nullptr;
  while (active(s)) {
    const FormatOp& op = f.ops[s.pc];
    switch (op.kind) {
      case FormatOpKind::Integer:
      case FormatOpKind::Real:
      case FormatOpKind::Text:
        if (!forItem) return nullptr;
        s.dataLeft = op.repeat;
        return &op;
      case FormatOpKind::Skip:
        performSkip(s, op.width);
        ++s.pc;
        break;
      case FormatOpKind::Literal:
        emit(s, f.literals + op.link, op.length);
        ++s.pc;
        break;
      case FormatOpKind::GroupOpen:
        s.groupOpen[s.depth] = s.pc;
        s.groupLeft[s.depth] = op.repeat;
        ++s.depth;
        ++s.pc;
        break;
      case FormatOpKind::GroupClose:
        if (--s.groupLeft[s.depth - 1] > 0) {
          s.pc = s.groupOpen[s.depth - 1] + 1;
        } else {
          --s.depth;
          ++s.pc;
        }
        break;
      case FormatOpKind::KeepOpen:
        if (!forItem) {
          if (keepOpen != nullptr) *keepOpen = true;
          return nullptr;
        }
        ++s.pc;
        break;
      case FormatOpKind::End:
        if (!forItem) return nullptr;
        if (!f.hasData) {
          fail(s, kErrFormatSyntax);  // items but nothing to take them
          return nullptr;
        }
        // Items remain: the record ends and the format is used again.
        if (s.reading) {
          if (!nextRecord(s)) return nullptr;
        } else {
          flushRecord(s, false);
        }
        s.pc = f.reversion;
        s.depth = 0;
        break;
    }
  }
  return nullptr;
}

// The data descriptor has served one item.
void consume(TextStatement& s) {
  if (--s.dataLeft == 0) ++s.pc;
}

// The statement's items start on the plan of its format; a WRITE starts
// from the blank record of the plan.
void startPlan(TextStatement& s) {
  s.planNext = 0;
  if (!s.reading) std::memcpy(s.writeRecord, s.format->plan.layout, sizeof s.format->plan.layout);
}

// Begin.
void begin(TextStatement& s, Runtime& rt, std::int16_t unit, const Format& format, bool reading, Handles handles,
           Where where) {
  s.st.rt = &rt;
  s.reading = reading;
  s.st.handles = handles;
  s.st.where = where;
  s.st.conn = findUnit(rt, unit);
  if (s.st.conn == nullptr) {
    fail(s, kErrUnitNotOpen);
    return;
  }
  UnitKind kind = s.st.conn->kind;
  s.onConsole = kind == UnitKind::Console || kind == UnitKind::ConsoleAlias;
  if (kind == UnitKind::RecordIn || kind == UnitKind::RecordOut) {
    fail(s, kErrFormattedOnRecord);
    return;
  }
  if (s.st.conn->endMet) {
    fail(s, kErrAfterEnd);
    return;
  }
  if ((reading && kind == UnitKind::TextOut) || (!reading && kind == UnitKind::TextIn)) {
    fail(s, kErrWrongDirection);
    return;
  }
  s.format = &format;
  ErrorNumber bad = reading ? format.readRefusal : format.writeRefusal;
  if (bad != 0) {
    fail(s, bad);
    return;
  }
  s.begun = true;
  bool fromLineStart = true;
  if (reading) {
    if (s.st.conn->resume) {
      s.st.conn->resume = false;  // a failed READ left this record part-way taken
      s.blanksAreZeros = true;
      s.record = s.st.conn->record;
      s.recordLength = s.st.conn->recordLength;
      s.recordPosition = s.st.conn->recordPosition;
      fromLineStart = false;
    } else {
      nextRecord(s);
    }
  } else {
    s.continuesLine = s.onConsole ? rt.console.screen == Screen::LineOpen : s.st.conn->recordOpen;
    s.writeRecord = s.st.conn->record;
    s.lostFields = &s.st.conn->overflowFields;
  }
  if (fromLineStart && active(s) && format.plan.items > 0) startPlan(s);
}

// Writes an item's bytes as characters (A with a numeric item, or text).
void writeText(TextStatement& s, const FormatOp& op, const char* bytes, int n) {
  int width = op.width != 0 ? op.width : n;
  char* at = field(s, width);
  if (at == nullptr) return;
  if (width > n) {
    std::memset(at, ' ', static_cast<std::size_t>(width - n));
    if (n > 0) std::memcpy(at + (width - n), bytes, static_cast<std::size_t>(n));
  } else if (width > 0) {
    std::memcpy(at, bytes, static_cast<std::size_t>(width));
  }
}

void readText(TextStatement& s, const FormatOp& op, char* into, int n) {
  int width = op.width != 0 ? op.width : n;
  if (s.recordPosition + width > kMaxRecordLength) {
    // The field reaches past the longest record: it fails where it leaves
    // it, and the item keeps its value.
    s.recordPosition = kMaxRecordLength;
    fail(s, kErrRecordTooLong);
    return;
  }
  if (width <= s.recordLength - s.recordPosition) {
    // The whole field is inside the record: its characters as they stand.
    const char* field = s.record + s.recordPosition;
    s.recordPosition += width;
    if (width >= n) {
      std::memcpy(into, field + (width - n), static_cast<std::size_t>(n));
    } else {
      std::memcpy(into, field, static_cast<std::size_t>(width));
      std::memset(into + width, ' ', static_cast<std::size_t>(n - width));
    }
    return;
  }
  // The field reaches past the record's end (never past the longest record,
  // tested above): taken character by character, blanks beyond the end.
  // Of w characters the rightmost n are kept, or all w left-justified.
  int skip = width > n ? width - n : 0;
  for (int k = 0; k < width; ++k) {
    char c = static_cast<char>(takeChar(s));
    if (k >= skip) into[k - skip] = c;
  }
  if (width < n) std::memset(into + width, ' ', static_cast<std::size_t>(n - width));
}

struct NumberText {
  char text[kMaxRealText + 1];
  int length = 0;
  bool tooLong = false;
};

// Takes a numeric field: a comma ends it early; blanks and tabs count as
// zeros or are skipped (blank mode); zeros in front are dropped.
bool collectNumber(TextStatement& s, int width, int limit, NumberText& number) {
  number.length = 0;
  number.tooLong = false;
  for (int k = 0; k < width; ++k) {
    int c = takeChar(s);
    if (c < 0) return false;
    if (c == ',') break;
    if (c == ' ' || c == '\t') {
      if (!s.blanksAreZeros) continue;
      c = '0';
    }
    if (c == '0' && number.length == 0) continue;
    if (number.length < limit) {
      number.text[number.length++] = static_cast<char>(c);
    } else {
      number.tooLong = true;
    }
  }
  return true;
}

bool readInteger(TextStatement& s, const FormatOp& op, std::int64_t* value) {
  NumberText number;
  if (!collectNumber(s, op.width, kMaxIntegerText, number)) return false;
  if (number.tooLong) {
    fail(s, kErrFieldTooLong);
    return false;
  }
  ErrorNumber bad = integerFromText(number.text, number.length, value);
  if (bad != 0) {
    fail(s, bad);
    return false;
  }
  return true;
}

bool readReal(TextStatement& s, const FormatOp& op, float* value) {
  NumberText number;
  if (!collectNumber(s, op.width, kMaxRealText, number)) return false;
  if (number.tooLong) {
    fail(s, kErrFieldTooLong);
    return false;
  }
  float result = 0.0f;
  ErrorNumber bad = realFromText(number.text, number.length, op.decimals, &result);
  if (bad != 0) {
    fail(s, bad);
    return false;
  }
  *value = result;
  return true;
}

// The descriptor that formats or reads an item of type T (A takes any item).
template <typename T>
constexpr FormatOpKind kNumberDescriptor = std::is_same_v<T, float> ? FormatOpKind::Real : FormatOpKind::Integer;

bool formatNumber(std::int32_t value, const FormatOp& op, char* at) { return formatIntegerField(value, op.width, at); }
bool formatNumber(float value, const FormatOp& op, char* at) {
  return formatRealField(value, op.width, op.decimals, at);
}

// One numeric item of a WRITE: its own descriptor formats it, A moves its
// bytes as characters; a field of asterisks is counted on the unit.
template <typename T>
void writeNumber(TextStatement& s, T value) {
  const FormatOp* op = walk(s, true, nullptr);
  if (op == nullptr) return;
  if (op->kind == kNumberDescriptor<T>) {
    char* at = field(s, op->width);
    using Formatted = std::conditional_t<std::is_same_v<T, float>, float, std::int32_t>;
    if (at != nullptr && !formatNumber(static_cast<Formatted>(value), *op, at)) ++*s.lostFields;
  } else if (op->kind == FormatOpKind::Text) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    writeText(s, *op, bytes, sizeof bytes);
  } else {
    fail(s, kErrItemType);
  }
  if (active(s)) consume(s);
}

bool readField(TextStatement& s, const FormatOp& op, std::int32_t& value) {
  std::int64_t v = 0;
  if (!readInteger(s, op, &v)) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}
bool readField(TextStatement& s, const FormatOp& op, std::int16_t& value) {
  std::int64_t v = 0;
  if (!readInteger(s, op, &v)) return false;
  // The item receives the low 16 bits, then an out-of-range value fails.
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu));
  if (v < -32768 || v > 32767) fail(s, kErrFieldTooLong);
  return true;
}
bool readField(TextStatement& s, const FormatOp& op, float& value) { return readReal(s, op, &value); }

// One numeric item of a READ; the item keeps its value when the field fails
// (a 16-bit item still receives the low bits of a value out of its range).
template <typename T>
void readNumber(TextStatement& s, T& value) {
  const FormatOp* op = walk(s, true, nullptr);
  if (op == nullptr) return;
  if (op->kind == kNumberDescriptor<T>) {
    readField(s, *op, value);
  } else if (op->kind == FormatOpKind::Text) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    readText(s, *op, bytes, sizeof bytes);
    if (active(s)) std::memcpy(&value, bytes, sizeof value);
  } else {
    fail(s, kErrItemType);
  }
  if (active(s)) consume(s);
}

// The descriptor for a text item: A, or error 1221 for any other.
const FormatOp* textDescriptor(TextStatement& s) {
  const FormatOp* op = walk(s, true, nullptr);
  if (op == nullptr || op->kind == FormatOpKind::Text) return op;
  fail(s, kErrItemType);
  return nullptr;
}

// ---- the planned path ----
//
// While a statement's items stay on the plan of its format, each is served
// at its known column with the straight-line conversions: no walk, no
// cursor. An item the plan cannot serve as the walk would (another kind of
// descriptor, a field past the record's end, an unusual field text, more
// items than the plan holds) leaves the plan: the cursor is set to what the
// walk would hold after the items before, and the walk serves it. Nothing
// the plan serves can fail.

void leavePlan(TextStatement& s) {
  int k = s.planNext;
  s.planNext = -1;
  if (k <= 0) return;  // nothing served: the cursor is still at the start
  const PlanItem& done = s.format->plan.item[k - 1];
  s.pc = done.pc;
  s.dataLeft = done.dataLeft;
  s.depth = done.depth;
  for (int d = 0; d < done.depth; ++d) {
    s.groupOpen[d] = done.groupOpen[d];
    s.groupLeft[d] = done.groupLeft[d];
  }
  int end = done.column + done.width;
  if (s.reading) {
    s.recordPosition = end;
  } else {
    s.outLength = end;
  }
}

// The next item of the plan if it is of this kind; nullptr (the plan left)
// when it is not.
const PlanItem* planItem(TextStatement& s, FormatOpKind kind) {
  const FormatPlan& plan = s.format->plan;
  if (s.planNext < plan.items && plan.item[s.planNext].kind == kind) return &plan.item[s.planNext];
  leavePlan(s);
  return nullptr;
}

bool plainField(const char* field, const PlanItem& item, std::int32_t& value) {
  return plainIntegerField(field, item.width, &value);
}
bool plainField(const char* field, const PlanItem& item, std::int16_t& value) {
  std::int32_t v = 0;
  if (!plainIntegerField(field, item.width, &v) || v < -32768 || v > 32767) return false;
  value = static_cast<std::int16_t>(v);
  return true;
}
bool plainField(const char* field, const PlanItem& item, float& value) {
  return plainRealField(field, item.width, item.decimals, &value);
}

template <typename T>
bool planRead(TextStatement& s, T& value) {
  const PlanItem* item = planItem(s, kNumberDescriptor<T>);
  if (item == nullptr) return false;
  if (item->column + item->width <= s.recordLength && plainField(s.record + item->column, *item, value)) {
    ++s.planNext;
    return true;
  }
  leavePlan(s);
  return false;
}

bool planReadText(TextStatement& s, char* into, int n) {
  const PlanItem* item = planItem(s, FormatOpKind::Text);
  if (item == nullptr) return false;
  int width = item->width;
  if (item->column + width > s.recordLength) {
    leavePlan(s);
    return false;
  }
  const char* field = s.record + item->column;
  if (width >= n) {
    std::memcpy(into, field + (width - n), static_cast<std::size_t>(n));
  } else {
    std::memcpy(into, field, static_cast<std::size_t>(width));
    std::memset(into + width, ' ', static_cast<std::size_t>(n - width));
  }
  ++s.planNext;
  return true;
}

// The item's field in the record, blank (the record began as the plan's
// layout, with the gaps in place).
char* planField(TextStatement& s, const PlanItem& item) {
  ++s.planNext;
  return s.writeRecord + item.column;
}

bool planWrite(TextStatement& s, std::int32_t value) {
  const PlanItem* item = planItem(s, FormatOpKind::Integer);
  if (item == nullptr) return false;
  char* at = planField(s, *item);
  if (!putIntegerDigits(value, item->width, at)) {
    for (int k = 0; k < item->width; ++k) at[k] = '*';
    ++*s.lostFields;
  }
  return true;
}
bool planWrite(TextStatement& s, std::int16_t value) { return planWrite(s, static_cast<std::int32_t>(value)); }
bool planWrite(TextStatement& s, float value) {
  const PlanItem* item = planItem(s, FormatOpKind::Real);
  if (item == nullptr) return false;
  char* at = planField(s, *item);
  bool fits = true;
  if (!formatPlainReal(value, item->width, item->decimals, at, &fits)) {
    fits = formatRealField(value, item->width, item->decimals, at);
  }
  if (!fits) ++*s.lostFields;
  return true;
}

bool planWriteText(TextStatement& s, const char* bytes, int n) {
  const PlanItem* item = planItem(s, FormatOpKind::Text);
  if (item == nullptr) return false;
  char* at = planField(s, *item);
  int width = item->width;
  int blanks = width > n ? width - n : 0;
  for (int k = 0; k < blanks; ++k) at[k] = ' ';
  for (int k = blanks; k < width; ++k) at[k] = bytes[k - blanks];
  return true;
}

}  // namespace

// ---- WRITE ----

TextWrite::TextWrite(Runtime& rt, std::int16_t unit, const FormatText& format, Handles handles, Where where) {
  begin(s_, rt, unit, format.format(), false, handles, where);
}

TextWrite::TextWrite(char* out, std::size_t capacity, const FormatText& format) {
  s_.st.handles = HandleErrorAndEnd;
  s_.format = &format.format();
  s_.writeRecord = memoryRecord_;
  s_.lostFields = &s_.lostInMemory;
  s_.out = out;
  s_.outCapacity = capacity;
  if (s_.format->writeRefusal != 0) {
    fail(s_, s_.format->writeRefusal);
    return;
  }
  s_.begun = true;
  if (s_.format->plan.items > 0) startPlan(s_);
}

template <TextNumber T>
TextWrite& TextWrite::put(T value) {
  if (s_.planNext >= 0 && planWrite(s_, value)) return *this;
  writeNumber(s_, value);
  return *this;
}
template TextWrite& TextWrite::put(std::int16_t);
template TextWrite& TextWrite::put(std::int32_t);
template TextWrite& TextWrite::put(float);

TextWrite& TextWrite::put(TextItem text) {
  if (s_.planNext >= 0 && planWriteText(s_, text.text.data(), static_cast<int>(text.text.size()))) return *this;
  const FormatOp* op = textDescriptor(s_);
  if (op == nullptr) return *this;
  writeText(s_, *op, text.text.data(), static_cast<int>(text.text.size()));
  if (active(s_)) consume(s_);
  return *this;
}

// True when the plan served the statement's items and the end of the format
// follows them at once: the statement ends as the walk would end it.
namespace {

bool planEndsQuietly(TextStatement& s) {
  int k = s.planNext - 1;
  if (k < 0 || !s.format->plan.quietEnd[k]) return false;
  const PlanItem& done = s.format->plan.item[k];
  int end = done.column + done.width;
  if (s.reading) {
    s.recordPosition = end;
  } else {
    s.outLength = end;
  }
  s.planNext = -1;
  return true;
}

}  // namespace

StatementResult TextWrite::end() {
  if (s_.planNext >= 0 && planEndsQuietly(s_)) {
    flushRecord(s_, false);
    return s_.st.result();
  }
  if (s_.planNext >= 0) leavePlan(s_);
  if (s_.begun) {
    bool keepOpen = false;
    if (active(s_)) walk(s_, false, &keepOpen);
    // An abandoned WRITE still ends the record it had begun.
    flushRecord(s_, active(s_) && keepOpen);
  }
  return s_.st.result();
}

// ---- READ ----

TextRead::TextRead(Runtime& rt, std::int16_t unit, const FormatText& format, Handles handles, Where where) {
  begin(s_, rt, unit, format.format(), true, handles, where);
}

TextRead::TextRead(const char* line, std::size_t length, const FormatText& format) {
  s_.reading = true;
  s_.st.handles = HandleErrorAndEnd;
  s_.format = &format.format();
  s_.record = line;
  s_.recordLength = length < kMaxRecordLength ? static_cast<int>(length) : kMaxRecordLength;
  s_.recordPosition = 0;
  if (s_.format->readRefusal != 0) {
    fail(s_, s_.format->readRefusal);
    return;
  }
  s_.begun = true;
  if (s_.format->plan.items > 0) s_.planNext = 0;
}

template <TextNumber T>
TextRead& TextRead::get(T& value) {
  if (s_.planNext >= 0 && planRead(s_, value)) return *this;
  readNumber(s_, value);
  return *this;
}
template TextRead& TextRead::get(std::int16_t&);
template TextRead& TextRead::get(std::int32_t&);
template TextRead& TextRead::get(float&);

TextRead& TextRead::get(std::span<char> text) {
  if (s_.planNext >= 0 && planReadText(s_, text.data(), static_cast<int>(text.size()))) return *this;
  const FormatOp* op = textDescriptor(s_);
  if (op == nullptr) return *this;
  readText(s_, *op, text.data(), static_cast<int>(text.size()));
  if (active(s_)) consume(s_);
  return *this;
}

namespace {

// The unit keeps where the READ left its record; after a failure a text
// file stays where the failing field left it.
void handBackRecord(TextStatement& s) {
  Connection* conn = s.st.conn;
  if (conn == nullptr) return;
  conn->recordPosition = s.recordPosition;
  if (s.st.outcome == Outcome::Error && !s.onConsole && conn->kind == UnitKind::TextIn) conn->resume = true;
}

}  // namespace

StatementResult TextRead::end() {
  if (s_.planNext >= 0 && planEndsQuietly(s_)) {
    if (s_.st.conn != nullptr) s_.st.conn->recordPosition = s_.recordPosition;
    return s_.st.result();
  }
  if (s_.planNext >= 0) leavePlan(s_);
  if (s_.begun) {
    if (active(s_)) walk(s_, false, nullptr);
    handBackRecord(s_);
  }
  return s_.st.result();
}

// ============================================================================
// Text files
// ============================================================================

void openTextRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where) {
  connectFile(rt, unit, fileName, UnitKind::TextIn, where);
}

void openTextWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where) {
  connectFile(rt, unit, fileName, UnitKind::TextOut, where);
}
