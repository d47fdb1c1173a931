// Writing and reading a full-size version-2 file of each kind: 500 points,
// and 8000 boundary points in 500 lines. A write is the whole file, from
// creating it to closing it (it then takes its name); a read is opening it,
// its records and closing it, as the exporter does.
#include <benchmark/benchmark.h>

#include <memory>

#include "benchmarks/bench_support.h"
#include "benchmarks/inputs.h"
#include "common/recordfile.h"
#include "formats/boundaryfile.h"
#include "formats/pointfile.h"
#include "geometry/projection.h"

namespace {

constexpr std::int16_t kUnit = 11;

// The same type serves as the data to be written and, in the read benchmark, as the store that is
// read into.
struct FullPointFile {
  TitleBlock title = blankText<80>();
  SheetValues sheet;
  PointStore points;
};

std::unique_ptr<FullPointFile> fullPointFile() {
  auto f = std::make_unique<FullPointFile>();
  double cm = kSheetCentralMeridianDegrees / DegreesPerRadian;
  f->sheet.centralMeridian = cm;
  f->sheet.scale = 24000;
  f->sheet.pointCount = kSheetPoints;
  // The loop over the points only lowers zmin and raises zmax, so these start values stand until a
  // point passes them.
  f->sheet.zmin = kZRangeStart;
  f->sheet.zmax = -kZRangeStart;
  // A packed angle is degrees times 10000000 plus minutes times 100000 plus thousandths of a
  // second, so 973000000 is 97 degrees 30 minutes. Each pair is longitude, then latitude, and the
  // pairs run round the edge of the sheet: neighbours differ in one coordinate only.
  const PackedAngle corner[4][2] = {
      {973000000, 300000000}, {973000000, 303000000}, {970000000, 303000000}, {970000000, 300000000}};
  for (int c = 0; c < 4; ++c) {
    MapPoint m = projectToMap(corner[c][0], corner[c][1], cm).value();
    f->sheet.xc[c] = m.x;
    f->sheet.yc[c] = m.y;
  }
  for (int i = 0; i < kSheetPoints; ++i) {
    PointLine p = sheetPoint(i);
    MapPoint m = projectToMap(p.longitude, p.latitude, cm).value();
    f->points.x[i] = m.x;
    f->points.y[i] = m.y;
    f->points.z[i] = static_cast<float>(p.z);
    f->points.label[i] = blankText<8>();
    // A label shorter than 8 characters ends at its null and keeps the blanks set above: "A1"
    // becomes "A1" and six blanks.
    for (std::size_t k = 0; k < 8 && p.label[k] != '\0'; ++k) f->points.label[i][k] = p.label[k];
    // The stored float is compared, not the value it was narrowed from, so the range agrees
    // exactly with the Z values in the file.
    if (f->points.z[i] < f->sheet.zmin) f->sheet.zmin = f->points.z[i];
    if (f->points.z[i] > f->sheet.zmax) f->sheet.zmax = f->points.z[i];
  }
  return f;
}

struct FullBoundaryFile {
  TitleBlock title = blankText<80>();
  BoundaryStore store;
};

// The points of all lines lie in one flat run: g is not reset between lines, and a line starts
// where the lengths before it add up to. The lengths must therefore total kSheetBoundaryPoints,
// which is stored as the count.
std::unique_ptr<FullBoundaryFile> fullBoundaryFile() {
  auto f = std::make_unique<FullBoundaryFile>();
  int g = 0;
  for (int k = 0; k < kSheetBoundaryLines; ++k) {
    int length = boundaryLineLength(k + 1, kSheetBoundaryPoints, kSheetBoundaryLines);
    for (int j = 0; j < length; ++j, ++g) {
      BoundaryPoint b = boundaryPoint(g, k + 1);
      // 97 degrees 15 minutes 30.5 seconds packs to 970000000 + 1500000 + 30500 = 971530500.
      // Seconds stay below 60000 thousandths, so they cannot run into the minutes, and 180 degrees
      // (1800000000) still fits in 32 bits.
      f->store.longitude[g] = b.lonDegrees * 10000000 + b.lonMinutes * 100000 + b.lonThousandths;
      f->store.latitude[g] = b.latDegrees * 10000000 + b.latMinutes * 100000 + b.latThousandths;
    }
    f->store.length[k] = static_cast<std::int16_t>(length);
    f->store.reservedLine[k] = 0;
  }
  f->store.pointCount = kSheetBoundaryPoints;
  f->store.lineCount = kSheetBoundaryLines;
  return f;
}

void BM_WritePointFile(benchmark::State& state) {
  auto f = fullPointFile();
  BenchRuntime run;
  for (auto _ : state) {
    // Each pass creates the same name again, so the passes after the first replace a finished
    // file.
    openRecordWrite(run.rt(), kUnit, "FULL.PTB");
    writePointFile(run.rt(), kUnit, f->title, f->sheet, f->points);
  }
  state.SetItemsProcessed(state.iterations() * kSheetPoints);
}
BENCHMARK(BM_WritePointFile);

// The file is written once, before the timing starts, and read into a second store, so the written
// data cannot stand in for a failed read.
void BM_ReadPointFile(benchmark::State& state) {
  auto f = fullPointFile();
  BenchRuntime run;
  Runtime& rt = run.rt();
  openRecordWrite(rt, kUnit, "FULL.PTB");
  writePointFile(rt, kUnit, f->title, f->sheet, f->points);
  auto in = std::make_unique<FullPointFile>();
  VersionText version;
  for (auto _ : state) {
    openRecordRead(rt, kUnit, "FULL.PTB");
    rewindUnit(rt, kUnit);
    const RecordSource unit(rt, kUnit);
    readVersionRecord(unit, version);
    readTitleRecord(unit, in->title);
    // The sheet record must come first because it fills pointCount, which the next two reads use.
    // The chain stops at the first failure, so the count of an unreadable sheet record is not
    // used.
    bool ok = readSheetRecord(unit, in->sheet).done() &&
              readPointRecord(unit, in->sheet.pointCount, in->points).done() &&
              readLabelRecord(unit, in->sheet.pointCount, in->points).done();
    closeUnit(rt, kUnit);
    if (!ok || in->sheet.pointCount != kSheetPoints) {
      // SkipWithError only marks the benchmark as failed; the loop must be left explicitly.
      state.SkipWithError("the file did not read back");
      break;
    }
    benchmark::DoNotOptimize(in->points);
  }
  state.SetItemsProcessed(state.iterations() * kSheetPoints);
}
BENCHMARK(BM_ReadPointFile);

void BM_WriteBoundaryFile(benchmark::State& state) {
  auto f = fullBoundaryFile();
  BenchRuntime run;
  for (auto _ : state) {
    openRecordWrite(run.rt(), kUnit, "FULL.LNB");
    writeBoundaryFile(run.rt(), kUnit, f->title, f->store);
  }
  state.SetItemsProcessed(state.iterations() * kSheetBoundaryPoints);
}
BENCHMARK(BM_WriteBoundaryFile);

void BM_ReadBoundaryFile(benchmark::State& state) {
  auto f = fullBoundaryFile();
  BenchRuntime run;
  Runtime& rt = run.rt();
  openRecordWrite(rt, kUnit, "FULL.LNB");
  writeBoundaryFile(rt, kUnit, f->title, f->store);
  auto in = std::make_unique<FullBoundaryFile>();
  VersionText version;
  for (auto _ : state) {
    openRecordRead(rt, kUnit, "FULL.LNB");
    rewindUnit(rt, kUnit);
    const RecordSource unit(rt, kUnit);
    readVersionRecord(unit, version);
    readTitleRecord(unit, in->title);
    BoundaryStore& s = in->store;
    // The counts come first: lineCount governs the lengths and the reserved words, pointCount the
    // coordinates after them.
    bool ok = readCountsRecord(unit, s).done() && readLineLengths(unit, s.lineCount, s).done() &&
              readReservedLineWords(unit, s.lineCount, s).done() && readBoundaryPoints(unit, s.pointCount, s).done();
    closeUnit(rt, kUnit);
    if (!ok || s.pointCount != kSheetBoundaryPoints) {
      state.SkipWithError("the file did not read back");
      break;
    }
    benchmark::DoNotOptimize(in->store);
  }
  state.SetItemsProcessed(state.iterations() * kSheetBoundaryPoints);
}
BENCHMARK(BM_ReadBoundaryFile);

}  // namespace
