// The forward and inverse projection of one point of the 500-point sheet.
#include <benchmark/benchmark.h>

#include <array>

#include "benchmarks/inputs.h"
#include "geometry/projection.h"

namespace {

// In radians, as the projection takes it; 90 degrees would be about 1.5708.
const double kCentralMeridian = kSheetCentralMeridianDegrees / DegreesPerRadian;

// The points are prepared before the timing, so a pass costs one projection and the step to the
// next point.
void BM_ProjectToMap(benchmark::State& state) {
  std::array<PointLine, kSheetPoints> points;
  for (int i = 0; i < kSheetPoints; ++i) points[static_cast<std::size_t>(i)] = sheetPoint(i);
  std::size_t i = 0;
  for (auto _ : state) {
    auto map = projectToMap(points[i].longitude, points[i].latitude, kCentralMeridian);
    benchmark::DoNotOptimize(map);
    // Wraps from the last point, index 499, back to 0, so successive passes work on different
    // positions.
    if (++i == points.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectToMap);

// The inputs of the inverse are made with the forward projection, so they are map positions that
// really belong to the sheet.
void BM_MapToPacked(benchmark::State& state) {
  std::array<MapPoint, kSheetPoints> map;
  for (int i = 0; i < kSheetPoints; ++i) {
    PointLine p = sheetPoint(i);
    auto projected = projectToMap(p.longitude, p.latitude, kCentralMeridian);
    // A failed result holds no point to copy, so the benchmark ends here before its timed loop.
    if (!projected) {
      state.SkipWithError("a sheet point is outside the projection");
      return;
    }
    map[static_cast<std::size_t>(i)] = *projected;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto position = mapToPacked(map[i].x, map[i].y, kCentralMeridian);
    benchmark::DoNotOptimize(position);
    if (++i == map.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapToPacked);

}  // namespace
