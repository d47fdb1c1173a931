// Record statements on record files (framing in common/recordframing.h): one
// write statement makes one record, one read statement takes one.
#pragma once

#include <array>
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

// One write statement: one record.
class RecordWrite {
 public:
  RecordWrite(Runtime& rt, std::int16_t unit, Handles handles = HandleNothing, Where where = Where());
  RecordWrite(const RecordWrite&) = delete;
  RecordWrite& operator=(const RecordWrite&) = delete;

  RecordWrite& put(std::int16_t value);
  RecordWrite& put(std::int32_t value);
  RecordWrite& put(float value);
  RecordWrite& put(double value);
  RecordWrite& put(std::string_view text);
  template <std::size_t N>
  RecordWrite& put(const std::array<char, N>& text) {
    return put(std::string_view(text.data(), N));
  }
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
  RecordRead(const RecordRead&) = delete;
  RecordRead& operator=(const RecordRead&) = delete;

  RecordRead& get(std::int16_t& value);
  RecordRead& get(std::int32_t& value);
  RecordRead& get(float& value);
  RecordRead& get(double& value);
  RecordRead& get(std::span<char> text);
  template <std::size_t N>
  RecordRead& get(std::array<char, N>& text) {
    return get(std::span<char>(text.data(), N));
  }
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
