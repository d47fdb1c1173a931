// Placing the points' labels: each takes the first of eight positions around
// its dot that overlaps nothing placed so far (dots and labels), else the one
// that overlaps least, and it stays inside the map area where it can.
#pragma once

#include <string>
#include <vector>

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct LabelToPlace {
  double x = 0, y = 0;  // the dot's centre
  std::string text;     // empty: the dot only, kept clear of labels
};

// The box of each label, in the order given (an empty one for a dot
// without text). Dots are squares of 2 * dotRadius; a label is
// charWidth per character wide and height high.
std::vector<Rect> placeLabels(const Rect& area, const std::vector<LabelToPlace>& dots, double dotRadius,
                              double charWidth, double height);
