// One data line through the transfer engine, with the formats the programs
// use for it: a whole statement (Begin with its format, the items, End) on a
// text file unit, as the importer reads and the exporter writes them. The
// parts (parsing the format, one numeric field) are measured on their own
// too, to tell where the time of a line goes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "benchmarks/bench_support.h"
#include "benchmarks/inputs.h"
#include "common/fields.h"
#include "common/textfields.h"
#include "formats/boundarytext.h"
#include "formats/datafiles.h"
#include "formats/pointtext.h"

namespace {

constexpr std::int16_t kUnit = 1;
// Lines per file: reopening a file (outside the timing) happens once per
// this many statements.
constexpr int kLinesPerFile = 50000;

// Repeats the sheet's data lines until the text is large enough. A full line is 20 + 1 + 10 + 1 +
// 8 = 40 columns plus CR LF, which gives the 42; 50000 such lines are 2100000 bytes, or 100 sheets
// of 500 points.
std::string pointLines() {
  std::string text;
  while (static_cast<int>(text.size()) < kLinesPerFile * 42) {
    std::string sheet = pointSheetText(kSheetPoints);
    text += sheet.substr(sheet.find("\r\n") + 2);  // the data lines only
  }
  return text;
}

// Here a line is 6 + 6 + 6 + 6 + 8 = 32 columns plus CR LF, hence 34. The first line of each
// generated file is cut off, as it is not a data line and the line format does not apply to it.
std::string boundaryLines() {
  std::string text;
  while (static_cast<int>(text.size()) < kLinesPerFile * 34) {
    std::string file = boundaryText(kSheetBoundaryPoints, kSheetBoundaryLines);
    text += file.substr(file.find("\r\n") + 2);
  }
  return text;
}

void BM_ReadPointLine(benchmark::State& state) {
  writeBenchFile("READP.PTA", pointLines());
  BenchRuntime run;
  Runtime& rt = run.rt();
  openTextRead(rt, kUnit, "READP.PTA");
  std::int32_t longitude = 0, latitude = 0;
  float z = 0;
  Label label = blankText<8>();
  for (auto _ : state) {
    // HandleErrorAndEnd hands a read error or the end of the file back as the outcome, so the loop
    // can reopen the file at its end and report a bad line.
    StatementResult read =
        TextRead(rt, kUnit, kPointLineRead, HandleErrorAndEnd).get(longitude).get(latitude).get(z).get(label).end();
    // The pass that meets the end reads no line but still counts as an iteration, about one in
    // 50000, so it hardly shifts the average.
    if (read.outcome == Outcome::End) {
      state.PauseTiming();
      openTextRead(rt, kUnit, "READP.PTA");
      state.ResumeTiming();
    } else if (!read.done()) {
      state.SkipWithError("unreadable line");
      break;
    }
    benchmark::DoNotOptimize(longitude);
    benchmark::DoNotOptimize(latitude);
    benchmark::DoNotOptimize(z);
    benchmark::DoNotOptimize(label);
  }
  closeUnit(rt, kUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadPointLine);

void BM_WritePointLine(benchmark::State& state) {
  std::array<PointLine, kSheetPoints> points;
  for (int i = 0; i < kSheetPoints; ++i) points[static_cast<std::size_t>(i)] = sheetPoint(i);
  // Labels are padded to 8 characters beforehand, so the loop times the write statement and not
  // the copying.
  std::array<Label, kSheetPoints> labels;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    labels[i] = blankText<8>();
    for (std::size_t k = 0; k < 8 && points[i].label[k] != '\0'; ++k) labels[i][k] = points[i].label[k];
  }
  BenchRuntime run;
  Runtime& rt = run.rt();
  openTextWrite(rt, kUnit, "WRITEP.PTA");
  std::size_t i = 0;
  int written = 0;
  for (auto _ : state) {
    const PointLine& p = points[i];
    TextWrite(rt, kUnit, kPointLineWritten)
        .put(p.longitude)
        .put(p.latitude)
        .put(static_cast<float>(p.z))
        .put(labels[i])
        .end();
    if (++i == points.size()) i = 0;
    // Starting the file over keeps it to 50000 lines however many passes the library asks for; the
    // close and reopen are left out of the timing.
    if (++written == kLinesPerFile) {
      state.PauseTiming();
      closeUnit(rt, kUnit);
      openTextWrite(rt, kUnit, "WRITEP.PTA");
      written = 0;
      state.ResumeTiming();
    }
  }
  closeUnit(rt, kUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WritePointLine);

void BM_ReadBoundaryLine(benchmark::State& state) {
  writeBenchFile("READL.LNA", boundaryLines());
  BenchRuntime run;
  Runtime& rt = run.rt();
  openTextRead(rt, kUnit, "READL.LNA");
  std::int16_t degrees[2] = {}, minutes[2] = {};
  // Thousandths of a second reach 59999, beyond the 32767 of a 16-bit integer, while degrees and
  // minutes fit in one. Index 0 takes the first angle of the line and index 1 the second.
  std::int32_t thousandths[2] = {};
  Label label = blankText<8>();
  for (auto _ : state) {
    StatementResult read = TextRead(rt, kUnit, kBoundaryLineRead, HandleErrorAndEnd)
                               .get(degrees[0])
                               .get(minutes[0])
                               .get(thousandths[0])
                               .get(degrees[1])
                               .get(minutes[1])
                               .get(thousandths[1])
                               .get(label)
                               .end();
    if (read.outcome == Outcome::End) {
      state.PauseTiming();
      openTextRead(rt, kUnit, "READL.LNA");
      state.ResumeTiming();
    } else if (!read.done()) {
      state.SkipWithError("unreadable line");
      break;
    }
    benchmark::DoNotOptimize(degrees);
    benchmark::DoNotOptimize(minutes);
    benchmark::DoNotOptimize(thousandths);
    benchmark::DoNotOptimize(label);
  }
  closeUnit(rt, kUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadBoundaryLine);

void BM_WriteBoundaryLine(benchmark::State& state) {
  // Sixteen points are the average line of the full file, 8000 / 500.
  std::array<BoundaryPoint, 16> points;
  for (int g = 0; g < 16; ++g) points[static_cast<std::size_t>(g)] = boundaryPoint(g, 1);
  BenchRuntime run;
  Runtime& rt = run.rt();
  openTextWrite(rt, kUnit, "WRITEL.LNA");
  std::size_t i = 0;
  int written = 0;
  for (auto _ : state) {
    const BoundaryPoint& b = points[i];
    // The casts choose the item types handed to the engine: 16 bits for degrees and minutes, 32
    // bits for the thousandths and the running number. That number goes from 1 to 16, so it fits
    // its three columns.
    TextWrite(rt, kUnit, kBoundaryLineWritten)
        .put(static_cast<std::int16_t>(b.lonDegrees))
        .put(static_cast<std::int16_t>(b.lonMinutes))
        .put(static_cast<std::int32_t>(b.lonThousandths))
        .put(static_cast<std::int16_t>(b.latDegrees))
        .put(static_cast<std::int16_t>(b.latMinutes))
        .put(static_cast<std::int32_t>(b.latThousandths))
        .put(kBoundaryLineLabel)
        .put(static_cast<std::int32_t>(i + 1))
        .end();
    if (++i == points.size()) i = 0;
    if (++written == kLinesPerFile) {
      state.PauseTiming();
      closeUnit(rt, kUnit);
      openTextWrite(rt, kUnit, "WRITEL.LNA");
      written = 0;
      state.ResumeTiming();
    }
  }
  closeUnit(rt, kUnit);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteBoundaryLine);

// Parsing a format text, as a statement given a format string does at Begin
// (the programs' line formats are parsed when they are compiled).
void BM_ParseFormat(benchmark::State& state, std::string_view text) {
  Format format;
  for (auto _ : state) {
    // The same Format object is filled again on each pass, so parseFormat has to reset whatever an
    // earlier parse left in it.
    benchmark::DoNotOptimize(parseFormat(text, format));
    // Makes the compiler treat memory as read and changed here, so the stores into the format are
    // not dropped as unused.
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_ParseFormat, point_read, "(2I10,1X,F10.0,1X,A8)");
BENCHMARK_CAPTURE(BM_ParseFormat, point_write, "(2I10,1X,F10.4,1X,A8)");
// The read format takes the last 8 columns as one label, where the write format below fills 7 of
// them with a 4-character text and a 3-digit number.
BENCHMARK_CAPTURE(BM_ParseFormat, boundary_read, "(2I3,I6,2I3,I6,A8)");
BENCHMARK_CAPTURE(BM_ParseFormat, boundary_write, "(I3,I3,I6,I3,I3,I6,A4,I3)");

// The Z field of a written point line, alone.
void BM_FormatRealF10_4(benchmark::State& state) {
  std::array<float, kSheetPoints> z;
  for (int i = 0; i < kSheetPoints; ++i) z[static_cast<std::size_t>(i)] = static_cast<float>(sheetPoint(i).z);
  char out[10];
  std::size_t i = 0;
  for (auto _ : state) {
    // Width 10 with 4 decimals: 12.5 becomes three blanks and 12.5000. The buffer is exactly the
    // field's width, with no room for a terminating null.
    benchmark::DoNotOptimize(formatRealField(z[i], 10, 4, out));
    benchmark::ClobberMemory();
    if (++i == z.size()) i = 0;
  }
}
BENCHMARK(BM_FormatRealF10_4);

void BM_FormatIntegerI10(benchmark::State& state) {
  char out[10];
  std::int32_t value = 972959955;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatIntegerField(value, 10, out));
    benchmark::ClobberMemory();
    // Flips the value between 972959955 and 972960134, so no pass can reuse the previous result,
    // while both have nine digits and cost the same amount of work.
    value ^= 0x155;
  }
}
BENCHMARK(BM_FormatIntegerI10);

}  // namespace
