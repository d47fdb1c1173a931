// The record file: a header byte, then each record cut into blocks of at most
// 128 data bytes framed by length bytes, and an end mark after the last one.
//
//   file   := 0x4B record* 0x82
//   record := (0x81 <128 bytes> 0x81)* L <L bytes> L     with L = 0x00..0x80
//
// A record is the raw little-endian bytes of the items one statement passed,
// in order; it carries no types. The framing constants live here and nowhere
// else; the writer and the reader below both use them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/runtime.h"
#include "common/textfields.h"

inline constexpr unsigned char kRecordHeader = 0x4B;
inline constexpr unsigned char kRecordEndMark = 0x82;
inline constexpr unsigned char kBlockContinues = 0x81;
inline constexpr int kBlockSize = 128;  // largest block; its length byte is 0x80

// Creates a record file (replacing one of that name when it is closed) and
// writes the header byte.
void openRecordWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
// Opens an existing record file and checks its header byte (error 1263).
void openRecordRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where());
// Positions a record file being read at its first record again.
void rewindUnit(Runtime& rt, std::int16_t unit, Where where = Where());

// State shared by both directions of a record statement.
struct RecordStatement {
  Runtime* rt = nullptr;
  Connection* conn = nullptr;  // nullptr once the statement cannot go on
  Handles handles = HandleNothing;
  Where where;
  Outcome outcome = Outcome::Done;
  ErrorNumber error = 0;
};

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
  RecordWrite& put(std::span<const std::int16_t> values);
  RecordWrite& put(std::span<const std::int32_t> values);
  RecordWrite& put(std::span<const float> values);
  StatementResult end();

 private:
  void bytes(const void* data, std::size_t n);
  RecordStatement s_;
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
  RecordRead& get(std::span<std::int16_t> values);
  RecordRead& get(std::span<std::int32_t> values);
  RecordRead& get(std::span<float> values);
  StatementResult end();

 private:
  bool bytes(void* into, std::size_t n);
  RecordStatement s_;
};
