// A whole text file written into its bytes in memory, with no unit: the
// usual data lines put straight at the end of the file by the line writers
// (room, put), every other line (the header, a line they decline) written
// there by the statement itself (write<F>), and the closing bytes added by
// finish. The file is byte for byte what the statements write on a unit.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bytes.h"
#include "common/runtime.h"
#include "common/textfields.h"
#include "common/units.h"

class TextFileBytes {
 public:
  // expected: the bytes of the usual file (more are found if it needs them).
  explicit TextFileBytes(std::size_t expected) { bytes_.resize(expected); }
  // True while a line may be put straight: no line was left open.
  bool linesMayBePut() const { return !lineOpen_; }
  // Room for n bytes at the end of the file; put(n) keeps the first n.
  char* room(std::size_t n) {
    if (bytes_.size() - length_ < n) grow(n);
    return reinterpret_cast<char*>(bytes_.data() + length_);
  }
  void put(std::size_t n) { length_ += n; }
  // The items through the statement of F, as writeRecord writes them.
  template <const FormatText& F, typename... Items>
  void write(const Items&... items) {
    for (;;) {
      std::size_t left = bytes_.size() - length_;
      LineWritten line = writeLineRecord<F>(reinterpret_cast<char*>(bytes_.data() + length_), left, items...);
      if (!line.roomShort) {
        length_ += line.bytes;
        lostFields_ += line.lostFields;
        lineOpen_ = line.lineOpen;
        return;
      }
      // Rare (a long header in a small file): once more with more room.
      grow(left + kMaxRecordLength + kLineEndLength);
    }
  }
  // The whole file with its closing bytes; lostFields: as overflowFieldCount.
  Bytes finish(int* lostFields);

 private:
  void grow(std::size_t n);
  Bytes bytes_;
  std::size_t length_ = 0;
  int lostFields_ = 0;
  bool lineOpen_ = false;
};

// A unit open on a text file, offered to the same writers: room where a
// WRITE would put the next line without a flush (nullptr: the statement's
// to write), the statements on the unit.
class UnitTextOut {
 public:
  UnitTextOut(Runtime& rt, std::int16_t unit) : rt_(rt), unit_(unit), conn_(findUnit(rt, unit)) {}
  char* room(std::size_t n) { return conn_ != nullptr ? lineRoom(*conn_, static_cast<int>(n)) : nullptr; }
  void put(std::size_t n) { putLine(*conn_, static_cast<int>(n)); }
  template <const FormatText& F, typename... Items>
  void write(const Items&... items) {
    writeRecord<F>(rt_, unit_, items...);
  }

 private:
  Runtime& rt_;
  std::int16_t unit_;
  Connection* conn_;
};
