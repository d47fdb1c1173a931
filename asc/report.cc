// asc report: one self-contained HTML page on an archive: a map of the
// files' footprints and a table with a line a file (kind, verdict, counts, Z
// range, the problems asc check finds), each file's sketch drawn when seen.
#include "plot/report.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <memory>

#include "asc/archive.h"
#include "asc/commands.h"
#include "asc/summary.h"
#include "common/shown.h"
#include "plot/sheetplot.h"
#include "plot/sketch.h"

namespace {

// What a file's sketch shows: the sheet, or the boundary lines, as far as
// the file loads.
std::string sketchOfFile(const InputFile& file) {
  if (!file.usable()) return "";
  if (isPointKind(file.loaded.kind)) {
    auto sheet = std::make_unique<PlotSheet>();
    sheetFromLoaded(file.loaded, *sheet);
    return sketchText(sketchOf(*sheet, nullptr));
  }
  auto boundary = std::make_unique<PlotBoundary>();
  boundaryFromLoaded(file.loaded, *boundary);
  PlotSheet none;
  return sketchText(sketchOf(none, boundary.get()));
}

ReportRow rowOf(const InputFile& file) {
  FileSummary s = summarize(file);
  ReportRow row;
  row.name = s.path;
  row.kind = s.known ? kindFacts(s.kind).code : "";
  row.verdict = verdictName(s.verdict);
  row.problems = std::move(s.problems);
  row.warnings = std::move(s.warnings);
  row.scale = s.scale;
  row.units = s.units;
  row.points = s.points;
  row.lines = s.lines;
  row.hasZ = s.hasZ;
  row.zmin = s.zmin;
  row.zmax = s.zmax;
  row.hasFootprint = s.hasFootprint;
  row.west = s.footprint.west;
  row.south = s.footprint.south;
  row.east = s.footprint.east;
  row.north = s.footprint.north;
  row.sketch = sketchOfFile(file);
  return row;
}

int runReport(const ArchiveOptions& o) {
  // Opened first: a page that cannot be written is found before the work.
  NamedOutput output;
  std::string reason;
  if (!output.open(o.output, reason)) {
    std::cerr << "asc report: " << o.output << ": " << reason << '\n';
    return 2;
  }
  std::vector<BatchFile> files = walkedFiles(o.paths, o.recursive);
  bool walkProblems = false;
  for (const BatchFile& f : files) {
    if (f.problem.empty()) continue;
    // A path the walk could not take: said here and in its row.
    std::cerr << "asc report: " << shownName(f.input) << ": " << f.problem << '\n';
    walkProblems = true;
  }
  std::vector<ReportRow> rows(files.size());
  StopSignals signals;
  bool whole = loadEach(files, o.jobs, o.quiet, signals.flag(),
                        [&rows](std::size_t i, const InputFile& file) { rows[i] = rowOf(file); });
  if (!whole || signals.stopped()) return stoppedBeforeWriting(signals, "report", o.output);
  std::string html = reportHtml(rows);
  if (!output.commit(ByteView(reinterpret_cast<const unsigned char*>(html.data()), html.size()), reason)) {
    std::cerr << "asc report: " << o.output << ": " << reason << '\n';
    return 1;
  }
  // Counted as the page and the index count them.
  auto count = [&rows](Verdict v) {
    return std::count_if(rows.begin(), rows.end(), [v](const ReportRow& r) { return r.verdict == verdictName(v); });
  };
  long clean = count(Verdict::Clean);
  // The summary line on standard output, as import, export and index give it.
  std::cout << rows.size() << " files, " << clean << " clean, " << count(Verdict::Damaged) << " damaged, "
            << count(Verdict::Unreadable) << " unreadable; " << o.output << " written\n";
  // The page is written whole either way; the status gives the verdict, as
  // check and index give it.
  return walkProblems || clean != static_cast<long>(rows.size()) ? 1 : 0;
}

}  // namespace

void addReportCommand(CLI::App& asc, int& status) {
  addArchiveCommand(asc, status,
                    {"report",
                     "Write one HTML page on an archive: a map of the footprints and a table that sorts and "
                     "filters",
                     "The page to write (a file is replaced; a device, FIFO or link is written through)"},
                    runReport);
}
