// A single-precision value for a client that holds doubles.
#pragma once

#include <charconv>
#include <cmath>

// The double nearest the shortest decimal that reads back to the same
// float: 632.4 for the float nearest 632.4, where widening it gives
// 632.400024414062. Rounded to single precision again it is the same float,
// so a value handed out this way and written back keeps its bits.
inline double shortestDecimal(float value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  auto [end, err] = std::to_chars(text, text + sizeof text, value);
  double shortest = value;
  if (err == std::errc()) std::from_chars(text, end, shortest);
  return shortest;
}
