#include "common/recordfile.h"

#include <cstring>

#include "common/filenames.h"

namespace {

// A record statement may only name a record file open in its direction.
ErrorNumber checkRecordUnit(const Connection* conn, bool reading) {
  if (conn == nullptr) return ErrUnitNotOpen;
  if (conn->kind != UnitKind::RecordIn && conn->kind != UnitKind::RecordOut) return ErrRecordOnText;
  if (conn->endMet) return ErrAfterEnd;
  if (reading != (conn->kind == UnitKind::RecordIn)) return ErrWrongDirection;
  return 0;
}

}  // namespace

void openRecordWrite(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where) {
  Connection& conn = connectFile(rt, unit, fileName, UnitKind::RecordOut, where);
  if (!hostWriteBytes(conn.writer, &kRecordHeader, 1)) stopWithFailure(rt, ErrWriteFailed, conn.name, where);
}

void openRecordRead(Runtime& rt, std::int16_t unit, std::string_view fileName, Where where) {
  Connection& conn = connectFile(rt, unit, fileName, UnitKind::RecordIn, where);
  int header = hostReadByte(conn.reader);
  if (header != kRecordHeader) {
    char name[sizeof conn.name];
    std::memcpy(name, conn.name, sizeof name);
    closeUnit(rt, unit, where);
    stopWithFailure(rt, header == kHostError ? ErrReadFailed : ErrBadHeader, name, where);
  }
}

void rewindUnit(Runtime& rt, std::int16_t unit, Where where) {
  Connection* conn = findUnit(rt, unit);
  if (conn == nullptr || conn->kind != UnitKind::RecordIn) return;
  if (!hostSeekReader(conn->reader, 1)) stopWithFailure(rt, ErrReadFailed, conn->name, where);
  conn->endMet = false;
  conn->blockLeft = 0;
  conn->blockLength = 0;
  conn->blockContinues = false;
}

// ---- writing ----

RecordWrite::RecordWrite(Runtime& rt, std::int16_t unit, Handles handles, Where where)
    : rt_(&rt), handles_(handles), where_(where) {
  conn_ = findUnit(rt, unit);
  ErrorNumber bad = checkRecordUnit(conn_, false);
  if (bad != 0) {
    fail(bad);
    conn_ = nullptr;
    return;
  }
  conn_->blockLength = 0;
}

void RecordWrite::fail(ErrorNumber number) {
  if (outcome_ != Outcome::Done) return;
  if ((handles_ & HandleError) != 0) {
    outcome_ = Outcome::Error;
    error_ = number;
    return;
  }
  stopWithFailure(*rt_, number, conn_ != nullptr ? conn_->name : nullptr, where_);
}

// Appends bytes to the record; a full block is written once another byte
// arrives, so a record of exactly 128 bytes stays one block.
void RecordWrite::bytes(const void* data, std::size_t n) {
  if (conn_ == nullptr || outcome_ != Outcome::Done) return;
  const auto* in = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    if (conn_->blockLength == kBlockSize) {
      bool ok = hostWriteBytes(conn_->writer, &kBlockContinues, 1) &&
                hostWriteBytes(conn_->writer, conn_->block, kBlockSize) &&
                hostWriteBytes(conn_->writer, &kBlockContinues, 1);
      conn_->blockLength = 0;
      if (!ok) {
        fail(ErrWriteFailed);
        return;
      }
    }
    conn_->block[conn_->blockLength++] = in[i];
  }
}

RecordWrite& RecordWrite::put(std::int16_t value) {
  unsigned char b[2] = {static_cast<unsigned char>(value & 0xFF),
                        static_cast<unsigned char>((value >> 8) & 0xFF)};
  bytes(b, sizeof b);
  return *this;
}

RecordWrite& RecordWrite::put(std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  bytes(b, sizeof b);
  return *this;
}

RecordWrite& RecordWrite::put(float value) {
  std::uint32_t u;
  std::memcpy(&u, &value, sizeof u);
  return put(static_cast<std::int32_t>(u));
}

RecordWrite& RecordWrite::put(double value) {
  std::uint64_t u;
  std::memcpy(&u, &value, sizeof u);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  bytes(b, sizeof b);
  return *this;
}

RecordWrite& RecordWrite::put(std::string_view text) {
  bytes(text.data(), text.size());
  return *this;
}

RecordWrite& RecordWrite::put(std::span<const std::int16_t> values) {
  for (std::int16_t v : values) put(v);
  return *this;
}

RecordWrite& RecordWrite::put(std::span<const std::int32_t> values) {
  for (std::int32_t v : values) put(v);
  return *this;
}

RecordWrite& RecordWrite::put(std::span<const float> values) {
  for (float v : values) put(v);
  return *this;
}

StatementResult RecordWrite::end() {
  if (conn_ != nullptr && outcome_ == Outcome::Done) {
    auto k = static_cast<unsigned char>(conn_->blockLength);
    bool ok = hostWriteBytes(conn_->writer, &k, 1) &&
              hostWriteBytes(conn_->writer, conn_->block, static_cast<std::size_t>(conn_->blockLength)) &&
              hostWriteBytes(conn_->writer, &k, 1);
    if (!ok) fail(ErrWriteFailed);
  }
  if (conn_ != nullptr) conn_->blockLength = 0;
  return StatementResult{outcome_, error_};
}

// ---- reading ----

RecordRead::RecordRead(Runtime& rt, std::int16_t unit, Handles handles, Where where)
    : rt_(&rt), handles_(handles), where_(where) {
  conn_ = findUnit(rt, unit);
  ErrorNumber bad = checkRecordUnit(conn_, true);
  if (bad != 0) {
    Connection* named = conn_;
    conn_ = nullptr;
    if ((handles_ & HandleError) == 0) {
      stopWithFailure(rt, bad, named != nullptr ? named->name : nullptr, where_);
    }
    outcome_ = Outcome::Error;
    error_ = bad;
    return;
  }
  conn_->blockLeft = 0;
  conn_->blockContinues = false;
  int got = nextBlock(true);
  if (got == 0) reachEnd();
}

void RecordRead::fail(ErrorNumber number) {
  if (outcome_ != Outcome::Done) return;
  if ((handles_ & HandleError) != 0) {
    outcome_ = Outcome::Error;
    error_ = number;
    return;
  }
  stopWithFailure(*rt_, number, conn_ != nullptr ? conn_->name : nullptr, where_);
}

void RecordRead::reachEnd() {
  if (outcome_ != Outcome::Done) return;
  conn_->endMet = true;
  if ((handles_ & HandleEnd) != 0) {
    outcome_ = Outcome::End;
    return;
  }
  fail(ErrEndOfFile);
}

// Reads one block whole (its length byte, data and closing byte) into the
// block buffer. 1: a block; 0: end of file (end mark where a record starts,
// physical end, or a block cut short); -1: a failure already reported.
int RecordRead::nextBlock(bool first) {
  HostReader& in = conn_->reader;
  int length = hostReadByte(in);
  if (length == kHostError) {
    fail(ErrReadFailed);
    return -1;
  }
  if (length == kHostEnd) return 0;
  if (length == kRecordEndMark && first) return 0;
  if (length > kBlockContinues) {  // 0x83-0xFF, or an end mark inside a record
    fail(ErrBadLengthByte);
    return -1;
  }
  int k = length == kBlockContinues ? kBlockSize : length;
  std::size_t got = 0;
  bool whole = hostReadBytes(in, conn_->block, static_cast<std::size_t>(k), &got);
  int closing = whole ? hostReadByte(in) : kHostEnd;
  if (in.failed) {
    fail(ErrReadFailed);
    return -1;
  }
  if (!whole || closing == kHostEnd) return 0;
  conn_->blockLength = k;
  conn_->blockLeft = k;
  conn_->blockContinues = length == kBlockContinues;
  return 1;
}

// Takes the next n bytes of the record, following its blocks. The item is
// only stored when all of its bytes arrived.
bool RecordRead::bytes(void* into, std::size_t n) {
  if (conn_ == nullptr || outcome_ != Outcome::Done) return false;
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (done < n) {
    if (conn_->blockLeft == 0) {
      if (!conn_->blockContinues) {
        fail(ErrRecordShort);
        return false;
      }
      int got = nextBlock(false);
      if (got == 0) reachEnd();
      if (got != 1) return false;
    }
    std::size_t take = static_cast<std::size_t>(conn_->blockLeft);
    if (take > n - done) take = n - done;
    std::memcpy(out + done, conn_->block + (conn_->blockLength - conn_->blockLeft), take);
    conn_->blockLeft -= static_cast<int>(take);
    done += take;
  }
  return true;
}

RecordRead& RecordRead::get(std::int16_t& value) {
  unsigned char b[2];
  if (bytes(b, sizeof b)) value = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
  return *this;
}

RecordRead& RecordRead::get(std::int32_t& value) {
  unsigned char b[4];
  if (bytes(b, sizeof b)) {
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | b[i];
    value = static_cast<std::int32_t>(u);
  }
  return *this;
}

RecordRead& RecordRead::get(float& value) {
  std::int32_t bits = 0;
  Outcome before = outcome_;
  get(bits);
  if (before == Outcome::Done && outcome_ == Outcome::Done) std::memcpy(&value, &bits, sizeof value);
  return *this;
}

RecordRead& RecordRead::get(double& value) {
  unsigned char b[8];
  if (bytes(b, sizeof b)) {
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    std::memcpy(&value, &u, sizeof value);
  }
  return *this;
}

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

RecordRead& RecordRead::get(std::span<std::int16_t> values) {
  for (std::int16_t& v : values) get(v);
  return *this;
}

RecordRead& RecordRead::get(std::span<std::int32_t> values) {
  for (std::int32_t& v : values) get(v);
  return *this;
}

RecordRead& RecordRead::get(std::span<float> values) {
  for (float& v : values) get(v);
  return *this;
}

StatementResult RecordRead::end() {
  // The rest of the record is skipped so that the next statement starts at
  // the next record.
  while (conn_ != nullptr && outcome_ == Outcome::Done && conn_->blockContinues) {
    int got = nextBlock(false);
    if (got == 0) reachEnd();
    if (got != 1) break;
  }
  return StatementResult{outcome_, error_};
}
