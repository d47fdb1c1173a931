#include "asc/summary.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "asc/inspect.h"
#include "asc/pool.h"
#include "asc/problems.h"
#include "asc/progress.h"
#include "common/floatdecimal.h"
#include "common/shown.h"
#include "formats/pointfile.h"

namespace {

std::string unitsText(const Units& units) {
  std::string text(units.data(), units.size());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return latin1ToUtf8(text);
}

// A sheet's limits, west and east turned to count east positive; in double
// precision, so that a footprint's corner is the limit itself.
Footprint footprintOf(const CornerSet& c) {
  Footprint f;
  f.south = degreesOfDms(c.rows[SouthernLatitude]);
  f.north = degreesOfDms(c.rows[NorthernLatitude]);
  f.west = -degreesOfDms(c.rows[WesternLongitude]);
  f.east = -degreesOfDms(c.rows[EasternLongitude]);
  return f;
}

// Limits a map can place: latitudes within the poles, longitudes within
// half a turn, south below north.
bool onTheGlobe(const Footprint& f) {
  auto within = [](double v, double limit) { return v >= -limit && v <= limit; };
  return within(f.south, 90) && within(f.north, 90) && within(f.west, 180) && within(f.east, 180) && f.south <= f.north;
}

// The Z range as the importer forms it, over the points whose Z is a
// number: a damaged file's NaN or infinite Z is left out.
void addZ(FileSummary& s, const float* z, int count) {
  float finite[kMaxPoints];
  int n = 0;
  for (int i = 0; i < std::min(count, kMaxPoints); ++i) {
    if (std::isfinite(z[i])) finite[n++] = z[i];
  }
  if (n == 0) return;
  SheetValues range;
  formZRange(range, finite, n);
  // As the file holds it: the shortest decimal of the single-precision value.
  s.zmin = shortestDecimal(range.zmin);
  s.zmax = shortestDecimal(range.zmax);
  s.hasZ = true;
}

// The sheet values as far as the file loaded: a .PTB's corners are those
// asc export would write, turned back from the sheet record.
void pointSummary(const LoadedFile& f, FileSummary& s) {
  if (!(f.sheetKnown || f.cornersKnown)) return;
  const PointText& text = *f.pointText;
  s.scale = std::max(f.pointFile->sheet.scale, 0);
  s.units = unitsText(unitsOfTitle(f.pointFile->title));
  s.points = f.pointsLoaded;
  addZ(s, f.kind == FileKind::PointText ? text.z : f.pointFile->points.z, f.pointsLoaded);
  if (!f.cornersKnown || !onTheGlobe(footprintOf(text.header.corners))) return;
  s.hasFootprint = true;
  s.footprint = footprintOf(text.header.corners);
}

// The box of every point of the lines the file owns.
void boundarySummary(const LoadedFile& f, FileSummary& s) {
  if (!f.linesKnown) return;
  const BoundaryStore& store = f.boundary->store;
  s.lines = 0;
  s.points = 0;
  int offset = 0;
  int lines = std::clamp<int>(store.lineCount, 0, kMaxLines);
  for (int k = 0; k < lines; ++k) {
    int length = store.length[k];
    int count = std::abs(length);
    if (length > 0) {
      ++s.lines;
      for (int i = offset; i < offset + count && i < kMaxBoundaryPoints; ++i) {
        double lon = -packedToDegrees(store.longitude[i]);
        double lat = packedToDegrees(store.latitude[i]);
        Footprint& box = s.footprint;
        if (!s.hasFootprint) box = {lon, lat, lon, lat};
        box = {std::min(box.west, lon), std::min(box.south, lat), std::max(box.east, lon), std::max(box.north, lat)};
        s.hasFootprint = true;
        ++s.points;
      }
    }
    offset += count;
  }
  if (s.hasFootprint && !onTheGlobe(s.footprint)) s.hasFootprint = false;
}

}  // namespace

FileSummary summarize(const InputFile& file) {
  FileSummary s;
  s.path = shownName(file.path);
  s.known = file.known;
  s.kind = file.loaded.kind;
  // A message that does not say where it is gets the line or record number
  // in front. Warnings leave the verdict alone.
  for (const Problem& p : fileProblems(file)) {
    std::string unit = file.known && isTextKind(s.kind) ? "line " : "record ";
    bool placed = p.message.rfind("line ", 0) == 0 || p.message.rfind("record ", 0) == 0;
    (p.warning ? s.warnings : s.problems)
        .push_back(p.where > 0 && !placed ? unit + std::to_string(p.where) + ": " + p.message : p.message);
  }
  if (!file.usable()) return s;
  s.verdict = s.problems.empty() ? Verdict::Clean : Verdict::Damaged;
  if (isPointKind(s.kind)) {
    pointSummary(file.loaded, s);
  } else {
    boundarySummary(file.loaded, s);
  }
  return s;
}

const char* verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Clean:
      return "clean";
    case Verdict::Damaged:
      return "damaged";
    case Verdict::Unreadable:
      return "unreadable";
  }
  return "";
}

std::vector<BatchFile> walkedFiles(const std::vector<std::string>& paths, bool recursive) {
  ArchiveWalk walk = inspectionWalk(paths, recursive);
  std::vector<BatchFile> files, batch;
  while (walk.next(256, batch)) files.insert(files.end(), batch.begin(), batch.end());
  return files;
}

std::vector<BatchFile> takenFiles(const std::vector<std::string>& paths, bool recursive, const char* command,
                                  bool& problems) {
  std::vector<BatchFile> files;
  problems = false;
  for (BatchFile& f : walkedFiles(paths, recursive)) {
    if (f.problem.empty()) {
      files.push_back(std::move(f));
      continue;
    }
    std::fprintf(stderr, "asc %s: %s: %s\n", command, shownName(f.input).c_str(), f.problem.c_str());
    problems = true;
  }
  return files;
}

bool loadEach(const std::vector<BatchFile>& files, int jobs, bool quiet, const std::atomic<bool>& stop,
              const std::function<void(std::size_t, const InputFile&)>& use) {
  if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<char> done(files.size(), 0);
  ProgressBar progress(!quiet, false, std::chrono::steady_clock::now());
  progress.setTotal(static_cast<long>(files.size()));
  WorkerPool pool(jobs, stop);
  pool.start(files.size(), [&](std::size_t, std::size_t i) {
    use(i, readWalked(files[i]));
    done[i] = 1;
    progress.advance(false);
  });
  pool.finish();
  progress.finish();
  return std::find(done.begin(), done.end(), 0) == done.end();
}

namespace {

std::atomic<bool> stopRequested{false};
volatile sig_atomic_t stopSignal = 0;
struct sigaction oldInt {
}, oldTerm{};

void onStopSignal(int signal) {
  stopSignal = signal;
  stopRequested.store(true);
}

}  // namespace

StopSignals::StopSignals() {
  stopRequested.store(false);
  stopSignal = 0;
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  stop.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &oldInt);
  sigaction(SIGTERM, &stop, &oldTerm);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
}

const std::atomic<bool>& StopSignals::flag() const { return stopRequested; }

int StopSignals::status() const { return 128 + (stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT); }

int stoppedBeforeWriting(const StopSignals& signals, const char* command, const std::string& output) {
  std::fprintf(stderr, "asc %s: interrupted; %s not written\n", command, output.c_str());
  return signals.status();
}

int endOfWrittenRun(const StopSignals& signals, const char* command, const std::string& written, int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  if (!signals.stopped()) return status;
  std::fprintf(stderr, "asc %s: interrupted while writing; %s written whole\n", command, written.c_str());
  return signals.status();
}
