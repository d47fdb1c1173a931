// Angle encodings of the survey data and the conversions between them.
//
// A geographic angle travels in four forms: degrees, minutes and whole seconds
// (DmsAngle), one packed integer DDDMMSSttt (PackedAngle), decimal degrees and
// radians. Both programs must agree to the thousandth of a second, so every
// conversion here keeps its exact evaluation order and its single-precision
// steps. Latitudes count positive to the north, longitudes positive to the west.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// degrees * 10000000 + minutes * 100000 + thousandths of a second.
using PackedAngle = std::int32_t;

// The largest packed angles within 180 degrees of longitude and 90 of
// latitude. An angle whose minutes and seconds are below 60 is within range
// exactly when its magnitude is at most these: the one rule for a clean
// angle.
inline constexpr PackedAngle kLongitudeRange = 1800000000;
inline constexpr PackedAngle kLatitudeRange = 900000000;

// Each component carries its own sign: -10 degrees 30 minutes is (-10, -30, 0).
struct DmsAngle {
  std::int16_t degrees = 0;
  std::int16_t minutes = 0;
  std::int16_t seconds = 0;
};

// The rows of a CornerSet, in the one order used everywhere.
enum CornerRow : int {
  SouthernLatitude = 0,
  NorthernLatitude = 1,
  WesternLongitude = 2,
  EasternLongitude = 3,
};

// The four limits of a map sheet.
struct CornerSet {
  DmsAngle rows[4];
};

// The single-precision value of 57.29578, used as a double for every
// degree-radian conversion in both directions. Deliberately not 180/pi.
inline constexpr double DegreesPerRadian = 57.295780181884766;

struct SplitAngle {
  std::int16_t degrees = 0;
  std::int16_t minutes = 0;
  std::int32_t thousandths = 0;
};

// degrees * 10000000 + minutes * 100000 + seconds * 1000. No range test is made
// on the components; nullopt only when the sum leaves the 32-bit range.
std::optional<PackedAngle> packAngle(std::int16_t degrees, std::int16_t minutes, std::int16_t seconds);
// The thousandths form: degrees * 10000000 + minutes * 100000 + thousandths.
// Inline, as both run twice for every boundary point of a file.
inline std::optional<PackedAngle> packAngleThousandths(std::int16_t degrees, std::int16_t minutes,
                                                       std::int32_t thousandths) {
  // In 64 bits the sum cannot overflow; only the final value is range-tested.
  const std::int64_t sum =
      degrees * std::int64_t{10000000} + minutes * std::int64_t{100000} + static_cast<std::int64_t>(thousandths);
  if (sum < INT32_MIN || sum > INT32_MAX) return std::nullopt;
  return static_cast<PackedAngle>(sum);
}

// An angle of so many thousandths of a second of arc, packed with carries
// (every component with the angle's sign); nullopt when it does not pack.
std::optional<PackedAngle> packThousandths(std::int64_t thousandths);

// Truncating split with one carry from thousandths into minutes (at 60000)
// and then one from minutes into degrees (at 60).
inline SplitAngle splitPackedAngle(PackedAngle angle) {
  std::int32_t degrees = angle / 10000000;
  std::int32_t minutes = (angle - degrees * 10000000) / 100000;
  std::int32_t thousandths = angle - degrees * 10000000 - minutes * 100000;
  if (thousandths >= 60000) {
    thousandths -= 60000;
    minutes += 1;
  }
  if (minutes >= 60) {
    minutes -= 60;
    degrees += 1;
  }
  return SplitAngle{static_cast<std::int16_t>(degrees), static_cast<std::int16_t>(minutes), thousandths};
}

// Nearest whole second, halves away from zero. Non-negative angles follow the
// add-500-then-split rule; a negative angle is rounded as its magnitude and
// given its sign back, so southern and eastern sheets round the same way.
DmsAngle roundToWholeSeconds(PackedAngle angle);

// (minutes / 60 + seconds / 3600) + degrees, in double precision, no carries.
double packedToDegrees(PackedAngle angle);

// (degrees + minutes / 60) + seconds / 3600, rounded once to single precision.
float dmsToDegrees(DmsAngle angle);

// Truncating conversion (no rounding). nullopt for a value that is not finite
// or whose packed form would leave the 32-bit range. Inline, as it runs twice
// for every point a sheet turns back.
inline std::optional<PackedAngle> degreesToPacked(double degrees) {
  // Anything whose whole degrees alone leave the packed range, or that is not
  // a number, is refused before it is converted to an integer.
  constexpr double kDegreeLimit = 215.0;
  if (!(std::fabs(degrees) < kDegreeLimit)) {
    return std::nullopt;
  }
  const auto d = static_cast<std::int64_t>(degrees);
  const double f = (degrees - static_cast<double>(d)) * 60.0;
  const auto m = static_cast<std::int64_t>(f);
  const auto t = static_cast<std::int64_t>((f - static_cast<double>(m)) * 60000.0);
  const std::int64_t packed = d * 10000000 + m * 100000 + t;
  if (packed < INT32_MIN || packed > INT32_MAX) return std::nullopt;
  return static_cast<PackedAngle>(packed);
}

// ---- Angles for a person -----------------------------------------------------

// Which way an angle counts: latitudes positive to the north, longitudes
// positive to the west.
enum class AngleAxis : std::uint8_t { Latitude, Longitude };

// Whole seconds of arc, each component with its sign.
std::int64_t wholeSeconds(const DmsAngle& angle);

// Parts of one angle that count different ways, (97, -7, 0): summed they
// are 96 degrees 53 minutes, packed 97 degrees 33 minutes, so such an angle
// has no one reading.
constexpr bool partsDifferInSign(std::int32_t degrees, std::int32_t minutes, std::int32_t rest) {
  return (degrees < 0 || minutes < 0 || rest < 0) && (degrees > 0 || minutes > 0 || rest > 0);
}
constexpr bool partsDifferInSign(const DmsAngle& a) { return partsDifferInSign(a.degrees, a.minutes, a.seconds); }

// Degrees, minutes and seconds with the hemisphere: 97°07'30"W, 9°06'00"E,
// 30°00'00"N, 33°52'10"S. Markup may give its own degree sign (SVG, HTML).
std::string angleText(std::int64_t seconds, AngleAxis axis, std::string_view degreeSign = "\u00b0");
std::string angleText(const DmsAngle& angle, AngleAxis axis);

// ---- Angles for exchange -------------------------------------------------------

// Decimal degrees of a packed angle from its carried parts, exact to the
// thousandth of a second (not the programs' evaluation order: for exchange).
double degreesOfPacked(PackedAngle angle);
// The packed angle nearest to decimal degrees (to the thousandth); nullopt
// for a value that is not finite or does not pack.
std::optional<PackedAngle> packedOfDegrees(double degrees);
double degreesOfDms(const DmsAngle& angle);

// "D,M,S" as the programs' corner answers take it: blanks around a part
// ignored, a part or the minutes and seconds left out counting as zero (no
// range test); nullopt when it does not read.
std::optional<DmsAngle> parseDms(std::string_view text);
std::string formatDms(const DmsAngle& angle);
