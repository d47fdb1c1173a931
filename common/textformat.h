// The format notation of the formatted transfers: a parenthesised list of
// edit descriptors such as "(2I10,1X,F10.0,1X,A8)", parsed into a list of
// FormatOp that a transfer statement then walks.
//
//   Iw  Fw.d  Aw  A  nX  'text'  r(...)  and a final "\"
//
// Blanks outside quoted text are ignored, a comma may be left out where the
// next descriptor cannot be read as part of the one before, and groups nest
// seven levels deep. The parser is constexpr, so the formats the programs fix
// are parsed once, when they are compiled (FormatText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/errors.h"

inline constexpr int kMaxFormatOps = 96;
inline constexpr int kMaxFormatLiteral = 256;
inline constexpr int kMaxGroupLevels = 8;  // the outer parentheses and 7 inside
inline constexpr int kMaxFormatNumber = 32767;

enum class FormatOpKind : std::uint8_t {
  Integer,     // Iw
  Real,        // Fw.d
  Text,        // Aw, or A (width 0: the item's declared length)
  Skip,        // nX
  Literal,     // 'text'
  GroupOpen,   // r(
  GroupClose,  // )
  KeepOpen,    // the final "\"
  End,         // the parenthesis that closes the format
};

struct FormatOp {
  FormatOpKind kind = FormatOpKind::End;
  std::uint16_t repeat = 1;    // data descriptors and groups
  std::uint16_t width = 0;     // I, F, A, X (count)
  std::uint16_t decimals = 0;  // F
  std::uint16_t link = 0;      // group: index of the matching parenthesis; literal: offset
  std::uint16_t length = 0;    // literal: number of characters
};

// The straight-line form of a format's first record: where each data item's
// field stands and what the cursor holds once it is served, worked out by
// walking the format once when it is parsed. A statement serves its items
// from here while they stay on that record and the fields are plain; it
// takes up the walk where the plan leaves off (see common/textfields.cc).
inline constexpr int kMaxPlanItems = 16;
inline constexpr int kMaxPlanColumns = 128;
inline constexpr int kMaxPlanDepth = 2;

struct PlanItem {
  FormatOpKind kind = FormatOpKind::End;  // Integer, Real or Text (with its width)
  std::uint16_t width = 0;
  std::uint16_t decimals = 0;
  std::uint16_t gapStart = 0;  // the end of the item before: skips and literals fill the gap
  std::uint16_t column = 0;    // the field's first column
  // The cursor once the item is served.
  std::uint16_t pc = 0;
  std::uint16_t dataLeft = 0;
  std::uint8_t depth = 0;
  std::uint16_t groupOpen[kMaxPlanDepth] = {};
  std::uint16_t groupLeft[kMaxPlanDepth] = {};
};

struct FormatPlan {
  int items = 0;  // 0: no plan, every item goes through the walk
  PlanItem item[kMaxPlanItems];
  // The record as a WRITE begins it: blanks, with the literals in place.
  char layout[kMaxPlanColumns] = {};
  // quietEnd[k]: after item k the walk that ends the statement meets the
  // end of the format at once (nothing to skip, write or keep open).
  bool quietEnd[kMaxPlanItems] = {};
};

struct Format {
  FormatOp ops[kMaxFormatOps];
  int count = 0;
  int reversion = 0;     // where the cursor goes back when items outlast the format
  bool hasData = false;  // at least one I, F or A
  bool hasLiteral = false;
  // Why a statement cannot take the format, in each direction (0: it can):
  // 1225 for a READ of quoted text, 1220 for a string that did not parse.
  ErrorNumber readRefusal = 0;
  ErrorNumber writeRefusal = 0;
  char literals[kMaxFormatLiteral] = {};
  int literalLength = 0;
  FormatPlan plan;
};

namespace formatparse {

struct FormatParser {
  std::string_view text;
  std::size_t at = 0;
  Format* format = nullptr;

  constexpr bool atEnd() const { return at >= text.size(); }

  // Blanks outside quoted text are ignored everywhere.
  constexpr void skipBlanks() {
    while (at < text.size() && text[at] == ' ') ++at;
  }

  constexpr char peek() {
    skipBlanks();
    return atEnd() ? '\0' : text[at];
  }

  static constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // An unsigned decimal number, blanks ignored. -1 when there is none, -2
  // when it is larger than any count or width the notation allows.
  constexpr int number() {
    if (!isDigit(peek())) return -1;
    long value = 0;
    while (isDigit(peek())) {
      value = value * 10 + (text[at] - '0');
      if (value > kMaxFormatNumber) value = kMaxFormatNumber + 1;
      ++at;
    }
    return value > kMaxFormatNumber ? -2 : static_cast<int>(value);
  }

  constexpr FormatOp* add(FormatOpKind kind) {
    if (format->count >= kMaxFormatOps) return nullptr;
    FormatOp& op = format->ops[format->count++];
    op = FormatOp{};
    op.kind = kind;
    return &op;
  }

  // Quoted text; a doubled quote stands for one quote. Blanks inside count.
  constexpr bool literal() {
    ++at;  // the opening quote
    int start = format->literalLength;
    for (;;) {
      if (atEnd()) return false;
      char c = text[at++];
      if (c == '\'') {
        if (at < text.size() && text[at] == '\'') {
          ++at;
        } else {
          break;
        }
      }
      if (format->literalLength >= kMaxFormatLiteral) return false;
      format->literals[format->literalLength++] = c;
    }
    int length = format->literalLength - start;
    if (length == 0) return false;  // empty text would let a group loop without moving
    FormatOp* op = add(FormatOpKind::Literal);
    if (op == nullptr) return false;
    op->link = static_cast<std::uint16_t>(start);
    op->length = static_cast<std::uint16_t>(length);
    format->hasLiteral = true;
    return true;
  }

  // A data descriptor or X after an optional count; *isData tells which.
  constexpr bool descriptor(int count, bool* isData) {
    *isData = false;
    char c = text[at++];
    FormatOp* op = nullptr;
    switch (c) {
      case 'I':
      case 'i': {
        int width = number();
        if (width < 1) return false;
        op = add(FormatOpKind::Integer);
        if (op == nullptr) return false;
        op->width = static_cast<std::uint16_t>(width);
        break;
      }
      case 'F':
      case 'f': {
        int width = number();
        if (width < 1 || peek() != '.') return false;
        ++at;
        int decimals = number();
        if (decimals < 0 || decimals > width) return false;
        op = add(FormatOpKind::Real);
        if (op == nullptr) return false;
        op->width = static_cast<std::uint16_t>(width);
        op->decimals = static_cast<std::uint16_t>(decimals);
        break;
      }
      case 'A':
      case 'a': {
        int width = number();
        if (width == 0 || width == -2) return false;
        op = add(FormatOpKind::Text);
        if (op == nullptr) return false;
        op->width = static_cast<std::uint16_t>(width < 0 ? 0 : width);
        break;
      }
      case 'X':
      case 'x':
        op = add(FormatOpKind::Skip);
        if (op == nullptr) return false;
        op->width = static_cast<std::uint16_t>(count < 0 ? 1 : count);
        return true;  // the count of X is its width, not a repeat
      default:
        return false;
    }
    op->repeat = static_cast<std::uint16_t>(count < 0 ? 1 : count);
    *isData = true;
    return true;
  }

  constexpr bool parse() {
    skipBlanks();
    if (atEnd() || text[at] != '(') return false;
    ++at;
    int openAt[kMaxGroupLevels] = {};
    bool groupData[kMaxGroupLevels] = {};
    int depth = 0;  // groups open inside the outer parentheses
    int lastDataGroup = -1;
    enum { AfterOpen, AfterItem, AfterComma, AfterKeepOpen } state = AfterOpen;
    for (;;) {
      char c = peek();
      if (c == '\0') return false;
      if (c == ')') {
        ++at;
        if (state == AfterComma) return false;
        if (depth == 0) {
          if (add(FormatOpKind::End) == nullptr) return false;
          format->reversion = lastDataGroup >= 0 ? lastDataGroup : 0;
          return true;
        }
        if (state == AfterOpen || state == AfterKeepOpen) return false;
        FormatOp* close = add(FormatOpKind::GroupClose);
        if (close == nullptr) return false;
        int open = openAt[depth - 1];
        close->link = static_cast<std::uint16_t>(open);
        format->ops[open].link = static_cast<std::uint16_t>(format->count - 1);
        bool hadData = groupData[depth - 1];
        --depth;
        if (depth == 0 && hadData) lastDataGroup = open;
        if (depth > 0 && hadData) groupData[depth - 1] = true;
        state = AfterItem;
        continue;
      }
      if (c == ',') {
        if (state != AfterItem) return false;
        ++at;
        state = AfterComma;
        continue;
      }
      if (state == AfterKeepOpen) return false;  // "\" stands only at the very end
      if (c == '\\') {
        if (depth != 0) return false;
        ++at;
        if (add(FormatOpKind::KeepOpen) == nullptr) return false;
        state = AfterKeepOpen;
        continue;
      }
      if (c == '\'') {
        if (!literal()) return false;
        state = AfterItem;
        continue;
      }
      int count = number();
      if (count == 0 || count == -2) return false;
      c = peek();
      if (c == '(') {
        ++at;
        if (depth + 1 >= kMaxGroupLevels) return false;
        FormatOp* open = add(FormatOpKind::GroupOpen);
        if (open == nullptr) return false;
        open->repeat = static_cast<std::uint16_t>(count < 0 ? 1 : count);
        openAt[depth] = format->count - 1;
        groupData[depth] = false;
        ++depth;
        state = AfterOpen;
        continue;
      }
      if (c == '\0') return false;
      bool isData = false;
      if (!descriptor(count, &isData)) return false;
      if (isData) {
        format->hasData = true;
        if (depth > 0) groupData[depth - 1] = true;
      }
      state = AfterItem;
    }
  }
};

}  // namespace formatparse

// Walks the format as a statement's items would, up to the end of its first
// record, and keeps each data item's place (FormatPlan). The plan stops
// before the first item that the walk would serve on a new record, a
// variable-width A, a field past kMaxPlanColumns or groups nested deeper than
// kMaxPlanDepth.
constexpr void planFormat(Format& format) {
  FormatPlan& plan = format.plan;
  for (char& c : plan.layout) c = ' ';
  int pc = 0;
  int depth = 0;
  int groupOpen[kMaxGroupLevels] = {};
  int groupLeft[kMaxGroupLevels] = {};
  int dataLeft = 0;
  int column = 0;
  for (int k = 0; k < kMaxPlanItems; ++k) {
    int gapStart = column;
    const FormatOp* data = dataLeft > 0 ? &format.ops[pc] : nullptr;
    while (data == nullptr) {
      const FormatOp& op = format.ops[pc];
      switch (op.kind) {
        case FormatOpKind::Integer:
        case FormatOpKind::Real:
        case FormatOpKind::Text:
          dataLeft = op.repeat;
          data = &op;
          break;
        case FormatOpKind::Skip:
        case FormatOpKind::Literal: {
          int n = op.kind == FormatOpKind::Skip ? op.width : op.length;
          if (column + n > kMaxPlanColumns) return;
          for (int j = 0; j < n; ++j) {
            plan.layout[column + j] = op.kind == FormatOpKind::Skip ? ' ' : format.literals[op.link + j];
          }
          column += n;
          ++pc;
          break;
        }
        case FormatOpKind::GroupOpen:
          if (depth >= kMaxPlanDepth) return;
          groupOpen[depth] = pc;
          groupLeft[depth] = op.repeat;
          ++depth;
          ++pc;
          break;
        case FormatOpKind::GroupClose:
          if (--groupLeft[depth - 1] > 0) {
            pc = groupOpen[depth - 1] + 1;
          } else {
            --depth;
            ++pc;
          }
          break;
        case FormatOpKind::KeepOpen:
          ++pc;
          break;
        case FormatOpKind::End:
          return;  // the next item starts a new record
      }
    }
    if (data->width == 0 || column + data->width > kMaxPlanColumns) return;
    PlanItem& item = plan.item[k];
    item.kind = data->kind;
    item.width = data->width;
    item.decimals = data->decimals;
    item.gapStart = static_cast<std::uint16_t>(gapStart);
    item.column = static_cast<std::uint16_t>(column);
    column += data->width;
    if (--dataLeft == 0) ++pc;
    item.pc = static_cast<std::uint16_t>(pc);
    item.dataLeft = static_cast<std::uint16_t>(dataLeft);
    item.depth = static_cast<std::uint8_t>(depth);
    for (int d = 0; d < depth; ++d) {
      item.groupOpen[d] = static_cast<std::uint16_t>(groupOpen[d]);
      item.groupLeft[d] = static_cast<std::uint16_t>(groupLeft[d]);
    }
    plan.quietEnd[k] = dataLeft == 0 && format.ops[pc].kind == FormatOpKind::End;
    plan.items = k + 1;
  }
}

// Parses a format string. Returns 0 or kErrFormatSyntax. Characters after the
// parenthesis that closes the first one are never looked at.
constexpr ErrorNumber parseFormat(std::string_view text, Format& format) {
  format.count = 0;
  format.reversion = 0;
  format.hasData = false;
  format.hasLiteral = false;
  format.literalLength = 0;
  formatparse::FormatParser parser{text, 0, &format};
  ErrorNumber result = parser.parse() ? 0 : kErrFormatSyntax;
  format.readRefusal = result != 0 ? result : format.hasLiteral ? kErrQuoteInRead : 0;
  format.writeRefusal = result;
  format.plan = FormatPlan{};
  if (result == 0) planFormat(format);
  return result;
}

// A statement keeps a pointer to its format, which must outlive it: clang
// refuses a format that would not (a literal given to a statement kept in a
// variable), and the sanitizer build catches the same at run time.
#if defined(__clang__)
#define ASC_OUTLIVES_STATEMENT [[clang::lifetimebound]]
#else
#define ASC_OUTLIVES_STATEMENT
#endif

class FormatText;
constexpr FormatText runtimeFormat(std::string_view text);
constexpr FormatText interpretedFormat(std::string_view text);

// The format of a transfer statement. A format written in the program is a
// string literal that this type parses when the program is compiled: a
// malformed one does not compile. A format known only at run time (tests and
// fuzzers) goes through runtimeFormat, which says so at the call.
class FormatText {
 public:
  template <std::size_t N>
  consteval FormatText(const char (&text)[N]) : format_(parsed(std::string_view(text, N - 1))) {}

  // The parsed format; for a run-time string that did not parse, one that
  // every statement refuses (error 1220).
  constexpr const Format& format() const { return format_; }

 private:
  constexpr FormatText() = default;
  static consteval Format parsed(std::string_view text) {
    Format format;
    if (parseFormat(text, format) != 0) throw "malformed format string";
    return format;
  }
  friend constexpr FormatText runtimeFormat(std::string_view text);
  friend constexpr FormatText interpretedFormat(std::string_view text);

  Format format_;
};

// A format string given at run time, parsed now. A statement given a
// malformed one fails with error 1220.
constexpr FormatText runtimeFormat(std::string_view text) {
  FormatText result;
  Format parsed;
  parseFormat(text, parsed);
  result.format_ = parsed;
  return result;
}

// The same format without its plan: every item goes through the walk and the
// general field conversions. The reference the differential fuzzer holds the
// planned path to; nothing else uses it.
constexpr FormatText interpretedFormat(std::string_view text) {
  FormatText result = runtimeFormat(text);
  result.format_.plan.items = 0;
  return result;
}
