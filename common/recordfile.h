// Record statements on record files (framing in common/recordframing.h): one
// write statement makes one record, one read statement takes one.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/recordframing.h"
#include "common/runtime.h"
#include "common/statement.h"

// Creates a record file (replacing one of that name when it is closed) and
// writes the header byte.
void openRecordWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
// Opens an existing record file and checks its header byte (error 1263).
void openRecordRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
// Positions a record file being read at its first record again.
void rewindUnit(Runtime& rt, std::int16_t unit, Where where = Where());

// The numeric items of a record, each stored as its little-endian bytes.
template <typename T>
concept RecordNumber = std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> || std::same_as<T, float> ||
                       std::same_as<T, double>;

// One write statement: one record.
class RecordWrite {
 public:
  RecordWrite(Runtime& rt, std::int16_t unit, Handles handles = HandleNothing, Where where = Where());

  template <RecordNumber T>
  RecordWrite& put(T value);
  RecordWrite& put(TextItem text);
  // Numbers in a row, one item each.
  template <typename T>
  RecordWrite& put(std::span<const T> values) {
    for (T v : values) put(v);
    return *this;
  }
  StatementResult end();

 private:
  void bytes(const void* data, std::size_t n);
  Statement s_;
};

// One read statement: one record, from its first byte. The rest of a record
// longer than the items is skipped at end().
class RecordRead {
 public:
  RecordRead(Runtime& rt, std::int16_t unit, Handles handles = HandleNothing, Where where = Where());

  template <RecordNumber T>
  RecordRead& get(T& value);
  RecordRead& get(std::span<char> text);
  // Numbers in a row, one item each.
  template <typename T>
  RecordRead& get(std::span<T> values) {
    for (T& v : values) get(v);
    return *this;
  }
  StatementResult end();

 private:
  bool bytes(void* into, std::size_t n);
  Statement s_;
};
