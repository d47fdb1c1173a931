// Differential fuzzing of the straight-line field conversions against the
// reference ones (tests/support/fastfieldcheck.h): any difference aborts.
//
// Input: one selector byte, then
//   selector % 2 == 0: a field text (the bytes, at most 24 of them), read as
//                      an integer and as a real with selector / 2 % 8
//                      decimals;
//   selector % 2 == 1: values from the bytes, six at a time: a 32-bit
//                      integer written at widths 1 to 12, and the same bits
//                      as a real written in Fw.d, w and d from the next two
//                      bytes (w 1 to 24, d 0 to 13).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tests/support/fastfieldcheck.h"

namespace {

void abortOn(const fastfieldcheck::Check& check) {
  if (check.faults.empty()) return;
  for (const auto& fault : check.faults) std::fprintf(stderr, "%s\n", fault.c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  fastfieldcheck::Check check;
  if (selector % 2 == 0) {
    if (size > static_cast<std::size_t>(fastfieldcheck::kWidest)) return 0;
    std::string_view field(reinterpret_cast<const char*>(data), size);
    fastfieldcheck::checkIntegerReaders(field, check);
    fastfieldcheck::checkRealReaders(field, selector / 2 % 8, check);
  } else {
    for (; size >= 6; data += 6, size -= 6) {
      std::int32_t value = 0;
      std::memcpy(&value, data, sizeof value);
      fastfieldcheck::checkIntegerWriters(value, check);
      float real = 0;
      std::memcpy(&real, data, sizeof real);
      fastfieldcheck::checkRealWriter(real, 1 + data[4] % fastfieldcheck::kWidest, data[5] % 14, check);
    }
  }
  abortOn(check);
  return 0;
}
