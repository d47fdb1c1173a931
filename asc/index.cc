// asc index: one footprint a file, written through GDAL, so that a GIS shows
// where the sheets of an archive are and which are damaged.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "asc/commands.h"
#include "asc/indexfile.h"
#include "asc/summary.h"
#include "common/shown.h"

namespace {

int runIndex(const ArchiveOptions& o) {
  IndexTarget target;
  std::string reason;
  if (!prepareIndex(o.output, target, reason)) {
    std::fprintf(stderr, "asc index: %s: %s\n", shownName(o.output).c_str(), reason.c_str());
    return 2;
  }
  if (!target.note.empty())
    std::fprintf(stderr, "asc index: %s: %s\n", shownName(o.output).c_str(), target.note.c_str());
  // A path the walk could not take (a directory without data files) is no
  // feature of the layer: it is said, and the run fails.
  bool walkProblems = false;
  std::vector<BatchFile> files = takenFiles(o.paths, o.recursive, "index", walkProblems);
  StopSignals signals;
  std::vector<FileSummary> summaries(files.size());
  bool whole = loadEach(files, o.jobs, o.quiet, signals.flag(),
                        [&summaries](std::size_t i, const InputFile& file) { summaries[i] = summarize(file); });
  if (!whole || signals.stopped()) return stoppedBeforeWriting(signals, "index", shownName(o.output));
  // Until its files are put in place a stop leaves the old index as it was;
  // once they are, the index is written and the run reports it.
  IndexWrite written = writeIndex(target, summaries, signals.flag(), reason);
  if (written == IndexWrite::Stopped) return stoppedBeforeWriting(signals, "index", shownName(o.output));
  if (written == IndexWrite::Failed) {
    std::fprintf(stderr, "asc index: %s: %s\n", shownName(o.output).c_str(), reason.c_str());
    return 1;
  }
  long clean = 0, unreadable = 0, placed = 0;
  for (const FileSummary& s : summaries) {
    if (s.verdict != Verdict::Clean)
      std::fprintf(stderr, "asc index: %s: %s\n", s.path.c_str(), s.problems.front().c_str());
    clean += s.verdict == Verdict::Clean;
    unreadable += s.verdict == Verdict::Unreadable;
    placed += s.hasFootprint;
  }
  long count = static_cast<long>(summaries.size());
  std::printf("%ld files, %ld clean, %ld damaged, %ld unreadable, %ld without a footprint; %s written\n", count, clean,
              count - clean - unreadable, unreadable, count - placed, shownName(o.output).c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return clean == count && !walkProblems ? 0 : 1;
}

}  // namespace

void addIndexCommand(CLI::App& asc, int& status) {
  addArchiveCommand(asc, status,
                    {"index", "Write the footprints of an archive's files as a GIS layer",
                     "The layer to write; its extension names the format (default index.gpkg; .geojson, .shp, ...)",
                     "FILE", "index.gpkg"},
                    runIndex);
}
