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

inline constexpr unsigned char kRecordHeader = 0x4B;
inline constexpr unsigned char kRecordEndMark = 0x82;
inline constexpr unsigned char kBlockContinues = 0x81;  // a full block; the record goes on
inline constexpr int kBlockSize = 128;                  // largest block; its length byte is 0x80
