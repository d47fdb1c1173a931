// Bytes looked at many at a time: eight in a little-endian word, sixteen in
// the lanes of a vector of the compiler's (SSE2 on x86-64). The word tricks
// are exact in every byte: no sum or borrow that matters crosses into the
// next byte, or only into one above a byte already flagged.
#pragma once

#include <cstdint>
#include <cstring>

namespace lanes {

// b in every byte of a word.
constexpr std::uint64_t kBytes(unsigned char b) { return 0x0101010101010101u * b; }

inline std::uint64_t loadWord(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Flags (0x80) the bytes of w below 0x20 (the subtraction borrows into the
// high bit while the byte's own is clear). A borrow can flag a byte above
// one flagged too, never one alone: the lowest flagged byte is exact, and
// the word has none exactly when it is 0.
inline std::uint64_t bytesBelowBlank(std::uint64_t w) { return (w - kBytes(0x20)) & ~w & kBytes(0x80); }

// Flags (0x80) every byte of w that equals b, and no other: exact in every
// byte, since no sum below carries out of its byte.
inline std::uint64_t bytesEqual(std::uint64_t w, unsigned char b) {
  std::uint64_t x = w ^ kBytes(b);
  return ~(((x & kBytes(0x7F)) + kBytes(0x7F)) | x | kBytes(0x7F));
}

// Sixteen bytes side by side; a comparison gives -1 in each lane that holds.
typedef std::uint8_t ByteLanes __attribute__((vector_size(16)));

inline ByteLanes byteLanesAt(const unsigned char* p) {
  ByteLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace lanes
