#include "common/recordfile.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace {

// The unsigned integer that holds an item's bits.
using recordbits::Bits;

// A record statement may only name a record file open in its direction.
ErrorNumber checkRecordUnit(const Connection* conn, bool reading) {
  if (conn == nullptr) return kErrUnitNotOpen;
  if (conn->kind != UnitKind::RecordIn && conn->kind != UnitKind::RecordOut) return kErrRecordOnText;
  if (conn->endMet) return kErrAfterEnd;
  if (reading != (conn->kind == UnitKind::RecordIn)) return kErrWrongDirection;
  return 0;
}

bool begin(Statement& s, Runtime& rt, std::int16_t unit, bool reading, Handles handles, Where where) {
  s.rt = &rt;
  s.handles = handles;
  s.where = where;
  s.conn = findUnit(rt, unit);
  ErrorNumber bad = checkRecordUnit(s.conn, reading);
  if (bad != 0) {
    failStatement(s, bad);
    s.conn = nullptr;
    return false;
  }
  return true;
}

// What reading one block found where a block should start.
enum class BlockRead : std::uint8_t {
  Block,          // a block, whole
  EndMark,        // the end mark
  PhysicalEnd,    // no more bytes
  Truncated,      // the file ends inside the block
  BadLengthByte,  // 0x83-0xFF, never written
  ReadError,      // the host could not read
};

// A block's data bytes, and whether the record goes on after them.
struct BlockSpan {
  const unsigned char* data = nullptr;
  int length = 0;
  bool continues = false;
};

// Reads one block whole (its length byte, data and closing byte) from a
// unit into its block buffer. The closing length byte is read but not
// compared with the opening one: it is there for reading a file backwards,
// and files whose two bytes differ have always loaded, so comparing them
// would turn such files away.
BlockRead readBlock(Connection& conn, BlockSpan& block) {
  HostReader& in = conn.reader;
  int length = hostReadByte(in);
  if (length == kHostError) return BlockRead::ReadError;
  if (length == kHostEnd) return BlockRead::PhysicalEnd;
  if (length == kRecordEndMark) return BlockRead::EndMark;
  if (length > kRecordEndMark) return BlockRead::BadLengthByte;
  int k = length == kBlockContinues ? kBlockSize : length;
  std::size_t got = 0;
  bool whole = hostReadBytes(in, conn.block, static_cast<std::size_t>(k), &got);
  int closing = whole ? hostReadByte(in) : kHostEnd;
  if (in.failed) return BlockRead::ReadError;
  if (!whole || closing == kHostEnd) return BlockRead::Truncated;
  block = {conn.block, k, length == kBlockContinues};
  return BlockRead::Block;
}

// The same block from bytes in memory, taken where it lies; every byte the
// unit reads is passed over here too.
BlockRead takeBlock(RecordBytes& in, BlockSpan& block) {
  if (in.at >= in.size) return BlockRead::PhysicalEnd;
  int length = in.data[in.at++];
  if (length == kRecordEndMark) return BlockRead::EndMark;
  if (length > kRecordEndMark) return BlockRead::BadLengthByte;
  int k = length == kBlockContinues ? kBlockSize : length;
  if (in.size - in.at < static_cast<std::size_t>(k) + 1) {
    in.at = in.size;
    return BlockRead::Truncated;
  }
  block = {in.data + in.at, k, length == kBlockContinues};
  in.at += static_cast<std::size_t>(k) + 1;
  return BlockRead::Block;
}

// Writes one block: its length byte, its data and the length byte again;
// straight into the output buffer when it has room.
bool emitBlock(HostWriter& out, unsigned char lengthByte, const unsigned char* data, std::size_t n) {
  if (!out.failed && static_cast<std::size_t>(out.capacity - out.length) >= n + 2) {
    unsigned char* at = out.data + out.length;
    at[0] = lengthByte;
    std::memcpy(at + 1, data, n);
    at[n + 1] = lengthByte;
    out.length += static_cast<int>(n + 2);
    return true;
  }
  return hostWriteBytes(out, &lengthByte, 1) && hostWriteBytes(out, data, n) && hostWriteBytes(out, &lengthByte, 1);
}

// Appends bytes that do not fit the block: each full block is written once
// another byte arrives. Kept out of line, so that the usual item stays cheap.
[[gnu::noinline]] void spillBytes(Statement& s, const unsigned char* in, std::size_t n) {
  Connection& conn = *s.conn;
  while (n > 0) {
    if (conn.blockLength == kBlockSize) {
      bool ok = emitBlock(conn.writer, kBlockContinues, conn.block, kBlockSize);
      conn.blockLength = 0;
      if (!ok) {
        failStatement(s, kErrWriteFailed);
        return;
      }
    }
    std::size_t room = static_cast<std::size_t>(kBlockSize - conn.blockLength);
    std::size_t take = n < room ? n : room;
    std::memcpy(conn.block + conn.blockLength, in, take);
    conn.blockLength += static_cast<int>(take);
    in += take;
    n -= take;
  }
}

}  // namespace

void openRecordWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where) {
  Connection& conn = connectFile(rt, unit, fileName, UnitKind::RecordOut, where);
  if (!hostWriteBytes(conn.writer, &kRecordHeader, 1)) stopWithFailure(rt, kErrWriteFailed, conn.name, where);
}

void openRecordRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where, HostReader* opened) {
  Connection& conn = connectFile(rt, unit, fileName, UnitKind::RecordIn, where, opened);
  int header = hostReadByte(conn.reader);
  if (header != kRecordHeader) {
    char name[sizeof conn.name];
    std::memcpy(name, conn.name, sizeof name);
    closeUnit(rt, unit, where);
    stopWithFailure(rt, header == kHostError ? kErrReadFailed : kErrBadHeader, name, where);
  }
}

void rewindUnit(Runtime& rt, std::int16_t unit, Where where) {
  Connection* conn = findUnit(rt, unit);
  if (conn == nullptr || conn->kind != UnitKind::RecordIn) return;
  if (!hostSeekReader(conn->reader, 1)) stopWithFailure(rt, kErrReadFailed, conn->name, where);
  conn->endMet = false;
  conn->blockLength = 0;
}

// ---- writing ----

std::span<unsigned char> takeRecordRoom(Runtime& rt, std::int16_t unit, std::size_t n) {
  Connection* conn = findUnit(rt, unit);
  if (checkRecordUnit(conn, false) != 0) return {};
  HostWriter& out = conn->writer;
  if (out.failed || static_cast<std::size_t>(out.capacity - out.length) < n) return {};
  std::span<unsigned char> room(out.data + out.length, n);
  out.length += static_cast<int>(n);
  return room;
}

RecordWrite::RecordWrite(Runtime& rt, std::int16_t unit, Handles handles, Where where) {
  if (begin(s_, rt, unit, false, handles, where)) s_.conn->blockLength = 0;
}

// Appends bytes to the record; a full block is written once another byte
// arrives, so a record of exactly 128 bytes stays one block.
inline void RecordWrite::bytes(const void* data, std::size_t n) {
  if (s_.conn == nullptr || s_.outcome != Outcome::Done) return;
  Connection& conn = *s_.conn;
  if (static_cast<std::size_t>(conn.blockLength) + n <= kBlockSize) {  // the usual item: it fits the block
    std::memcpy(conn.block + conn.blockLength, data, n);
    conn.blockLength += static_cast<int>(n);
    return;
  }
  spillBytes(s_, static_cast<const unsigned char*>(data), n);
}

template <RecordNumber T>
RecordWrite& RecordWrite::putSpilling(T value) {
  auto bits = std::bit_cast<Bits<T>>(value);
  unsigned char b[sizeof bits];
  for (std::size_t i = 0; i < sizeof bits; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
  bytes(b, sizeof b);
  return *this;
}
template RecordWrite& RecordWrite::putSpilling(std::int16_t);
template RecordWrite& RecordWrite::putSpilling(std::int32_t);
template RecordWrite& RecordWrite::putSpilling(float);
template RecordWrite& RecordWrite::putSpilling(double);

RecordWrite& RecordWrite::put(TextItem text) {
  bytes(text.text.data(), text.text.size());
  return *this;
}

RecordWrite& RecordWrite::putBytes(std::span<const unsigned char> stored) {
  bytes(stored.data(), stored.size());
  return *this;
}

StatementResult RecordWrite::end() {
  if (s_.conn != nullptr && s_.outcome == Outcome::Done) {
    auto k = static_cast<unsigned char>(s_.conn->blockLength);
    bool ok = emitBlock(s_.conn->writer, k, s_.conn->block, static_cast<std::size_t>(k));
    if (!ok) failStatement(s_, kErrWriteFailed);
  }
  if (s_.conn != nullptr) s_.conn->blockLength = 0;
  return s_.result();
}

// ---- reading ----

RecordRead::RecordRead(const RecordSource& source) : in_(source.bytes) {
  if (in_ != nullptr) {
    s_.handles = source.handles;
    if (in_->endMet) {
      failStatement(s_, kErrAfterEnd);
      return;
    }
  } else if (!begin(s_, *source.rt, source.unit, true, source.handles, source.where)) {
    return;
  }
  nextBlock();
}

// Reads the next block for the statement; false when the statement cannot
// go on. The end mark, wherever a block would start, ends the file like its
// physical end or a block cut short: the record in progress is incomplete.
bool RecordRead::nextBlock() {
  BlockSpan block;
  switch (in_ != nullptr ? takeBlock(*in_, block) : readBlock(*s_.conn, block)) {
    case BlockRead::Block:
      at_ = block.data;
      blockLeft_ = block.length;
      blockContinues_ = block.continues;
      return true;
    case BlockRead::EndMark:
    case BlockRead::PhysicalEnd:
    case BlockRead::Truncated:
      if (in_ != nullptr) in_->endMet = true;
      reachEndOfFile(s_, in_ == nullptr);
      return false;
    case BlockRead::BadLengthByte:
      failStatement(s_, kErrBadLengthByte);
      return false;
    case BlockRead::ReadError:
      failStatement(s_, kErrReadFailed);
      return false;
  }
  return false;
}

// Takes the next n bytes of the record, following its blocks. The item is
// only stored when all of its bytes arrived.
bool RecordRead::bytes(void* into, std::size_t n) {
  if (s_.outcome != Outcome::Done) return false;
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < n) {
    if (blockLeft_ == 0) {
      if (!blockContinues_) {
        failStatement(s_, kErrRecordShort);
        return false;
      }
      if (!nextBlock()) return false;
    }
    std::size_t take = static_cast<std::size_t>(blockLeft_);
    if (take > n - done) take = n - done;
    std::memcpy(out + done, at_, take);
    at_ += take;
    blockLeft_ -= static_cast<int>(take);
    done += take;
  }
  return true;
}

template <RecordNumber T>
RecordRead& RecordRead::getAcross(T& value) {
  unsigned char b[sizeof(T)];
  if (bytes(b, sizeof b)) {
    Bits<T> bits = 0;
    for (std::size_t i = sizeof b; i-- > 0;) bits = static_cast<Bits<T>>((bits << 8) | b[i]);
    value = std::bit_cast<T>(bits);
  }
  return *this;
}
template RecordRead& RecordRead::getAcross(std::int16_t&);
template RecordRead& RecordRead::getAcross(std::int32_t&);
template RecordRead& RecordRead::getAcross(float&);
template RecordRead& RecordRead::getAcross(double&);

RecordRead& RecordRead::get(std::span<char> text) {
  // Text items are short (at most 80 characters in the data files); a longer
  // one is taken in pieces, each stored once it has arrived.
  char piece[128];
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = text.size() - at < sizeof piece ? text.size() - at : sizeof piece;
    if (!bytes(piece, n)) break;
    std::memcpy(text.data() + at, piece, n);
    at += n;
  }
  return *this;
}

StatementResult RecordRead::end() {
  // The rest of the record is skipped so that the next statement starts at
  // the next record.
  while (s_.outcome == Outcome::Done && blockContinues_) {
    if (!nextBlock()) break;
  }
  return s_.result();
}
