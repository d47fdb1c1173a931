// Loading the data files for a picture: the one reading every tool shares,
// keeping whatever can still be drawn when a file is damaged.
#include <algorithm>
#include <cmath>

#include "plot/sheetplot.h"

namespace {

// What loading found: the damage, then the warnings, as check gives them.
std::vector<std::string> loadingProblems(const LoadedFile& f) {
  std::vector<std::string> problems = damageMessages(f);
  for (const FileDamage& w : f.warnings) problems.push_back("warning: " + placedMessage(f.kind, w));
  return problems;
}

}  // namespace

void sheetFromLoaded(const LoadedFile& f, PlotSheet& sheet) {
  sheet.problems = loadingProblems(f);
  if (!isPointKind(f.kind) || !f.pointFile || !(f.sheetKnown || f.cornersKnown)) return;
  const PointFile& file = *f.pointFile;
  sheet.units = unitsOfTitle(file.title);
  sheet.sheet.scale = file.sheet.scale;
  if (f.cornersKnown) sheet.corners = f.pointText->header.corners;
  if (!f.sheetKnown) return;
  sheet.hasSheet = true;
  sheet.hasCorners = f.cornersKnown;
  sheet.sheet = file.sheet;
  // The points that loaded; a .PTA's points that the projection cannot take
  // are named among the problems, not drawn.
  int n = 0;
  for (int i = 0; i < f.pointsLoaded; ++i) {
    bool placed = std::isfinite(file.points.x[i]) && std::isfinite(file.points.y[i]);
    if (f.kind == FileKind::PointText && !placed) continue;
    sheet.points.x[n] = file.points.x[i];
    sheet.points.y[n] = file.points.y[i];
    sheet.points.z[n] = file.points.z[i];
    sheet.points.label[n] = file.points.label[i];
    ++n;
  }
  sheet.pointCount = n;
}

void boundaryFromLoaded(const LoadedFile& f, PlotBoundary& boundary) {
  boundary.problems = loadingProblems(f);
  boundary.loaded = !isPointKind(f.kind) && f.boundary && f.linesKnown;
  if (boundary.loaded) boundary.store = f.boundary->store;
}

std::unique_ptr<PlotSheet> loadPlotSheet(std::string_view name, FileKind kind, ByteView bytes) {
  auto sheet = std::make_unique<PlotSheet>();
  sheet->name = name;
  if (!isPointKind(kind)) {
    sheet->problems.push_back("not an observed point file");
    return sheet;
  }
  sheetFromLoaded(loadDataFile(kind, bytes), *sheet);
  return sheet;
}

std::unique_ptr<PlotBoundary> loadPlotBoundary(std::string_view name, FileKind kind, ByteView bytes) {
  auto boundary = std::make_unique<PlotBoundary>();
  boundary->name = name;
  if (isPointKind(kind)) {
    boundary->problems.push_back("not a boundary file");
    return boundary;
  }
  boundaryFromLoaded(loadDataFile(kind, bytes), *boundary);
  return boundary;
}
