// A run-time state of its own for one whole-file transfer in the tests: no
// console, the bytes on unit kMemoryUnit. The statements on it are the
// reference the writers and readers of bytes in memory are held to.
#pragma once

#include <cstdint>
#include <memory>

#include "common/runtime.h"

inline constexpr std::int16_t kMemoryUnit = 1;

inline std::unique_ptr<Runtime> memoryRuntime() {
  // Default-initialised, not value-initialised, as the programs' own: the
  // buffers are written before they are read.
  std::unique_ptr<Runtime> rt(new Runtime);
  startRuntime(*rt, -1, -1);
  return rt;
}
