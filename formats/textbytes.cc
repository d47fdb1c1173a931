#include "formats/textbytes.h"

#include <algorithm>

#include "common/textlines.h"

void TextFileBytes::grow(std::size_t n) {
  std::size_t need = length_ + n;
  bytes_.resize(std::max(need, 2 * bytes_.size()));
}

Bytes TextFileBytes::finish(int* lostFields) {
  if (lostFields != nullptr) *lostFields = lostFields_;
  // As a unit closes a written text file: the end of a line left open, 0x1A.
  char* end = room(kLineEndLength + 1);
  std::size_t n = 0;
  if (lineOpen_) {
    std::copy(kLineEnd, kLineEnd + kLineEndLength, end);
    n = kLineEndLength;
  }
  end[n++] = static_cast<char>(kDataEnd);
  put(n);
  bytes_.resize(length_);
  return std::move(bytes_);
}
