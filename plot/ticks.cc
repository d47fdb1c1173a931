#include "plot/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

RoundTicks roundTicks(double lo, double hi, int most) {
  RoundTicks ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return ticks;
  if (lo == hi) {
    ticks.values.push_back(lo);
    return ticks;
  }
  most = std::max(most, 2);
  // Candidates from the power of ten below span / most upwards; the first
  // that gives no more than `most` values wins. With two or more allowed,
  // every candidate that does gives at least one.
  double span = hi - lo;
  double decade = std::pow(10.0, std::floor(std::log10(span / most)));
  int exponent = static_cast<int>(std::floor(std::log10(span / most)));
  for (int round = 0;; ++round) {
    for (int multiple : {1, 2, 5}) {
      double step = decade * multiple;
      // A hair of slack, so that a bound that is itself a multiple counts.
      double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
      if (last - first + 1 > most) continue;
      ticks.step = step;
      ticks.decimals = std::max(0, -exponent);
      for (double k = first; k <= last; ++k) ticks.values.push_back(k * step);
      return ticks;
    }
    decade *= 10;
    ++exponent;
    if (round > 4) return ticks;  // cannot happen for finite ranges; no endless loop
  }
}

std::string tickText(const RoundTicks& ticks, double value) {
  char buffer[64];
  if (ticks.step == 0) {
    std::snprintf(buffer, sizeof buffer, "%.7g", value);
  } else {
    double shown = std::abs(value) < ticks.step / 2 ? 0.0 : value;  // no "-0"
    // Very large or very fine values in exponent form, short enough to
    // stand beside a colour bar.
    if (std::abs(shown) >= 1e9 || ticks.decimals > 6) {
      std::snprintf(buffer, sizeof buffer, "%.6g", shown);
    } else {
      std::snprintf(buffer, sizeof buffer, "%.*f", ticks.decimals, shown);
    }
  }
  return buffer;
}

int angleTickInterval(int span, int most) {
  static constexpr int kIntervals[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                       600, 900, 1800, 3600, 7200, 18000, 36000, 72000, 180000};
  for (int interval : kIntervals) {
    if (span / interval <= most) return interval;
  }
  return 360000;
}
