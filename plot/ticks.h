// Where the ticks of a scale go: round values, computed apart from any
// drawing so that they can be checked on their own.
#pragma once

#include <string>
#include <vector>

struct RoundTicks {
  double step = 0;             // 0: one value alone (an empty range)
  int decimals = 0;            // the digits after the point that show the step
  std::vector<double> values;  // ascending, within the range
};

// Values 1, 2 or 5 times a power of ten apart, as many as fit in [lo, hi]
// but at most `most` (at least 2): -12.25 to 712 gives 0, 200, 400, 600.
// lo == hi gives that value alone; a range that is not finite, or lo > hi,
// gives none.
RoundTicks roundTicks(double lo, double hi, int most);
// A tick's value as text with the ticks' decimals: "200", "0.05", "-1.5";
// from a thousand million up, or finer than a millionth, "2e+38", "5e-09".
std::string tickText(const RoundTicks& ticks, double value);

// The spacing in seconds of arc of the graduation along a sheet edge that
// spans `span` seconds: the smallest of 1, 2, 5, 10, 15, 30 seconds, 1, 2, 5,
// 10, 15, 30 minutes, 1, 2, 5, 10, 20, 50 degrees that gives at most `most`
// steps (100 degrees when none does).
int angleTickInterval(int span, int most);
