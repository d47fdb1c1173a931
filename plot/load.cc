// Loading the data files for a picture: the same readers the programs use,
// keeping whatever can still be drawn when a file is damaged.
#include <algorithm>

#include "formats/boundarytext.h"
#include "formats/pointtext.h"
#include "formats/sheet.h"
#include "geometry/projection.h"
#include "plot/sheetplot.h"

namespace {

// The corner set of a version-2 file, rebuilt to whole seconds from its
// south-west and north-east corners as the exporter rebuilds it.
bool cornersOfSheet(const SheetValues& sheet, CornerSet& corners) {
  auto southWest = mapToPacked(sheet.xc[0], sheet.yc[0], sheet.centralMeridian);
  auto northEast = mapToPacked(sheet.xc[2], sheet.yc[2], sheet.centralMeridian);
  if (!southWest || !northEast) return false;
  corners.rows[SouthernLatitude] = roundToWholeSeconds(southWest->latitude);
  corners.rows[NorthernLatitude] = roundToWholeSeconds(northEast->latitude);
  corners.rows[WesternLongitude] = roundToWholeSeconds(southWest->longitude);
  corners.rows[EasternLongitude] = roundToWholeSeconds(northEast->longitude);
  return true;
}

void loadPointFileSheet(ByteView bytes, PlotSheet& sheet) {
  auto file = std::make_unique<PointFile>();
  FileDamage damage = readPointFile(bytes, *file);
  if (!damage) {
    sheetFromPointFile(*file, sheet);
    return;
  }
  sheet.problems.push_back(describeDamage(FileKind::PointFile, damage));
  // The sheet record is whole when the damage lies after it; the points are
  // whole when only the labels are missing.
  bool sheetRead = damage.where > 3 || damage.damage == Damage::TooManyPoints;
  if (!sheetRead) return;
  if (damage.where <= 4) file->sheet.pointCount = 0;
  if (damage.where == 5) {
    for (int i = 0; i < kMaxPoints; ++i) file->points.label[i] = blankText<8>();
  }
  sheetFromPointFile(*file, sheet);
}

void loadPointTextSheet(ByteView bytes, PlotSheet& sheet) {
  auto text = std::make_unique<PointText>();
  FileDamage damage = readPointText(bytes, *text);
  if (damage.damage == Damage::HeaderUnreadable) {
    sheet.problems.push_back(describeDamage(FileKind::PointText, damage));
    return;
  }
  sheet.units = text->header.units;
  sheet.corners = text->header.corners;
  sheet.sheet.scale = text->header.scale;
  if (!computeSheet(text->header.corners, sheet.sheet)) {
    sheet.problems.push_back("sheet corners are outside the projection range");
    return;
  }
  sheet.hasSheet = true;
  sheet.hasCorners = true;
  int outside = projectPoints(*text, sheet.sheet, sheet.points);
  sheet.pointCount = std::clamp<int>(sheet.sheet.pointCount, 0, std::min(text->count, kMaxPoints));
  if (outside >= 0) {
    sheet.pointCount = std::min(sheet.pointCount, outside);
    sheet.problems.push_back("line " + std::to_string(outside + 2) +
                             ": the point is outside the projection range");
  } else if (damage) {
    sheet.problems.push_back(describeDamage(FileKind::PointText, damage));
  }
  for (int i = 0; i < sheet.pointCount; ++i) sheet.points.label[i] = text->label[i];
}

}  // namespace

void sheetFromPointFile(const PointFile& file, PlotSheet& sheet) {
  sheet.hasSheet = true;
  sheet.sheet = file.sheet;
  sheet.pointCount = std::clamp<int>(file.sheet.pointCount, 0, kMaxPoints);
  std::copy_n(file.title.begin() + kUnitsWordOffset, sheet.units.size(), sheet.units.begin());
  sheet.points = file.points;
  sheet.hasCorners = cornersOfSheet(file.sheet, sheet.corners);
}

std::unique_ptr<PlotSheet> loadPlotSheet(std::string_view name, FileKind kind, ByteView bytes) {
  auto sheet = std::make_unique<PlotSheet>();
  sheet->name = name;
  if (kind == FileKind::PointFile) {
    loadPointFileSheet(bytes, *sheet);
  } else if (kind == FileKind::PointText) {
    loadPointTextSheet(bytes, *sheet);
  } else {
    sheet->problems.push_back("not an observed point file");
  }
  return sheet;
}

std::unique_ptr<PlotBoundary> loadPlotBoundary(std::string_view name, FileKind kind, ByteView bytes) {
  auto boundary = std::make_unique<PlotBoundary>();
  boundary->name = name;
  if (kind == FileKind::BoundaryFile) {
    auto file = std::make_unique<BoundaryFile>();
    FileDamage damage = readBoundaryFile(bytes, *file);
    if (damage) {
      boundary->problems.push_back(describeDamage(kind, damage));
      return boundary;
    }
    boundary->store = file->store;
    boundary->loaded = true;
  } else if (kind == FileKind::BoundaryText) {
    // A damaged data line ends the file; the lines before it are drawn.
    FileDamage damage = readBoundaryText(bytes, boundary->store);
    if (damage) boundary->problems.push_back(describeDamage(kind, damage));
    boundary->loaded = damage.damage != Damage::HeaderUnreadable;
  } else {
    boundary->problems.push_back("not a boundary file");
  }
  return boundary;
}
