#include "formats/textbytes.h"

#include <algorithm>
#include <cstring>

#include "common/host.h"
#include "formats/datafiles.h"

TextFileBytes::TextFileBytes(std::string_view name, std::size_t expected) : rt_(memoryRuntime()) {
  bytes_.resize(expected);
  // A header or a declined line at a time: the sink never grows past it.
  statements_.reserve(kHostBufferSize);
  unit_ = &connectMemoryOutput(*rt_, kMemoryUnit, UnitKind::TextOut, name, statements_);
}

void TextFileBytes::makeRoom(std::size_t n) {
  hostFlush(unit_->writer);
  moveStatementBytes(n);
}

void TextFileBytes::moveStatementBytes(std::size_t n) {
  std::size_t need = length_ + statements_.size() + n;
  if (bytes_.size() < need) bytes_.resize(std::max(need, 2 * bytes_.size()));
  std::copy(statements_.begin(), statements_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += statements_.size();
  statements_.clear();
}

Bytes TextFileBytes::finish(int* lostFields) {
  if (lostFields != nullptr) *lostFields = overflowFieldCount(*rt_, kMemoryUnit);
  closeUnit(*rt_, kMemoryUnit);  // its bytes are in the sink now
  moveStatementBytes(0);
  bytes_.resize(length_);
  return std::move(bytes_);
}
