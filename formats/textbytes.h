// A whole text file written into its bytes in memory. The usual data lines
// are put straight at the end of the file by the line writers (room, put);
// everything else (the header, a line they decline, the closing byte) is
// written by the statements on unit kMemoryUnit of runtime(), and those
// bytes move in behind the lines put before them. The file is byte for byte
// what the statements alone write; the lines put straight are not copied
// through the memory unit's 4 KiB buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/bytes.h"
#include "common/runtime.h"
#include "common/textfields.h"
#include "common/units.h"

class TextFileBytes {
 public:
  // expected: the bytes of the usual file (more are found if it needs them).
  TextFileBytes(std::string_view name, std::size_t expected);
  Runtime& runtime() { return *rt_; }
  // True while a line may be put straight: the statements left no line open.
  bool linesMayBePut() const { return planned::writesLineStart(*unit_); }
  // Room for n bytes at the end of the file, the statements' bytes so far
  // moved in first; put(n) keeps the first n of them.
  char* room(std::size_t n) {
    if (unit_->writer.length != 0 || !statements_.empty() || bytes_.size() - length_ < n) makeRoom(n);
    return reinterpret_cast<char*>(bytes_.data() + length_);
  }
  void put(std::size_t n) { length_ += n; }
  // The whole file, the unit closed; lostFields: as overflowFieldCount.
  Bytes finish(int* lostFields);

 private:
  void makeRoom(std::size_t n);
  void moveStatementBytes(std::size_t room);
  Bytes bytes_;
  std::size_t length_ = 0;
  Bytes statements_;  // the memory unit's sink
  std::unique_ptr<Runtime> rt_;
  Connection* unit_ = nullptr;
};
