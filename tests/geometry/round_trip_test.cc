// The trip the corner points of a sheet make between the two programs: typed
// in whole seconds, projected by the importer into whole metres, brought back
// by the exporter and rounded to whole seconds. They must come back as typed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "geometry/angles.h"
#include "geometry/projection.h"

namespace {

// The central meridian as the importer forms it: the mean of the western-most
// and eastern-most longitude, each first rounded to single precision.
double centralMeridianOf(const CornerSet& corners) {
  const double west = dmsToDegrees(corners.rows[WesternLongitude]);
  const double east = dmsToDegrees(corners.rows[EasternLongitude]);
  return (west - (west - east) * 0.5) / DegreesPerRadian;
}

PackedAngle packed(const DmsAngle& angle) {
  const std::optional<PackedAngle> value = packAngle(angle.degrees, angle.minutes, angle.seconds);
  EXPECT_TRUE(value.has_value());
  return value.value_or(0);
}

// Whole seconds in normal form, every component carrying the sign.
DmsAngle fromSeconds(std::int32_t totalSeconds) {
  const std::int32_t sign = totalSeconds < 0 ? -1 : 1;
  const std::int32_t magnitude = totalSeconds * sign;
  return DmsAngle{static_cast<std::int16_t>(sign * (magnitude / 3600)),
                  static_cast<std::int16_t>(sign * (magnitude / 60 % 60)),
                  static_cast<std::int16_t>(sign * (magnitude % 60))};
}

void expectSame(const DmsAngle& actual, const DmsAngle& expected) {
  EXPECT_EQ(actual.degrees, expected.degrees);
  EXPECT_EQ(actual.minutes, expected.minutes);
  EXPECT_EQ(actual.seconds, expected.seconds);
}

// One corner: projected, held as float metres, inverted and rounded.
void expectCornerReturns(const DmsAngle& longitude, const DmsAngle& latitude, double centralMeridian) {
  const std::optional<MapPoint> map = projectToMap(packed(longitude), packed(latitude), centralMeridian);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->x, static_cast<float>(static_cast<std::int32_t>(map->x)));
  ASSERT_EQ(map->y, static_cast<float>(static_cast<std::int32_t>(map->y)));
  const std::optional<GeoPoint> back = mapToPacked(map->x, map->y, centralMeridian);
  ASSERT_TRUE(back.has_value());
  {
    SCOPED_TRACE("longitude");
    expectSame(roundToWholeSeconds(back->longitude), longitude);
  }
  {
    SCOPED_TRACE("latitude");
    expectSame(roundToWholeSeconds(back->latitude), latitude);
  }
}

// The exporter rebuilds rows 1 and 3 from the south-west corner and rows 2
// and 4 from the north-east corner.
void expectSheetReturns(const CornerSet& corners) {
  const double centralMeridian = centralMeridianOf(corners);
  {
    SCOPED_TRACE("south-west");
    expectCornerReturns(corners.rows[WesternLongitude], corners.rows[SouthernLatitude], centralMeridian);
  }
  {
    SCOPED_TRACE("north-east");
    expectCornerReturns(corners.rows[EasternLongitude], corners.rows[NorthernLatitude], centralMeridian);
  }
}

CornerSet sheet(std::int32_t southSeconds, std::int32_t westSeconds, std::int32_t heightSeconds,
                std::int32_t widthSeconds) {
  CornerSet corners;
  corners.rows[SouthernLatitude] = fromSeconds(southSeconds);
  corners.rows[NorthernLatitude] = fromSeconds(southSeconds + heightSeconds);
  corners.rows[WesternLongitude] = fromSeconds(westSeconds);
  corners.rows[EasternLongitude] = fromSeconds(westSeconds - widthSeconds);
  return corners;
}

TEST(CornerRoundTrip, ExampleSheet) {
  CornerSet corners;
  corners.rows[SouthernLatitude] = {40, 0, 0};
  corners.rows[NorthernLatitude] = {41, 0, 0};
  corners.rows[WesternLongitude] = {105, 30, 0};
  corners.rows[EasternLongitude] = {104, 30, 0};
  expectSheetReturns(corners);
}

// Sheets of many sizes over every latitude band and longitude, north and
// south, west and east, across the equator and the zero meridian, up to the
// widest and most northern sheets the range allows. The odd steps put the
// corners on arbitrary seconds.
TEST(CornerRoundTrip, SweepOfSheets) {
  const std::int32_t LatitudeLimit = 80 * 3600 + 7;  // 80 00 07
  const std::int32_t widths[] = {1, 450, 900, 1800, 3600, 7200, 14400, 25200};
  const std::int32_t heights[] = {1, 450, 1800, 3600, 14400, 36000};
  int sheets = 0;
  for (std::int32_t width : widths) {
    for (std::int32_t height : heights) {
      for (std::int32_t south = -LatitudeLimit; south + height <= LatitudeLimit; south += 7 * 3600 + 1237) {
        for (std::int32_t west = -179 * 3600 + 2 * width; west <= 180 * 3600; west += 23 * 3600 + 2711) {
          const CornerSet corners = sheet(south, west, height, width);
          SCOPED_TRACE(testing::Message()
                       << "south " << south << " west " << west << " height " << height << " width " << width);
          expectSheetReturns(corners);
          ++sheets;
          if (testing::Test::HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(sheets, 1000);  // the sweep is not empty by mistake
}

// The extremes: the latitude limits, the widest sheet, and sheets that
// straddle the equator and the zero meridian.
TEST(CornerRoundTrip, EdgeSheets) {
  const std::int32_t LatitudeLimit = 80 * 3600 + 7;
  const std::int32_t Widest = 7 * 3600;  // 3 30 00 either side
  const CornerSet cases[] = {
      sheet(LatitudeLimit - 3600, 106 * 3600, 3600, Widest),
      sheet(-LatitudeLimit, 106 * 3600, 3600, Widest),
      sheet(-LatitudeLimit, -100 * 3600, 2 * LatitudeLimit, Widest),
      sheet(-1800, 1800, 3600, 3600),  // around 0 N 0 W
      sheet(-1, 1, 2, 2),              // one second either side of both
      sheet(-37, 3 * 3600 + 29, 74, Widest),
      sheet(0, 0, 60, 60),
  };
  for (const CornerSet& corners : cases) {
    SCOPED_TRACE(testing::Message() << corners.rows[SouthernLatitude].degrees << " "
                                    << corners.rows[WesternLongitude].degrees);
    expectSheetReturns(corners);
  }
}

}  // namespace
