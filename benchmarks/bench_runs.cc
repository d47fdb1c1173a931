// Whole runs of the two programs inside this process, on the largest inputs
// the stores allow: the work of one run without the cost of starting a
// process. The dialogue comes from the same answer files as in roundtrip.sh;
// the screen goes to /dev/null.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ascexport/exporter.h"
#include "ascimport/importer.h"
#include "benchmarks/bench_support.h"
#include "benchmarks/inputs.h"

namespace {

// Called before the timed loops. The files go into the current directory, so a BenchDir must be
// alive.
void writeInputs() {
  writeBenchFile("POINTS.PTA", pointSheetText(kSheetPoints));
  writeBenchFile("LINES.LNA", boundaryText(kSheetBoundaryPoints, kSheetBoundaryLines));
  writeBenchFile("import-points.answers", kImportPointsAnswers);
  writeBenchFile("import-lines.answers", kImportLinesAnswers);
  writeBenchFile("export-points.answers", kExportPointsAnswers);
  writeBenchFile("export-lines.answers", kExportLinesAnswers);
}

// One run from start to exit status. A missing answer file gives -1, and a RunStopped from the
// flow is turned into its status, so finish() is still reached and the caller has one value to
// compare with 0.
template <typename State, typename Flow>
int runOnce(BenchRuntime& run, State& programState, const std::string& answers, Flow flow) {
  if (!run.restart(answers)) return -1;
  int status = 0;
  try {
    status = flow(run.rt(), programState);
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  return run.finish(status);
}

// Used for untimed preparation; its state is freed on return and only the files it wrote remain.
int importOnce(BenchRuntime& run, const std::string& answers) {
  auto state = std::make_unique<ImportState>();
  return runOnce(run, *state, answers, runImport);
}

void BM_ImportRun(benchmark::State& state, const char* answers) {
  writeInputs();
  BenchRuntime run;
  // One state serves all passes, so allocating it and touching its pages for the first time are
  // not charged to each run. The flow has to set again whatever it reads, as runImport does with
  // the titles.
  auto program = std::make_unique<ImportState>();
  for (auto _ : state) {
    if (runOnce(run, *program, answers, runImport) != 0) {
      state.SkipWithError("the import run failed");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_ImportRun, points_500, "import-points.answers")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImportRun, boundary_8000, "import-lines.answers")->Unit(benchmark::kMicrosecond);

void BM_ExportRun(benchmark::State& state, const char* answers) {
  writeInputs();
  BenchRuntime run;
  // Both kinds are imported whichever answers are being measured, so the version-2 points and
  // boundaries both exist before the export is timed.
  if (importOnce(run, "import-points.answers") != 0 || importOnce(run, "import-lines.answers") != 0) {
    state.SkipWithError("the inputs could not be imported");
    return;
  }
  auto program = std::make_unique<ExportState>();
  for (auto _ : state) {
    if (runOnce(run, *program, answers, runExport) != 0) {
      state.SkipWithError("the export run failed");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_ExportRun, points_500, "export-points.answers")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExportRun, boundary_8000, "export-lines.answers")->Unit(benchmark::kMicrosecond);

}  // namespace
