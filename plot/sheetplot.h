// Pictures of survey sheets: one sheet's frame, points and boundary lines as
// SVG text, drawn in the sheet's own map grid.
//
// The frame comes from the sheet's four corners (XC, YC); points are dots
// coloured by Z on the viridis scale; boundary points, which are geographic,
// are projected onto the sheet's central meridian exactly as the corners are.
// The same input always gives the same bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/boundaryfile.h"
#include "formats/datafiles.h"
#include "formats/loadedfile.h"
#include "formats/pointfile.h"
#include "formats/pointtext.h"
#include "geometry/angles.h"

// One sheet as a picture needs it. hasSheet false: no frame (boundary files
// alone), the picture is framed by the lines themselves.
struct PlotSheet {
  std::string name;  // shown in the title block
  bool hasSheet = false;
  SheetValues sheet;
  Units units = blankText<4>();
  // The geographic limits where they are known, for the frame's graduation.
  bool hasCorners = false;
  CornerSet corners;
  int pointCount = 0;  // points of the store to draw
  PointStore points;
  std::vector<std::string> problems;  // what loading found; shown under the picture
};

// One boundary data set; skipped lines (negative lengths) are not drawn.
struct PlotBoundary {
  std::string name;
  bool loaded = false;  // false: nothing to draw (problems say why)
  BoundaryStore store;
  std::vector<std::string> problems;
};

struct PlotOptions {
  bool labels = false;     // each point's label beside it
  bool thumbnail = false;  // small, no text: for the report's table
};

struct SheetPicture {
  std::string svg;
  // One line for each thing that stands out (a point or a line outside the
  // frame, a position that cannot be drawn), loading problems first.
  std::vector<std::string> notes;
};

// Loading from a file's bytes, each recording what goes wrong in problems and
// keeping what can still be drawn. The kind comes from the caller (see
// kindOfFileName).
std::unique_ptr<PlotSheet> loadPlotSheet(std::string_view name, FileKind kind, ByteView bytes);
std::unique_ptr<PlotBoundary> loadPlotBoundary(std::string_view name, FileKind kind, ByteView bytes);

// The same from a file loaded already: what loaded, and its damage as the
// problems. A .PTA's points are projected onto its sheet exactly as the
// importer projects them.
void sheetFromLoaded(const LoadedFile& file, PlotSheet& sheet);
void boundaryFromLoaded(const LoadedFile& file, PlotBoundary& boundary);

// The picture of one sheet with any number of boundary data sets. sheet may
// have no frame (hasSheet false); then the lines' own extent frames the view.
SheetPicture plotSheet(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries,
                       const PlotOptions& options);

// The viridis colour at t in [0, 1] (clamped) as "#rrggbb".
std::string viridisColour(double t);
