// The framing of a record file, the one place that spells it: a header byte,
// then each record cut into blocks of at most 128 data bytes framed by length
// bytes, and an end mark after the last one.
//
//   file   := 0x4B record* 0x82
//   record := (0x81 <128 bytes> 0x81)* L <L bytes> L     with L = 0x00..0x80
//
// A record is the raw little-endian bytes of the items one statement passed,
// in order; it carries no types.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr unsigned char kRecordHeader = 0x4B;
inline constexpr unsigned char kRecordEndMark = 0x82;
inline constexpr unsigned char kBlockContinues = 0x81;  // a full block; the record goes on
inline constexpr int kBlockSize = 128;                  // largest block; its length byte is 0x80

// ---- Records of a known length, laid out in memory ----------------------------
//
// A writer that knows a record's length before its first byte knows every
// length byte too, so it can put the data straight between them in runs:
// the bytes are those the record statements write for the same items.

// The bytes a record of n data bytes takes, its length bytes included.
constexpr std::size_t framedRecordLength(std::size_t n) {
  return n + 2 * (n == 0 ? 1 : (n + kBlockSize - 1) / kBlockSize);
}

// A number's little-endian bytes, as a record stores it.
template <typename T>
requires std::is_arithmetic_v<T> &&
    (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8) inline void storeLittleEndian(unsigned char* at, T value) {
  using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    auto bits = std::bit_cast<Bits>(value);
    for (std::size_t i = 0; i < sizeof bits; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// One record being laid out: exactly the announced number of data bytes must
// follow, then endFramedRecord.
struct FramedRecord {
  unsigned char* at = nullptr;  // where the next data byte goes
  std::size_t blockLeft = 0;    // data bytes the current block still takes
  std::size_t left = 0;         // data bytes of the record after the current block
  unsigned char lengthByte = 0;
};

// A block's opening length byte: 0x81 when more data follow it, else its length.
inline void openFramedBlock(FramedRecord& r) {
  std::size_t k = r.left > static_cast<std::size_t>(kBlockSize) ? kBlockSize : r.left;
  r.lengthByte = r.left > static_cast<std::size_t>(kBlockSize) ? kBlockContinues : static_cast<unsigned char>(k);
  *r.at++ = r.lengthByte;
  r.blockLeft = k;
  r.left -= k;
}

inline FramedRecord beginFramedRecord(unsigned char* at, std::size_t length) {
  FramedRecord r;
  r.at = at;
  r.left = length;
  openFramedBlock(r);
  return r;
}

// A part of a block; a whole one as one copy of fixed size, which the
// compiler makes a few wide moves.
inline void copyIntoBlock(unsigned char* at, const unsigned char* in, std::size_t n) {
  if (n == static_cast<std::size_t>(kBlockSize)) {
    std::memcpy(at, in, kBlockSize);
  } else {
    std::memcpy(at, in, n);
  }
}

// The bytes that reach past the current block, block by block.
inline void putFramedBytesAcross(FramedRecord& r, const unsigned char* in, std::size_t n) {
  while (n > r.blockLeft) {
    if (r.left == 0) {  // more than the record announced: never past its end
      n = r.blockLeft;
      break;
    }
    copyIntoBlock(r.at, in, r.blockLeft);
    r.at += r.blockLeft;
    in += r.blockLeft;
    n -= r.blockLeft;
    *r.at++ = r.lengthByte;
    openFramedBlock(r);
  }
  copyIntoBlock(r.at, in, n);
  r.at += n;
  r.blockLeft -= n;
}

// Data bytes in order; a block is closed when the next byte arrives, as the
// statements close it. Bytes that fit the block are one copy of a size the
// caller usually fixes.
inline void putFramedBytes(FramedRecord& r, const void* data, std::size_t n) {
  if (n <= r.blockLeft) {
    std::memcpy(r.at, data, n);
    r.at += n;
    r.blockLeft -= n;
    return;
  }
  putFramedBytesAcross(r, static_cast<const unsigned char*>(data), n);
}

// Closes the last block; the first byte after the record.
inline unsigned char* endFramedRecord(FramedRecord& r) {
  *r.at++ = r.lengthByte;
  return r.at;
}

// ---- The framing of a whole file, as it stands -----------------------------

// How a file's records end: at the end mark as the last byte, at the end
// mark with bytes after it, or not at an end mark (the file is cut, or a
// length byte is damaged).
enum class FramingEnd : std::uint8_t { EndMark, BytesAfterEndMark, NoEndMark };

struct RecordFraming {
  static constexpr std::size_t kLengthsKept = 8;
  std::size_t records = 0;                 // framed whole, before the end mark
  std::size_t lengths[kLengthsKept] = {};  // data bytes of the first records
  FramingEnd end = FramingEnd::NoEndMark;
  std::size_t after = 0;  // bytes after the end mark
};

// The records of a file's bytes, its header byte first (none when that is
// not the header byte).
inline RecordFraming scanRecordFraming(const unsigned char* bytes, std::size_t n) {
  RecordFraming framing;
  if (n == 0 || bytes[0] != kRecordHeader) return framing;
  std::size_t at = 1;
  std::size_t record = 0;
  while (at < n) {
    unsigned char length = bytes[at];
    if (length == kRecordEndMark) {
      framing.after = n - at - 1;
      framing.end = framing.after == 0 ? FramingEnd::EndMark : FramingEnd::BytesAfterEndMark;
      return framing;
    }
    if (length > kBlockSize && length != kBlockContinues) return framing;
    std::size_t data = length == kBlockContinues ? static_cast<std::size_t>(kBlockSize) : length;
    if (at + data + 1 >= n || bytes[at + data + 1] != length) return framing;
    record += data;
    if (length != kBlockContinues) {
      if (framing.records < RecordFraming::kLengthsKept) framing.lengths[framing.records] = record;
      ++framing.records;
      record = 0;
    }
    at += data + 2;
  }
  return framing;
}

// ---- Records of a known length, read where they lie -------------------------
//
// The other way: a reader that knows how many data bytes its statement takes
// from a record can take them straight from the bytes when the record holds
// exactly that many, framed as a writer of that many frames them; a record
// framed any other way is the statements' to read.

// A number from its little-endian bytes.
template <typename T>
requires std::is_arithmetic_v<T> &&(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8) inline T
    loadLittleEndian(const unsigned char* at) {
  using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
  Bits bits = 0;
  for (std::size_t i = sizeof bits; i-- > 0;) bits = static_cast<Bits>((bits << 8) | at[i]);
  return std::bit_cast<T>(bits);
}

// The first byte after the record at `at` when it holds exactly n data bytes
// with the length bytes a writer of n bytes puts, all before end; else
// nullptr.
inline const unsigned char* laidOutRecordEnd(const unsigned char* at, const unsigned char* end, std::size_t n) {
  std::size_t left = n;
  do {
    const bool more = left > static_cast<std::size_t>(kBlockSize);
    const std::size_t k = more ? kBlockSize : left;
    const unsigned char lengthByte = more ? kBlockContinues : static_cast<unsigned char>(k);
    if (static_cast<std::size_t>(end - at) < k + 2 || at[0] != lengthByte || at[k + 1] != lengthByte) return nullptr;
    at += k + 2;
    left -= k;
  } while (left > 0);
  return at;
}

// The n data bytes of a record at `at` that laidOutRecordEnd accepted for n.
inline void copyLaidOutRecord(const unsigned char* at, std::size_t n, void* into) {
  auto* out = static_cast<unsigned char*>(into);
  for (; n > static_cast<std::size_t>(kBlockSize); n -= kBlockSize, at += kBlockSize + 2, out += kBlockSize) {
    std::memcpy(out, at + 1, kBlockSize);
  }
  std::memcpy(out, at + 1, n);
}
