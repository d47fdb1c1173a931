// asc report: one self-contained HTML page for an archive: a sortable table
// with a row per file (kind, sheet, counts, Z range, the problems asc check
// finds) and each file's picture.
#include "plot/report.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "asc/archive.h"
#include "asc/commands.h"
#include "asc/inspect.h"
#include "asc/problems.h"
#include "plot/sheetplot.h"

namespace {

struct ReportOptions {
  std::vector<std::string> paths;
  std::string output;
  bool recursive = false;
};

ReportRow rowOf(const std::string& path) {
  InputFile file = readDataFile(path);
  ReportRow row;
  const LoadedFile& loaded = file.loaded;
  if (file.usable()) {
    if (isPointKind(loaded.kind)) {
      auto sheet = std::make_unique<PlotSheet>();
      sheet->name = path;
      sheetFromLoaded(loaded, *sheet);
      row = reportRowOfSheet(*sheet, loaded.kind);
    } else {
      auto boundary = std::make_unique<PlotBoundary>();
      boundary->name = path;
      boundaryFromLoaded(loaded, *boundary);
      row = reportRowOfBoundary(*boundary, loaded.kind);
    }
  }
  row.name = path;
  row.kind = loaded.kind;
  // The problems are the damage asc check reports; a message that does not
  // say where it is gets the line or record number in front.
  row.problems.clear();
  for (const Problem& p : fileProblems(file)) {
    if (p.warning) continue;
    std::string unit = file.known && isTextKind(loaded.kind) ? "line " : "record ";
    bool placed = p.message.rfind("line ", 0) == 0 || p.message.rfind("record ", 0) == 0;
    row.problems.push_back(p.where > 0 && !placed ? unit + std::to_string(p.where) + ": " + p.message : p.message);
  }
  return row;
}

int runReport(const ReportOptions& o) {
  // Opened first: a page that cannot be written is found before the work.
  NamedOutput output;
  std::string reason;
  if (!output.open(o.output, reason)) {
    std::cerr << "asc report: " << o.output << ": " << reason << '\n';
    return 2;
  }
  // One walk over every kind: a file argument as it is (reading says what
  // is wrong with it), a directory's data files sorted by path.
  std::vector<ReportRow> rows;
  bool walkProblems = false;
  ArchiveWalk walk = inspectionWalk(o.paths, o.recursive);
  std::vector<BatchFile> batch;
  while (walk.next(256, batch)) {
    for (const BatchFile& f : batch) {
      rows.push_back(rowOf(f.input));
      if (f.problem.empty()) continue;
      // A path the walk could not take: said here and in its row.
      std::cerr << "asc report: " << f.input << ": " << f.problem << '\n';
      rows.back().problems = {f.problem};
      walkProblems = true;
    }
  }
  std::string html = reportHtml(rows);
  if (!output.commit(ByteView(reinterpret_cast<const unsigned char*>(html.data()), html.size()), reason)) {
    std::cerr << "asc report: " << o.output << ": " << reason << '\n';
    return 1;
  }
  long damaged = std::count_if(rows.begin(), rows.end(), [](const ReportRow& r) { return !r.problems.empty(); });
  std::cerr << "asc report: " << rows.size() << " files, " << damaged << " damaged, written to " << o.output << '\n';
  return walkProblems ? 1 : 0;
}

}  // namespace

void addReportCommand(CLI::App& asc, int& status) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report =
      asc.add_subcommand("report", "Write one HTML page on an archive: a sortable table with each file's picture");
  report->add_option("PATH", options->paths, "Data files, and directories of them")->required();
  report
      ->add_option("-o,--output", options->output,
                   "The page to write (a file is replaced; a device, FIFO or link is written through)")
      ->required();
  report->add_flag("-r,--recursive", options->recursive, "Walk the subdirectories of directories too");
  report->callback([options, &status] { status = runReport(*options); });
}
