// The ground a picture shows and how it maps onto pixels: the sheet's frame
// in its map grid, the boundary lines projected onto the sheet, the view
// from metres to pixels, and the clipping of what is drawn to the map area.
#pragma once

#include <string>
#include <vector>

#include "plot/sheetplot.h"

struct Ground {  // metres east and north on the sheet's grid
  double x = 0, y = 0;
};

struct Pixel {
  double x = 0, y = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Frame {
  bool valid = false;
  Ground corner[4];  // south-west, north-west, north-east, south-east
  // The outline: the corners, and between them the edges' parallels and
  // meridians as the projection bends them, where the corner angles are known.
  std::vector<Ground> outline;
  // A box wholly inside the outline, for a quick answer to most points.
  Box inner{0, 0, -1, -1};
};

// The frame of a sheet; not valid when it has none or its corners enclose no area.
Frame frameOf(const PlotSheet& sheet);
// Inside the outline or within a metre of it (the stored corners and points
// are whole metres).
bool insideFrame(const Frame& frame, Ground p);

// A boundary line projected: runs of consecutive projectable points.
struct ProjectedLine {
  int number = 0;  // from 1, as the file counts its lines
  std::vector<std::vector<Ground>> pieces;
};

// One boundary data set projected, and the points that could not be.
struct ProjectedSet {
  std::vector<ProjectedLine> lines;
  int unprojected = 0;
  int firstLine = 0, firstPoint = 0;  // the first that could not be, both from 1
  int points = 0;                     // the points projected
};

// The meridian the lines are projected onto: the sheet's own, or without a
// sheet the middle of the lines' longitudes.
double centralMeridianOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries);
ProjectedSet projectLines(const PlotBoundary& boundary, double centralMeridian);

// Map metres to picture pixels: equal scale in X and Y, north up.
struct View {
  Box ground;                                       // metres
  double scale = 1;                                 // pixels per metre
  double left = 0, top = 0, width = 0, height = 0;  // the map area in pixels
  double px(double x) const { return left + (x - ground.x0) * scale; }
  double py(double y) const { return top + (ground.y1 - y) * scale; }
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// The ground the picture shows: the frame, or without one everything drawn,
// with a margin. measured is false when nothing gave it (no frame, nothing
// to draw): then it is an arbitrary square.
Box groundOf(const Frame& frame, const PlotSheet& sheet, const std::vector<ProjectedSet>& sets, bool& measured);
View viewOf(const Box& ground, double maxWidth, double maxHeight, double left, double top);

// The pixel of a ground point, held inside the map area; false when it had
// to be moved there.
bool place(const View& view, Ground p, Pixel& at);
// The parts of a line inside the map area, in pixels: each run one stroke;
// a run of one pixel is a lone point, drawn as a dot.
std::vector<std::vector<Pixel>> clippedRuns(const View& view, const ProjectedLine& line);
