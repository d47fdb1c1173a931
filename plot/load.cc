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

}  // namespace

void sheetFromPointFile(const PointFile& file, const FileDamage& damage, PlotSheet& sheet) {
  if (damage) {
    sheet.problems.push_back(describeDamage(FileKind::PointFile, damage));
    // The sheet record is whole when the damage lies after it; the points
    // are whole when only the labels are missing.
    bool sheetRead = damage.where > 3 || damage.damage == Damage::TooManyPoints;
    if (!sheetRead) return;
  }
  sheet.hasSheet = true;
  sheet.sheet = file.sheet;
  sheet.pointCount = damage && damage.where <= 4 ? 0 : std::clamp<int>(file.sheet.pointCount, 0, kMaxPoints);
  std::copy_n(file.title.begin() + kUnitsWordOffset, sheet.units.size(), sheet.units.begin());
  sheet.points = file.points;
  if (damage && damage.where == 5) {
    for (int i = 0; i < kMaxPoints; ++i) sheet.points.label[i] = blankText<8>();
  }
  sheet.hasCorners = cornersOfSheet(file.sheet, sheet.corners);
}

void sheetFromPointText(const PointText& text, const FileDamage& damage, PlotSheet& sheet) {
  if (damage.damage == Damage::HeaderUnreadable) {
    sheet.problems.push_back(describeDamage(FileKind::PointText, damage));
    return;
  }
  sheet.units = text.header.units;
  sheet.corners = text.header.corners;
  sheet.sheet.scale = text.header.scale;
  if (!computeSheet(text.header.corners, sheet.sheet)) {
    sheet.problems.push_back("sheet corners are outside the projection range");
    return;
  }
  sheet.hasSheet = true;
  sheet.hasCorners = true;
  // Projected exactly as the importer projects them; the points before the
  // first one outside the range are drawn.
  int outside = projectPoints(text, sheet.sheet, sheet.points);
  sheet.pointCount = std::clamp<int>(sheet.sheet.pointCount, 0, std::min(text.count, kMaxPoints));
  if (outside >= 0) {
    sheet.pointCount = std::min(sheet.pointCount, outside);
    sheet.problems.push_back("line " + std::to_string(outside + 2) + ": the point is outside the projection range");
  } else if (damage) {
    sheet.problems.push_back(describeDamage(FileKind::PointText, damage));
  }
}

void boundaryFromStore(const BoundaryStore& store, FileKind kind, const FileDamage& damage, PlotBoundary& boundary) {
  if (damage) boundary.problems.push_back(describeDamage(kind, damage));
  // A version-2 file is refused whole; a text file's lines before its
  // damage are drawn.
  boundary.loaded = kind == FileKind::BoundaryText ? damage.damage != Damage::HeaderUnreadable : !damage;
  if (boundary.loaded) boundary.store = store;
}

std::unique_ptr<PlotSheet> loadPlotSheet(std::string_view name, FileKind kind, ByteView bytes) {
  auto sheet = std::make_unique<PlotSheet>();
  sheet->name = name;
  if (kind == FileKind::PointFile) {
    auto file = std::make_unique<PointFile>();
    FileDamage damage = readPointFile(bytes, *file);
    sheetFromPointFile(*file, damage, *sheet);
  } else if (kind == FileKind::PointText) {
    auto text = std::make_unique<PointText>();
    FileDamage damage = readPointText(bytes, *text);
    sheetFromPointText(*text, damage, *sheet);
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
    boundaryFromStore(file->store, kind, damage, *boundary);
  } else if (kind == FileKind::BoundaryText) {
    auto store = std::make_unique<BoundaryStore>();
    FileDamage damage = readBoundaryText(bytes, *store);
    boundaryFromStore(*store, kind, damage, *boundary);
  } else {
    boundary->problems.push_back("not a boundary file");
  }
  return boundary;
}
