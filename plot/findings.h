// What stands out in a picture, found before anything is drawn: what
// loading found, a frame that encloses nothing, boundary points that cannot
// be projected, lines that leave the frame or jump across it, points outside
// it or with no position. Each is a note; those with a place get a ring.
#pragma once

#include <string>
#include <vector>

#include "plot/view.h"

struct Findings {
  std::vector<std::string> notes;  // in this order: loading, frame, lines, points
  std::vector<Ground> rings;
};

Findings findingsOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries, const Frame& frame,
                    const std::vector<ProjectedSet>& sets, const View& view);
