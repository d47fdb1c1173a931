// asc report: one self-contained HTML page for an archive: a sortable table
// with a row per file (kind, sheet, counts, Z range, the problems asc check
// finds) and each file's picture.
#include "plot/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "asc/archive.h"
#include "asc/commands.h"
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

// The files of the report in order: a file argument as it is (loading says
// what is wrong with it), a directory's data files of every kind sorted by
// path (with -r those of its subdirectories too).
std::vector<std::string> reportFiles(const ReportOptions& o) {
  std::vector<std::string> files;
  for (const std::string& path : o.paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (bool text : {true, false}) {
      ArchiveWalk walk;
      walk.paths = {path};
      walk.recursive = o.recursive;
      walk.wantText = text;
      std::vector<BatchFile> batch;
      while (nextFiles(walk, 256, batch)) {
        for (const BatchFile& f : batch) found.push_back(f.input);
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

int runReport(const ReportOptions& o) {
  std::vector<ReportRow> rows;
  for (const std::string& path : reportFiles(o)) rows.push_back(rowOf(path));
  std::string html = reportHtml(rows);
  std::string reason;
  if (!placeNamedOutput(o.output, Bytes(html.begin(), html.end()), reason)) {
    std::cerr << "asc report: " << o.output << ": " << reason << '\n';
    return 1;
  }
  long damaged = std::count_if(rows.begin(), rows.end(), [](const ReportRow& r) { return !r.problems.empty(); });
  std::cerr << "asc report: " << rows.size() << " files, " << damaged << " damaged, written to " << o.output << '\n';
  return 0;
}

}  // namespace

void addReportCommand(CLI::App& asc, int& status) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* report =
      asc.add_subcommand("report", "Write one HTML page on an archive: a sortable table with each file's picture");
  report->add_option("PATH", options->paths, "Data files, and directories of them")->required();
  report->add_option("-o,--output", options->output, "The page to write (replaced if it exists)")->required();
  report->add_flag("-r,--recursive", options->recursive, "Walk the subdirectories of directories too");
  report->callback([options, &status] { status = runReport(*options); });
}
