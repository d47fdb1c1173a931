// The archive report: one self-contained HTML page with a sortable table,
// one row per file, each sheet's picture inline.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/datafiles.h"
#include "geometry/angles.h"

struct ReportRow {
  std::string name;  // the path as given
  FileKind kind = FileKind::PointFile;
  bool hasCorners = false;
  CornerSet corners;
  int scale = 0;    // 0 or less: not given
  int points = -1;  // -1: not an observed point file, or unreadable
  int lines = -1;   // -1: not a boundary file, or unreadable
  int boundaryPoints = -1;
  bool hasZ = false;
  float zmin = 0, zmax = 0;
  std::vector<std::string> problems;  // none: the file is clean
  std::string svg;                    // the picture (a thumbnail), or empty
};

// Everything a row shows that a file's bytes give: the facts, the picture
// and, as problems, the loading damage and what the picture found outside
// the frame.
ReportRow reportRowOf(std::string_view name, FileKind kind, ByteView bytes);
// The same from a file loaded already (problems: what the picture notes).
struct PlotSheet;
struct PlotBoundary;
ReportRow reportRowOfSheet(const PlotSheet& sheet, FileKind kind);
ReportRow reportRowOfBoundary(const PlotBoundary& boundary, FileKind kind);

// The page. Pictures are kept as one block of text in the page and each is
// drawn only when its row comes into view, so that a page of thousands of
// files opens in about a second.
std::string reportHtml(const std::vector<ReportRow>& rows);
