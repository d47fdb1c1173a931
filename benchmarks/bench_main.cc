// asc_bench: micro-benchmarks of the transfer engine, the projection, the
// version-2 files and whole runs in one process. Options are Google
// Benchmark's (--benchmark_filter=..., --benchmark_repetitions=...).
#include <benchmark/benchmark.h>

#include "benchmarks/bench_support.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchDir dir;  // every file of the benchmarks lives here
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
