// A sheet's sketch for the archive report: its picture on a coarse grid of
// cells, small enough to embed for every file of a large archive (a few
// hundred bytes, however many points or lines the file holds) and drawn by
// the page when the file's row is seen or opened.
//
// Each cell is empty, holds points (the class of the highest Z among them,
// on kZClasses steps from the sheet's lowest Z to its highest), or boundary
// line, or both. The frame is the four corners, in tenths of a cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/sheetplot.h"

inline constexpr int kSketchCells = 40;  // along the longer side
inline constexpr int kZClasses = 8;

struct Sketch {
  int width = 0, height = 0;  // cells; 0: nothing to draw
  bool hasFrame = false;
  int frameX[4] = {}, frameY[4] = {};  // tenths of a cell from the top left
  // Per cell, row by row from the top: -1 no point, else the Z class.
  std::vector<std::int8_t> zClass;
  std::vector<bool> line;  // per cell: a boundary line crosses it
};

// The sketch of a sheet, of a boundary file alone (sheet without hasSheet),
// or of both together.
Sketch sketchOf(const PlotSheet& sheet, const PlotBoundary* boundary);

// The text the page decodes, in characters that need no escaping in HTML or
// JSON: "W H", the frame, the cells with points as bits, the classes of
// those cells (3 bits each), the cells with lines as bits; the bit strings
// six bits a character of A-Z a-z 0-9 - _ (first bit highest), parts split
// by blanks, "." for a part with nothing in it.
// Empty when there is nothing to draw.
std::string sketchText(const Sketch& sketch);
