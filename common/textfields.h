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
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/errors.h"
#include "common/fastfields.h"
#include "common/fields.h"
#include "common/lanes.h"
#include "common/runtime.h"
#include "common/statement.h"
#include "common/textformat.h"
#include "common/textlines.h"

// ---- Statements -------------------------------------------------------------

// State shared by both directions of a formatted statement.
struct TextStatement {
  Statement st;            // st.conn: the unit's connection (the console's for unit 0)
  bool onConsole = false;  // unit 0, or a file unit on the console device
  bool reading = false;
  bool begun = false;  // unit and format were accepted
  bool blanksAreZeros = true;
  bool continuesLine = false;  // a WRITE on a record left open by "\"
  int outLength = 0;           // characters of the WRITE record so far
  // The record a WRITE builds (the unit's, or the statement's own in
  // memory) and where its asterisk fields are counted.
  char* writeRecord = nullptr;
  int* lostFields = nullptr;
  // A WRITE into memory: its records go to out (capacity bytes, written of
  // them so far) as the unit would write them; outShort: out lacked room.
  char* out = nullptr;
  std::size_t outCapacity = 0;
  std::size_t written = 0;
  int lostInMemory = 0;
  bool lineOpen = false;  // the last record in memory was left open by "\"
  bool outShort = false;
  // Format and its cursor.
  const Format* format = nullptr;
  int pc = 0;
  int depth = 0;
  int groupOpen[kMaxGroupLevels];  // set when the group opens
  int groupLeft[kMaxGroupLevels];
  int dataLeft = 0;
  int planNext = -1;  // the next item served from the format's plan; -1: the walk serves them
  // The record a READ takes its fields from (the unit's, or one in memory)
  // and the position in it; a unit's position is handed back at the end.
  const char* record = nullptr;
  int recordLength = 0;
  int recordPosition = 0;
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
  // The same statement into memory: the records go to out, each with its
  // line end (none after one left open by "\"), as a WRITE writes them to a
  // text file; a failure is handled, and a lack of room is one (roomShort).
  TextWrite(char* out ASC_OUTLIVES_STATEMENT, std::size_t capacity, const FormatText& format ASC_OUTLIVES_STATEMENT);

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
  char* planRecord() { return s_.planNext == 0 ? s_.writeRecord : nullptr; }
  // The first n items of the plan were written into planRecord, lost of
  // them as asterisks.
  void servedByPlan(int n, int lost) {
    s_.planNext = n;
    *s_.lostFields += lost;
  }

  // Into memory, after end(): the bytes written, the fields lost to
  // asterisks (as overflowFieldCount counts them), whether the last record
  // was left open, whether out lacked room.
  std::size_t bytesWritten() const { return s_.written; }
  int lostFields() const { return s_.lostInMemory; }
  bool lineOpen() const { return s_.lineOpen; }
  bool roomShort() const { return s_.outShort; }

 private:
  TextStatement s_;
  char memoryRecord_[kMaxRecordLength];  // the record built in memory
};

class TextRead {
 public:
  TextRead(Runtime& rt, std::int16_t unit, const FormatText& format ASC_OUTLIVES_STATEMENT,
           Handles handles = HandleNothing, Where where = Where());
  // The same statement over one line in memory (length characters, its line
  // end left out), read as a READ reads that line from a text file: its
  // first kMaxRecordLength characters, a failure or the end handled (a
  // format that would go on to another line meets the end of the file).
  TextRead(const char* line ASC_OUTLIVES_STATEMENT, std::size_t length,
           const FormatText& format ASC_OUTLIVES_STATEMENT);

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

  // For readRecord: the record the statement reads (*length characters),
  // when it is on its plan with no item served; nullptr otherwise.
  const char* planRecord(int* length) const {
    if (s_.planNext != 0) return nullptr;
    *length = s_.recordLength;
    return s_.record;
  }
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
constexpr FormatOpKind kKind = std::same_as<T, float>                                           ? FormatOpKind::Real
                               : std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> ? FormatOpKind::Integer
                                                                                                : FormatOpKind::Text;

// True when the plan of F serves items of these types, in this order.
template <const FormatText& F, typename... Items, std::size_t... K>
constexpr bool servesAll(std::index_sequence<K...>) {
  const FormatPlan& plan = F.format().plan;
  return sizeof...(Items) <= static_cast<std::size_t>(plan.items) &&
         ((plan.item[K].kind == kKind<std::remove_cvref_t<Items>>)&&...);
}
template <const FormatText& F, typename... Items>
constexpr bool kServesAll = servesAll<F, Items...>(std::index_sequence_for<Items...>{});

template <const FormatText& F, std::size_t K>
[[gnu::always_inline]] inline bool take(const char* record, std::int32_t& value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  if constexpr (I.width <= 10) {
    return plainIntegerFixed<I.width>(record + I.column, &value);
  } else {
    return plainIntegerField(record + I.column, I.width, &value);
  }
}
template <const FormatText& F, std::size_t K>
[[gnu::always_inline]] inline bool take(const char* record, std::int16_t& value) {
  std::int32_t v = 0;
  if (!take<F, K>(record, v) || v < -32768 || v > 32767) return false;
  value = static_cast<std::int16_t>(v);
  return true;
}
template <const FormatText& F, std::size_t K>
[[gnu::always_inline]] inline bool take(const char* record, float& value) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  return plainRealFixed<I.width>(record + I.column, I.decimals, &value);
}
// A text field of kWidth characters into N: the rightmost N, or all kWidth
// and blanks after them.
template <int kWidth, std::size_t N>
inline void placeText(const char* field, std::array<char, N>& text) {
  constexpr int kN = static_cast<int>(N);
  if constexpr (kWidth >= kN) {
    std::memcpy(text.data(), field + (kWidth - kN), N);
  } else {
    std::memcpy(text.data(), field, static_cast<std::size_t>(kWidth));
    std::memset(text.data() + kWidth, ' ', static_cast<std::size_t>(kN - kWidth));
  }
}
template <const FormatText& F, std::size_t K, std::size_t N>
bool take(const char* record, std::array<char, N>& text) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  placeText<I.width>(record + I.column, text);
  return true;
}
// The last item, a text field, of a line of `length` characters that may
// end inside it: blanks past the end, as the statement reads them.
template <const FormatText& F, std::size_t K, std::size_t N>
bool takeTail(const char* record, int length, std::array<char, N>& text) {
  constexpr const PlanItem& I = F.format().plan.item[K];
  constexpr int kWidth = I.width;
  char field[kWidth];
  int inside = length - I.column < kWidth ? length - I.column : kWidth;
  std::memset(field, ' ', kWidth);
  std::memcpy(field, record + I.column, static_cast<std::size_t>(inside));
  placeText<kWidth>(field, text);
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

// The shortest line the whole-line path takes: one that ends inside or
// before a last text item gives it blanks past its end (and the fields
// before it lie wholly inside); otherwise every field must be there.
template <const FormatText& F, typename... Items>
constexpr int kShortestLine = [] {
  constexpr std::size_t kCount = sizeof...(Items);
  using Last = std::remove_cvref_t<std::tuple_element_t<kCount - 1, std::tuple<Items...>>>;
  int end = kLastColumn<F, kCount>;
  if constexpr (kKind<Last> == FormatOpKind::Text) {
    const PlanItem& last = F.format().plan.item[kCount - 1];
    int before = kLastColumn<F, kCount - 1>;
    if (last.column + last.width == end && before <= last.column) end = last.column;
  }
  return end;
}();

// True when the plan of F serves all the items, the format ends quietly
// after them and a statement in either direction takes F: a whole line of
// these items can go without the statement.
template <const FormatText& F, typename... Items>
constexpr bool kWholeLine = [] {
  if constexpr (sizeof...(Items) == 0 || !kServesAll<F, Items...>) {
    return false;
  } else {
    const Format& f = F.format();
    return f.readRefusal == 0 && f.writeRefusal == 0 && f.plan.quietEnd[sizeof...(Items) - 1] &&
           kLastColumn<F, sizeof...(Items)> <= kMaxRecordLength;
  }
}();

// A text file read at the start of a line, as a READ would begin it.
inline bool readsLineStart(const Connection& conn) {
  return conn.kind == UnitKind::TextIn && !conn.endMet && !conn.resume && !conn.lines.skipLineFeed &&
         !conn.lines.dataEnded;
}
// A text file written with no line left open and no write failed.
inline bool writesLineStart(const Connection& conn) {
  return conn.kind == UnitKind::TextOut && !conn.endMet && !conn.recordOpen && !conn.writer.failed;
}

// The length of the line at p (of the left bytes buffered) when it is
// printable up to a CR LF wholly buffered; -1 otherwise (a control
// character such as a tab, LF or 0x1A, or a line not wholly buffered: the
// statement's own way). Eight bytes at a time: the lowest byte below 0x20
// of a word is the first one flagged.
template <int kEnd>
inline int plainLineLength(const unsigned char* p, int left) {
  if constexpr (std::endian::native != std::endian::little) {
    return -1;
  } else {
    // The usual line ends right after its last field: only the bytes before
    // it are looked at, all words together.
    if (kEnd + kLineEndLength <= left && p[kEnd] == '\r' && p[kEnd + 1] == '\n') {
      std::uint64_t low = 0;
      int at = 0;
      for (; at + 8 <= kEnd; at += 8) {
        low |= lanes::bytesBelowBlank(lanes::loadWord(p + at));
      }
      for (; at < kEnd; ++at) {
        if (p[at] < 0x20) return -1;
      }
      return low == 0 ? kEnd : -1;
    }
    for (int at = 0; at + 8 <= left; at += 8) {
      std::uint64_t low = lanes::bytesBelowBlank(lanes::loadWord(p + at));
      if (low != 0) {
        int k = at + std::countr_zero(low) / 8;
        return p[k] == '\r' && k + 1 < left && p[k + 1] == '\n' ? k : -1;
      }
    }
    return -1;
  }
}

}  // namespace planned

// The usual data line of a text file, taken straight from the unit's input
// buffer by the plan of F with no statement begun: at the start of a line,
// the line wholly buffered, printable up to its CR LF, no longer than a
// record and no shorter than kShortestLine, every field taken by the plan.
// False, with nothing taken from the unit, for anything else (a tab, a bare
// LF, 0x1A, a line across the end of the buffer, a field the plan declines),
// which the statement then reads from the same place. The readers of whole
// files call it line after line on the connection they found once.
template <const FormatText& F, typename... Items>
requires planned::kWholeLine<F, Items...>
[[gnu::always_inline]] inline bool takePlannedLine(Connection& conn, Items&... items) {
  if (!planned::readsLineStart(conn)) return false;
  HostReader& in = conn.reader;
  const unsigned char* start = in.data + in.position;
  constexpr std::size_t kCount = sizeof...(Items);
  constexpr int kEnd = planned::kLastColumn<F, kCount>;
  constexpr int kShortest = planned::kShortestLine<F, Items...>;
  int n = planned::plainLineLength<kEnd>(start, in.length - in.position);
  if (n < kShortest || n > kMaxRecordLength) return false;
  const char* line = reinterpret_cast<const char*>(start);
  bool taken = [&]<std::size_t... K>(std::index_sequence<K...>) {
    if constexpr (kShortest < kEnd) {
      // Every item but the last at its column; the last up to the line's end.
      auto& last = std::get<kCount - 1>(std::tie(items...));
      return ((K + 1 == kCount || planned::take<F, K>(line, items)) && ...) &&
             planned::takeTail<F, kCount - 1>(line, n, last);
    } else {
      return (planned::take<F, K>(line, items) && ...);
    }
  }
  (std::index_sequence_for<Items...>{});
  if (!taken) return false;
  in.position += n + kLineEndLength;
  conn.recordLength = n;
  conn.recordPosition = kEnd;
  conn.recordCut = false;
  return true;
}

// For a writer compiled for one line layout: where a WRITE would put the
// next line of a text file, when the output buffer has at least room more
// bytes; nullptr where only the statement may write. Then the line of
// `length` bytes (its line end with it) that was put there.
inline char* lineRoom(Connection& conn, int room) {
  if (!planned::writesLineStart(conn)) return nullptr;
  // A buffer that lacks the room but has it once empty is written out first,
  // as the statements write it out when it fills: so a memory unit's small
  // buffer takes a long run of lines too.
  HostWriter& out = conn.writer;
  if (out.capacity - out.length < room && (room > out.capacity || !hostFlush(out))) return nullptr;
  return reinterpret_cast<char*>(out.data + out.length);
}
inline void putLine(Connection& conn, int length) { conn.writer.length += length; }

namespace planned {

// The items of a READ just begun: those the plan of F serves straight from
// the record, then the rest through the statement's own items.
template <const FormatText& F, typename... Items>
StatementResult readItems(TextRead& read, Items&... items) {
  int served = 0;
  if constexpr (kServesAll<F, Items...>) {
    int length = 0;
    const char* record = read.planRecord(&length);
    if (record != nullptr && length >= kLastColumn<F, sizeof...(Items)>) {
      [&]<std::size_t... K>(std::index_sequence<K...>) {
        (void)((take<F, K>(record, items) && (++served, true)) && ...);
      }
      (std::index_sequence_for<Items...>{});
      read.servedByPlan(served);
    }
  }
  if (served < static_cast<int>(sizeof...(Items))) {
    int k = 0;
    ((k++ >= served ? (void)read.get(items) : (void)0), ...);
  }
  return read.end();
}

}  // namespace planned

// readRecord on the unit's connection, found by the caller (nullptr: the
// unit is not connected).
template <const FormatText& F, typename... Items>
StatementResult readRecordOn(Runtime& rt, std::int16_t unit, Connection* conn, Handles handles, Items&... items) {
  if constexpr (planned::kWholeLine<F, Items...>) {
    if (conn != nullptr && takePlannedLine<F>(*conn, items...)) return StatementResult{};
  }
  TextRead read(rt, unit, F, handles);
  return planned::readItems<F>(read, items...);
}

template <const FormatText& F, typename... Items>
StatementResult readRecord(Runtime& rt, std::int16_t unit, Handles handles, Items&... items) {
  return readRecordOn<F>(rt, unit, planned::kWholeLine<F, Items...> ? findUnit(rt, unit) : nullptr, handles, items...);
}

// The same items from one line in memory (its line end left out), as
// readRecord reads them from a text file holding that line; a failure or
// the end is handled.
template <const FormatText& F, typename... Items>
StatementResult readLineRecord(const char* line, std::size_t length, Items&... items) {
  TextRead read(line, length, F);
  return planned::readItems<F>(read, items...);
}

// ---- The lines of a text file for a reader compiled for one layout --------
//
// A reader of a whole text file is written once over either of these: the
// bytes at the start of the next line offered to the code compiled for the
// layout (offer: *left bytes from there, or nullptr where that code may not
// read), the lines it took from them handed back (took: bytes with their
// line ends, the last `length` characters long, its fields `columns` wide in
// all), and any other line read by the statement (read<F>, a failure or the
// end handled).

// A unit open on a text file: its buffered bytes, the unit left after the
// lines taken as the statement leaves it.
class UnitTextLines {
 public:
  UnitTextLines(Runtime& rt, std::int16_t unit) : rt_(rt), unit_(unit), conn_(findUnit(rt, unit)) {}

  const unsigned char* offer(int* left) const {
    if (conn_ == nullptr || !planned::readsLineStart(*conn_)) return nullptr;
    *left = conn_->reader.length - conn_->reader.position;
    return conn_->reader.data + conn_->reader.position;
  }
  void took(int bytes, int length, int columns) {
    conn_->reader.position += bytes;
    conn_->recordLength = length;
    conn_->recordPosition = columns;
    conn_->recordCut = false;
  }
  template <const FormatText& F, typename... Items>
  StatementResult read(Items&... items) {
    return readRecordOn<F>(rt_, unit_, conn_, HandleErrorAndEnd, items...);
  }

 private:
  Runtime& rt_;
  std::int16_t unit_;
  Connection* conn_;
};

// A text file's bytes in memory, framed into lines as a unit frames them
// (textLineAt).
class ByteTextLines {
 public:
  explicit ByteTextLines(std::span<const unsigned char> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  const unsigned char* offer(int* left) const {
    std::size_t rest = size_ - at_;
    *left = rest < static_cast<std::size_t>(INT32_MAX) ? static_cast<int>(rest) : INT32_MAX;
    return data_ + at_;
  }
  void took(int bytes, int, int) { at_ += static_cast<std::size_t>(bytes); }
  template <const FormatText& F, typename... Items>
  StatementResult read(Items&... items) {
    TextLineSpan line;
    if (!textLineAt(data_, size_, at_, &line)) return StatementResult{Outcome::End, 0};
    at_ += line.length;
    return readLineRecord<F>(reinterpret_cast<const char*>(data_ + line.start), line.text, items...);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

namespace planned {

// A whole line of the items at `line` by the plan of F (kWholeLine), its
// line end after it; the fields lost to asterisks.
template <const FormatText& F, typename... Items>
[[gnu::always_inline]] inline int putWholeLine(char* line, const Items&... items) {
  constexpr int kEnd = kLastColumn<F, sizeof...(Items)>;
  std::memcpy(line, F.format().plan.layout, static_cast<std::size_t>(kEnd));
  int lost = [&]<std::size_t... K>(std::index_sequence<K...>) { return (0 + ... + put<F, K>(line, items)); }
  (std::index_sequence_for<Items...>{});
  std::memcpy(line + kEnd, kLineEnd, kLineEndLength);
  return lost;
}

// The items of a WRITE just begun: all of them by the plan of F when it
// serves them, otherwise through the statement's own items.
template <const FormatText& F, typename... Items>
StatementResult writeItems(TextWrite& write, const Items&... items) {
  if constexpr (kServesAll<F, Items...>) {
    char* record = write.planRecord();
    if (record != nullptr) {
      int lost = [&]<std::size_t... K>(std::index_sequence<K...>) { return (0 + ... + put<F, K>(record, items)); }
      (std::index_sequence_for<Items...>{});
      write.servedByPlan(static_cast<int>(sizeof...(Items)), lost);
      return write.end();
    }
  }
  (write.put(items), ...);
  return write.end();
}

}  // namespace planned

template <const FormatText& F, typename... Items>
StatementResult writeRecord(Runtime& rt, std::int16_t unit, const Items&... items) {
  if constexpr (planned::kWholeLine<F, Items...>) {
    // A line to a text file that fits the output buffer as it stands is
    // built there with its line end, with no statement begun: the bytes and
    // the points where the buffer is written are the statement's.
    Connection* conn = findUnit(rt, unit);
    constexpr int kEnd = planned::kLastColumn<F, sizeof...(Items)>;
    if (conn != nullptr && planned::writesLineStart(*conn) &&
        conn->writer.capacity - conn->writer.length >= kEnd + kLineEndLength) {
      HostWriter& out = conn->writer;
      conn->overflowFields += planned::putWholeLine<F>(reinterpret_cast<char*>(out.data + out.length), items...);
      out.length += kEnd + kLineEndLength;
      return StatementResult{};
    }
  }
  TextWrite write(rt, unit, F);
  return planned::writeItems<F>(write, items...);
}

// What writeLineRecord wrote.
struct LineWritten {
  StatementResult result;
  std::size_t bytes = 0;   // with the line ends
  int lostFields = 0;      // fields of asterisks
  bool lineOpen = false;   // the last record was left open by "\"
  bool roomShort = false;  // out lacked the room: nothing of use was written
};

// The same items into memory at out (capacity bytes), as writeRecord writes
// them to a text file at the start of a line: every record of the format
// with its line end, nothing before them; a failure is handled.
template <const FormatText& F, typename... Items>
LineWritten writeLineRecord(char* out, std::size_t capacity, const Items&... items) {
  if constexpr (planned::kWholeLine<F, Items...>) {
    constexpr std::size_t kBytes = static_cast<std::size_t>(planned::kLastColumn<F, sizeof...(Items)>) + kLineEndLength;
    if (capacity >= kBytes) {
      LineWritten line;
      line.lostFields = planned::putWholeLine<F>(out, items...);
      line.bytes = kBytes;
      return line;
    }
  }
  TextWrite write(out, capacity, F);
  LineWritten line;
  line.result = planned::writeItems<F>(write, items...);
  line.bytes = write.bytesWritten();
  line.lostFields = write.lostFields();
  line.lineOpen = write.lineOpen();
  line.roomShort = write.roomShort();
  return line;
}
