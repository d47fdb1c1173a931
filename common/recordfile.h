// Record statements on record files (framing in common/recordframing.h): one
// write statement makes one record, one read statement takes one.
#pragma once

#include <array>
#include <bit>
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
// Opens an existing record file and checks its header byte (error 1263);
// opened: the file that name was found to open (see connectFile).
void openRecordRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where = Where(),
                    HostReader* opened = nullptr);
// Positions a record file being read at its first record again.
void rewindUnit(Runtime& rt, std::int16_t unit, Where where = Where());

// Room for n bytes of whole records laid out in memory (see
// recordframing.h), taken in the output buffer of a record file open for
// writing: they go out with the rest of the file, as the statements' bytes
// would. Empty when the unit is no such file, its writer has failed or its
// buffer lacks the room; the caller then writes with the statements, which
// report any failure.
std::span<unsigned char> takeRecordRoom(Runtime& rt, std::int16_t unit, std::size_t n);

// The numeric items of a record, each stored as its little-endian bytes.
template <typename T>
concept RecordNumber =
    std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> || std::same_as<T, float> || std::same_as<T, double>;

namespace recordbits {
template <typename T>
using Bits =
    std::conditional_t<sizeof(T) == 2, std::uint16_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
}  // namespace recordbits

// One write statement: one record.
class RecordWrite {
 public:
  RecordWrite(Runtime& rt, std::int16_t unit, Handles handles = HandleNothing, Where where = Where());

  // A number that fits the current block is stored here (inline: the usual
  // item); any other goes through putSpilling.
  template <RecordNumber T>
  RecordWrite& put(T value) {
    Connection* conn = s_.conn;
    if (conn != nullptr && s_.active() && conn->blockLength + static_cast<int>(sizeof(T)) <= kBlockSize) {
      auto bits = std::bit_cast<recordbits::Bits<T>>(value);
      unsigned char* at = conn->block + conn->blockLength;
      for (std::size_t i = 0; i < sizeof bits; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
      conn->blockLength += static_cast<int>(sizeof bits);
      return *this;
    }
    return putSpilling(value);
  }
  RecordWrite& put(TextItem text);
  // Bytes as a record stores them: numbers already in their little-endian
  // form (for a writer that lays out many at once).
  RecordWrite& putBytes(std::span<const unsigned char> stored);
  // Numbers in a row, one item each.
  template <typename T>
  RecordWrite& put(std::span<const T> values) {
    for (T v : values) put(v);
    return *this;
  }
  StatementResult end();

 private:
  template <RecordNumber T>
  RecordWrite& putSpilling(T value);
  void bytes(const void* data, std::size_t n);
  Statement s_;
};

// A record file's bytes in memory after its header byte, read by the read
// statements as a unit open on them reads them: the same records, values,
// end and failures (each statement handles its failure and the end).
struct RecordBytes {
  explicit RecordBytes(std::span<const unsigned char> bytes) : data(bytes.data()), size(bytes.size()) {}
  const unsigned char* data;
  std::size_t size;
  std::size_t at = 0;   // the next byte a statement reads
  bool endMet = false;  // a statement met the end of the records
};

// Where a read statement takes its record: a unit (the statement's handles
// and place as on any statement) or a record file's bytes in memory.
struct RecordSource {
  RecordSource(Runtime& runtime, std::int16_t unitNumber, Handles handled = HandleNothing, Where place = Where())
      : rt(&runtime), unit(unitNumber), handles(handled), where(place) {}
  RecordSource(RecordBytes& inMemory) : bytes(&inMemory), handles(HandleErrorAndEnd) {}  // NOLINT: either is a source
  Runtime* rt = nullptr;
  RecordBytes* bytes = nullptr;
  std::int16_t unit = 0;
  Handles handles;
  Where where;
};

// One read statement: one record, from its first byte. The rest of a record
// longer than the items is skipped at end(). The block being read is the
// statement's: in the unit's buffer, or where it lies in memory.
class RecordRead {
 public:
  RecordRead(Runtime& rt, std::int16_t unit, Handles handles = HandleNothing, Where where = Where())
      : RecordRead(RecordSource(rt, unit, handles, where)) {}
  explicit RecordRead(const RecordSource& source);

  // A number wholly in the current block is taken here (inline: the usual
  // item); any other goes through getAcross.
  template <RecordNumber T>
  RecordRead& get(T& value) {
    if (s_.active() && blockLeft_ >= static_cast<int>(sizeof(T))) {
      recordbits::Bits<T> bits = 0;
      for (std::size_t i = sizeof bits; i-- > 0;) bits = static_cast<recordbits::Bits<T>>((bits << 8) | at_[i]);
      value = std::bit_cast<T>(bits);
      at_ += sizeof bits;
      blockLeft_ -= static_cast<int>(sizeof bits);
      return *this;
    }
    return getAcross(value);
  }
  RecordRead& get(std::span<char> text);
  // Numbers in a row, one item each.
  template <typename T>
  RecordRead& get(std::span<T> values) {
    for (T& v : values) get(v);
    return *this;
  }
  StatementResult end();

 private:
  template <RecordNumber T>
  RecordRead& getAcross(T& value);
  bool bytes(void* into, std::size_t n);
  bool nextBlock();
  Statement s_;
  RecordBytes* in_ = nullptr;          // the bytes read, or nullptr for a unit (s_.conn)
  const unsigned char* at_ = nullptr;  // the next data byte of the current block
  int blockLeft_ = 0;                  // data bytes left in the current block
  bool blockContinues_ = false;        // the record goes on after the current block
};
