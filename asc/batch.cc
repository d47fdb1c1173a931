#include "asc/batch.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "asc/archive.h"
#include "asc/pool.h"
#include "asc/progress.h"
#include "asc/summary.h"
#include "asc/walk.h"
#include "common/shown.h"

namespace {

// Files taken from the walk at a time: the memory of a run stays the same
// however large the archive is.
constexpr std::size_t kChunkFiles = 1024;
// The first few, so that the threads start before the walk has gone far.
constexpr std::size_t kFirstFiles = 64;

enum class FileOutcome { Converted, Skipped, Failed };

struct FileResult {
  bool taken = false;  // false: not started before a stop
  FileOutcome outcome = FileOutcome::Failed;
  long points = 0;
  bool redone = false;    // an output that was not whole, written again
  std::string warning;    // what may be wrong with the input
  bool noMemory = false;  // the system gave no memory for it
  std::string reason;
};

struct Totals {
  long converted = 0, skipped = 0, failed = 0, points = 0;
  std::vector<std::pair<std::string, std::string>> failures;  // input, reason
  std::vector<std::pair<std::string, std::string>> warnings;  // converted, with a note
};

// What one thread of the pool keeps from file to file: its directory handles
// and the memory of the last input.
struct Worker {
  OpenDirectories dirs;
  Bytes input;
};

void convertOne(Worker& worker, const BatchFile& file, const BatchOptions& options, FileResult& result) {
  if (!file.problem.empty()) {
    result.reason = file.problem;
    return;
  }
  // A run again after an interruption skips the finished files, and takes
  // again those whose output is not whole (a power cut can leave one cut).
  bool replace = options.force;
  if (!options.force) {
    switch (outputState(worker.dirs, file, result.reason)) {
      case OutputState::Missing:
        break;
      case OutputState::Whole:
        result.outcome = FileOutcome::Skipped;
        return;
      case OutputState::Cut:
        replace = true;
        result.redone = true;
        break;
      case OutputState::NotAFile:
        result.reason = "the output " + file.outputName + " exists and is not a regular file: not replaced";
        return;
      case OutputState::Unreadable:
        return;
    }
  }
  ByteView input;
  if (!readBatchInput(worker.dirs, file, worker.input, input, result.reason)) return;
  Conversion c = convertFile(file.kind, input, options.answers);
  if (!c.ok) {
    result.reason = c.reason;
    return;
  }
  switch (placeBatchOutput(worker.dirs, file, c.bytes, replace, result.reason)) {
    case PlaceResult::Written:
      result.outcome = FileOutcome::Converted;
      result.points = c.points;
      result.warning = std::move(c.warning);
      return;
    case PlaceResult::Exists:
      result.outcome = FileOutcome::Skipped;
      return;
    case PlaceResult::Failed:
      return;
  }
}

// Two inputs that would write the same output (SHEET1.PTA and SHEET1.pta):
// the later one fails. The outputs so far are kept as the hashes of their paths, sorted: 8 bytes
// a file, so that memory stays flat over a large archive.
void markDuplicateOutputs(std::vector<BatchFile>& files, std::vector<std::size_t>& seen) {
  std::vector<std::pair<std::size_t, std::size_t>> keys;  // hash, index in files
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].problem.empty())
      keys.emplace_back(std::hash<std::string>{}(files[i].outputDir + '/' + files[i].outputName), i);
  std::sort(keys.begin(), keys.end());      // of equal outputs, the first file first
  auto before = seen.end() - seen.begin();  // the outputs of earlier lots, sorted
  for (std::size_t k = 0; k < keys.size(); ++k) {
    auto [key, i] = keys[k];
    if ((k > 0 && keys[k - 1].first == key) || std::binary_search(seen.begin(), seen.begin() + before, key))
      files[i].problem = "another input of this run has the same output " + files[i].outputName;
    else
      seen.push_back(key);
  }
  std::inplace_merge(seen.begin(), seen.begin() + before, seen.end());
}

// Adds the outcomes of the files that were taken to the totals.
void addResults(const std::vector<BatchFile>& files, const std::vector<FileResult>& results, Totals& totals) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileResult& r = results[i];
    if (!r.taken) continue;
    switch (r.outcome) {
      case FileOutcome::Converted:
        ++totals.converted;
        totals.points += r.points;
        if (r.redone)
          totals.warnings.emplace_back(
              files[i].input, "its output " + files[i].outputName + " was not whole (cut short): converted again");
        if (!r.warning.empty()) totals.warnings.emplace_back(files[i].input, "warning: " + r.warning);
        break;
      case FileOutcome::Skipped:
        ++totals.skipped;
        break;
      case FileOutcome::Failed:
        ++totals.failed;
        totals.failures.emplace_back(files[i].input, r.reason);
        break;
    }
  }
}

ArchiveWalk batchWalk(const BatchOptions& options) {
  ArchiveWalk::Options walk;
  walk.kinds = options.importing ? kTextKinds : kVersion2Kinds;
  walk.recursive = options.recursive;
  walk.outputRoot = options.outputRoot;
  return ArchiveWalk(options.paths, walk);
}

long countFiles(const BatchOptions& options) {
  ArchiveWalk walk = batchWalk(options);
  std::vector<BatchFile> files;
  long total = 0;
  while (walk.next(kChunkFiles, files)) total += static_cast<long>(files.size());
  return total;
}

bool writeReport(NamedOutput& output, const BatchOptions& options, const Totals& totals, double seconds,
                 bool interrupted) {
  nlohmann::ordered_json report;
  report["command"] = options.importing ? "import" : "export";
  report["converted"] = totals.converted;
  report["skipped"] = totals.skipped;
  report["failed"] = totals.failed;
  report["points"] = totals.points;
  report["seconds"] = seconds;
  report["interrupted"] = interrupted;
  report["failures"] = nlohmann::ordered_json::array();
  for (const auto& [file, reason] : totals.failures)
    report["failures"].push_back({{"file", shownName(file)}, {"reason", shownName(reason)}});
  report["warnings"] = nlohmann::ordered_json::array();
  for (const auto& [file, note] : totals.warnings)
    report["warnings"].push_back({{"file", shownName(file)}, {"message", shownName(note)}});
  std::string text = report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
  std::string reason;
  if (output.commit(ByteView(reinterpret_cast<const unsigned char*>(text.data()), text.size()), reason)) return true;
  std::fprintf(stderr, "asc %s: cannot write the report %s: %s\n", report["command"].get<std::string>().c_str(),
               options.reportPath.c_str(), reason.c_str());
  return false;
}

// The system gives no memory for one more file (or the library another
// error): that file fails, the run goes on; nothing escapes into the pool.
// A reason that finds no memory either makes the file one without memory.
void failWith(FileResult& result, const char* what) noexcept {
  result.outcome = FileOutcome::Failed;
  try {
    result.reason = std::string("cannot convert: ") + what;
  } catch (...) {
    result.noMemory = true;
  }
}

void convertGuarded(Worker& worker, const BatchFile& file, const BatchOptions& options, FileResult& result) noexcept {
  try {
    convertOne(worker, file, options, result);
  } catch (const std::bad_alloc&) {
    result.outcome = FileOutcome::Failed;
    result.noMemory = true;
  } catch (const std::exception& e) {  // the run goes on without this file
    failWith(result, e.what());
  } catch (...) {
    failWith(result, "an unknown error");
  }
  if (result.noMemory) result.reason = "out of memory";  // short enough to need no memory of its own
}

// The files that found no memory while every thread was at work are tried
// again one at a time, on the caller's thread, with the pool at rest and
// the memory the workers kept for their inputs given back first.
void retryWithoutMemory(std::vector<Worker>& workers, const std::vector<BatchFile>& files, const BatchOptions& options,
                        std::vector<FileResult>& results, const StopSignals& signals) {
  if (std::none_of(results.begin(), results.end(), [](const FileResult& r) { return r.noMemory; })) return;
  for (Worker& w : workers) Bytes().swap(w.input);
  malloc_trim(0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!results[i].noMemory || signals.stopped()) continue;
    results[i] = FileResult();
    results[i].taken = true;
    convertGuarded(workers[0], files[i], options, results[i]);
  }
}

}  // namespace

int runBatch(const BatchOptions& options) {
  const char* command = options.importing ? "import" : "export";
  // The report is opened before any work: one that cannot be written is a
  // wrong command line, and nothing is converted.
  NamedOutput report;
  std::string reason;
  if (!options.reportPath.empty() && !report.open(options.reportPath, reason)) {
    std::fprintf(stderr, "asc %s: cannot write the report %s: %s\n", command, options.reportPath.c_str(),
                 reason.c_str());
    return 2;
  }
  StopSignals signals;
  auto start = std::chrono::steady_clock::now();
  // Never more threads than can help (see WorkerPool::mostThreads), nor,
  // as the pool starts them, than files.
  int jobs = WorkerPool::threadsFor(options.jobs);
  // Every file takes and gives back the same few blocks of a few hundred
  // kilobytes. Kept by the allocator instead of handed back to the system
  // each time, they cost no page faults, and no unmapping that stops every
  // thread of the process.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // An arena a processor: each reserves 64 MiB of address space, and a
  // thread a job beyond that only waits on the processors anyway.
  mallopt(M_ARENA_MAX, WorkerPool::processors());
  std::vector<Worker> workers(static_cast<std::size_t>(jobs));
  for (Worker& w : workers) {
    w.dirs.outputRoot = options.outputRoot;
    w.dirs.beginWriteback = jobs > 1;
  }

  ProgressBar progress(!options.quiet, true, start);
  if (progress.shown()) progress.setTotal(countFiles(options));

  ArchiveWalk walk = batchWalk(options);
  std::vector<BatchFile> files, upcoming;
  std::vector<FileResult> results;
  std::vector<std::size_t> outputs;
  Totals totals;
  bool interrupted = false;
  auto work = [&](std::size_t worker, std::size_t i) {
    results[i].taken = true;
    convertGuarded(workers[worker], files[i], options, results[i]);
    progress.advance(results[i].outcome == FileOutcome::Failed);
  };
  WorkerPool pool(jobs, signals.flag());
  bool more = walk.next(kFirstFiles, files);
  if (more) markDuplicateOutputs(files, outputs);
  while (more && !interrupted) {
    results.assign(files.size(), FileResult());
    pool.start(files.size(), work);
    // The next files are found while these are converted.
    more = walk.next(kChunkFiles, upcoming);
    if (more) markDuplicateOutputs(upcoming, outputs);
    pool.finish();
    retryWithoutMemory(workers, files, options, results, signals);
    interrupted = signals.stopped();
    addResults(files, results, totals);
    files.swap(upcoming);
  }
  progress.finish();
  // What was written is on the disk before the run says so.
  bool synced = true;
  std::vector<dev_t> fileSystems;
  for (Worker& w : workers) synced = syncBatchOutputs(w.dirs, fileSystems, reason) && synced;
  if (!synced) {
    totals.failures.emplace_back(options.outputRoot.empty() ? "." : options.outputRoot, reason);
    ++totals.failed;
  }

  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A line a file: a name or a reason that holds a line feed cannot split one.
  for (const auto& [file, note] : totals.warnings)
    std::fprintf(stderr, "asc %s: %s: %s\n", command, shownName(file).c_str(), shownName(note).c_str());
  for (const auto& [file, why] : totals.failures)
    std::fprintf(stderr, "asc %s: %s: %s\n", command, shownName(file).c_str(), shownName(why).c_str());
  std::printf("%s%ld converted, %ld skipped, %ld failed, %ld points, %.2f seconds\n",
              interrupted ? "interrupted: " : "", totals.converted, totals.skipped, totals.failed, totals.points,
              seconds);
  std::fflush(stdout);
  bool reported = options.reportPath.empty() || writeReport(report, options, totals, seconds, interrupted);
  if (interrupted) return signals.status();
  return totals.failed > 0 || !reported ? 1 : 0;
}
