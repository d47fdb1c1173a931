#include "geometry/angles.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t kUnitsPerDegree = 10000000;
constexpr std::int64_t kUnitsPerMinute = 100000;
constexpr std::int64_t kThousandthsPerMinute = 60000;
constexpr std::int64_t kMinutesPerDegree = 60;

// The three truncating parts of a packed value, without carries. Worked in
// 64 bits so that a rounded value just past the 32-bit range still splits.
struct WideParts {
  std::int64_t degrees = 0;
  std::int64_t minutes = 0;
  std::int64_t thousandths = 0;
};

WideParts splitWithoutCarry(std::int64_t angle) {
  WideParts parts;
  parts.degrees = angle / kUnitsPerDegree;
  parts.minutes = (angle - parts.degrees * kUnitsPerDegree) / kUnitsPerMinute;
  parts.thousandths = angle - parts.degrees * kUnitsPerDegree - parts.minutes * kUnitsPerMinute;
  return parts;
}

// One carry from thousandths into minutes, then one from minutes into degrees.
// Negative parts never carry. The magnitudes stay within 16 bits for any input
// up to a little past the 32-bit range (at most 215 degrees, 99 minutes).
SplitAngle splitWithCarry(std::int64_t angle) {
  WideParts parts = splitWithoutCarry(angle);
  if (parts.thousandths >= kThousandthsPerMinute) {
    parts.thousandths -= kThousandthsPerMinute;
    parts.minutes += 1;
  }
  if (parts.minutes >= kMinutesPerDegree) {
    parts.minutes -= kMinutesPerDegree;
    parts.degrees += 1;
  }
  SplitAngle split;
  split.degrees = static_cast<std::int16_t>(parts.degrees);
  split.minutes = static_cast<std::int16_t>(parts.minutes);
  split.thousandths = static_cast<std::int32_t>(parts.thousandths);
  return split;
}

}  // namespace

std::optional<PackedAngle> packAngle(std::int16_t degrees, std::int16_t minutes, std::int16_t seconds) {
  // seconds * 1000 is at most 32767000 in magnitude: always a 32-bit value.
  return packAngleThousandths(degrees, minutes, static_cast<std::int32_t>(seconds) * 1000);
}

DmsAngle roundToWholeSeconds(PackedAngle angle) {
  // Half a second added to the magnitude, so that a negative angle rounds
  // exactly as its mirror image does; 64 bits keep INT32_MIN and values near
  // INT32_MAX from overflowing.
  const bool negative = angle < 0;
  const std::int64_t magnitude = negative ? -static_cast<std::int64_t>(angle) : angle;
  const SplitAngle split = splitWithCarry(magnitude + 500);
  const std::int16_t sign = negative ? -1 : 1;
  DmsAngle rounded;
  rounded.degrees = static_cast<std::int16_t>(sign * split.degrees);
  rounded.minutes = static_cast<std::int16_t>(sign * split.minutes);
  rounded.seconds = static_cast<std::int16_t>(sign * (split.thousandths / 1000));
  return rounded;
}

double packedToDegrees(PackedAngle angle) {
  const WideParts parts = splitWithoutCarry(angle);
  const double d = static_cast<double>(parts.degrees);
  const double m = static_cast<double>(parts.minutes);
  const double s = static_cast<double>(parts.thousandths) / 1000.0;
  // This grouping is the evaluation order both programs share.
  return (m / 60.0 + s / 3600.0) + d;
}

float dmsToDegrees(DmsAngle angle) {
  // The divisors are single-precision constants (both exact), but the
  // quotients and the sum are kept in double and rounded to float once, at
  // the end. Rounding the quotients, or summing in float, moves the last bit
  // for many angles (104 01 02, for one), and with it the central meridian.
  constexpr float kMinuteDivisor = 60.0f;
  constexpr float kSecondDivisor = 3600.0f;
  const double sum = (static_cast<double>(angle.degrees) + angle.minutes / double{kMinuteDivisor}) +
                     angle.seconds / double{kSecondDivisor};
  return static_cast<float>(sum);
}

std::int64_t wholeSeconds(const DmsAngle& angle) {
  return angle.degrees * std::int64_t{3600} + angle.minutes * std::int64_t{60} + angle.seconds;
}

std::string angleText(std::int64_t seconds, AngleAxis axis, std::string_view degreeSign) {
  const bool latitude = axis == AngleAxis::Latitude;
  const char hemisphere = latitude ? (seconds < 0 ? 'S' : 'N') : (seconds < 0 ? 'E' : 'W');
  const long long s = seconds < 0 ? -static_cast<long long>(seconds) : static_cast<long long>(seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%lld%.*s%02lld'%02lld\"%c", s / 3600, static_cast<int>(degreeSign.size()),
                degreeSign.data(), s / 60 % 60, s % 60, hemisphere);
  return buffer;
}

std::string angleText(const DmsAngle& angle, AngleAxis axis) { return angleText(wholeSeconds(angle), axis); }

namespace {

constexpr double kThousandthsPerDegree = 3600000.0;

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<PackedAngle> packThousandths(std::int64_t thousandths) {
  const std::int64_t degrees = thousandths / 3600000;
  if (degrees < INT16_MIN || degrees > INT16_MAX) return std::nullopt;
  return packAngleThousandths(static_cast<std::int16_t>(degrees),
                              static_cast<std::int16_t>(thousandths % 3600000 / 60000),
                              static_cast<std::int32_t>(thousandths % 60000));
}

double degreesOfPacked(PackedAngle angle) {
  SplitAngle s = splitPackedAngle(angle);
  return s.degrees + s.minutes / 60.0 + s.thousandths / kThousandthsPerDegree;
}

std::optional<PackedAngle> packedOfDegrees(double degrees) {
  // 214 degrees is the largest angle a packed 32-bit integer holds.
  if (!std::isfinite(degrees) || std::fabs(degrees) > 215.0) return std::nullopt;
  const std::int64_t t = std::llround(std::fabs(degrees) * kThousandthsPerDegree);
  return packThousandths(degrees < 0 ? -t : t);
}

double degreesOfDms(const DmsAngle& angle) { return angle.degrees + angle.minutes / 60.0 + angle.seconds / 3600.0; }

std::optional<DmsAngle> parseDms(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int16_t values[3] = {0, 0, 0};
  for (int i = 0;; ++i) {
    if (i == 3) return std::nullopt;
    const std::size_t comma = text.find(',');
    const std::string_view part = trimmed(text.substr(0, comma));
    // An empty part counts as zero, as a blank field does.
    if (!part.empty()) {
      int v = 0;
      const char* end = part.data() + part.size();
      const char* from = part.data() + (part.front() == '+' && part.substr(1, 1) != "-" ? 1 : 0);
      auto [at, error] = std::from_chars(from, end, v);
      if (error != std::errc() || at != end || from == end || v < INT16_MIN || v > INT16_MAX) return std::nullopt;
      values[i] = static_cast<std::int16_t>(v);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return DmsAngle{values[0], values[1], values[2]};
}

std::string formatDms(const DmsAngle& angle) {
  return std::to_string(angle.degrees) + "," + std::to_string(angle.minutes) + "," + std::to_string(angle.seconds);
}
