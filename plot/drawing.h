// What a picture of a sheet shows and where, in pixels: the frame, its
// graduation, the lines, the dots, the rings, the labels, the colour bar,
// the legend, the scale bar and the notes. Computed from the sheet and its
// boundary lines before anything is written; svg.cc only writes it out.
#pragma once

#include <string>
#include <vector>

#include "plot/sheetplot.h"
#include "plot/style.h"
#include "plot/view.h"

enum class Anchor { Start, Middle, End };

// Text as UTF-8 (the files' own text recoded by common/shown.h, names
// shown by it); the writer escapes it.
struct PlacedText {
  Pixel at;  // the start, middle or end of the baseline
  std::string text;
  Anchor anchor = Anchor::Start;
};

struct Segment {
  Pixel a, b;
};

struct Dot {
  Pixel at;
  double t = 0;  // Z on the colour scale, 0 lowest to 1 highest; NaN: no Z
};

struct ColourBar {
  bool shown = false;
  double x = 0, top = 0, height = 0;  // the bar, lowest Z at the bottom
  PlacedText title;
  std::vector<Segment> ticks;        // at round values of Z
  std::vector<PlacedText> tickText;  // beside them
};

enum class LegendMark { Dot, Line, Ring };

struct LegendEntry {
  LegendMark mark = LegendMark::Dot;
  Pixel at;  // the middle of the mark
  PlacedText text;
};

struct ScaleBar {
  bool shown = false;
  double x = 0, y = 0, pixels = 0;  // the bar's left end, top and length
  std::string length;               // "2 km"
  Pixel north;                      // the north arrow's tip
};

struct SheetDrawing {
  const PictureStyle* style = &kFullPicture;
  double width = 0, height = 0;
  std::string name;                                    // the picture's title
  std::vector<PlacedText> heading;                     // the file name, the facts, the boundary files
  std::vector<Pixel> frame;                            // the outline; empty: no frame
  std::vector<Segment> ticks;                          // the graduation on all four edges
  std::vector<PlacedText> tickText;                    // its labels, outside every edge
  std::vector<std::vector<std::vector<Pixel>>> lines;  // each line's runs, clipped
  std::vector<Dot> dots;
  std::vector<Pixel> rings;        // what stands out
  std::vector<PlacedText> labels;  // the points' labels, placed
  ColourBar bar;
  std::vector<LegendEntry> legend;
  ScaleBar scaleBar;
  std::vector<PlacedText> notes;      // those shown, with "and N more"
  std::vector<std::string> findings;  // every note
};

SheetDrawing drawingOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries,
                       const PlotOptions& options);
// The drawing as SVG text.
std::string svgOf(const SheetDrawing& drawing);
