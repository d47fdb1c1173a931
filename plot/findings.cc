/*
 * Collects what deserves a note, and the ground positions that deserve a ring, into one Findings
 * that each step appends to. The order of calls in findingsOf is the order in which the notes
 * read, and it decides which of them fit under the map. Boundaries and projected sets run in
 * parallel, so sets[b] must hold the lines of boundaries[b]. Lines are tested only against a valid
 * frame, while points are tested against the view even without one.
 */
#include "plot/findings.h"

#include <cmath>

#include "common/shown.h"

namespace {

std::string trimmed(const Label& label) {
  std::string text(label.begin(), label.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return latin1ToUtf8(text);
}

void findLoading(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries, const Frame& frame,
                 Findings& f) {
  for (const std::string& p : sheet.problems) f.notes.push_back(sheet.name + ": " + p);
  for (const PlotBoundary* b : boundaries) {
    for (const std::string& p : b->problems) f.notes.push_back(b->name + ": " + p);
  }
  // The test of hasSheet keeps this note away from input that has no sheet and so no corners to
  // judge.
  if (sheet.hasSheet && !frame.valid) f.notes.push_back(sheet.name + ": the sheet's corners enclose no area");
}

// Names the first failing point only, and adds the total when there is more than one: 1 failure
// gives one note, 5 give two.
void findUnprojected(const std::string& name, const ProjectedSet& set, Findings& f) {
  if (set.unprojected == 0) return;
  f.notes.push_back(name + " line " + std::to_string(set.firstLine) + ": point " + std::to_string(set.firstPoint) +
                    " cannot be projected onto the sheet");
  if (set.unprojected > 1) {
    f.notes.push_back(name + ": " + std::to_string(set.unprojected) +
                      " points in all cannot be projected onto the sheet");
  }
}

// A line that leaves the frame, or jumps across half the picture in one
// step between points inside it: the first place of each, once a line.
void findLinesLeaving(const std::string& name, const ProjectedSet& set, const Frame& frame, const View& view,
                      Findings& f) {
  double diagonal = std::hypot(view.ground.x1 - view.ground.x0, view.ground.y1 - view.ground.y0);
  // Half the diagonal, squared, so that no step needs a square root. Ground of 3000 by 4000 m has
  // a diagonal of 5000, and a step counts as a jump beyond 2500 m, that is when its square exceeds
  // 6250000.
  const double halfDiagonalSquared = diagonal * diagonal / 4;
  for (const ProjectedLine& line : set.lines) {
    // Declared outside the loop over pieces, so each kind of note appears once for the whole line,
    // however many pieces it has.
    bool leaves = false, jumps = false;
    for (const auto& piece : line.pieces) {
      // Starts false for each piece, so the gap between two pieces is never taken for a jump.
      bool previousInside = false;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        bool inside = insideFrame(frame, piece[i]);
        // Has to be worked out before previousInside is overwritten on the next line.
        bool bothInside = inside && previousInside;
        previousInside = inside;
        if (!leaves && !inside) {
          leaves = true;
          f.rings.push_back(piece[i]);
          f.notes.push_back(name + " line " + std::to_string(line.number) + " leaves the frame at point " +
                            std::to_string(i + 1));
        }
        double dx = i > 0 ? piece[i].x - piece[i - 1].x : 0;
        double dy = i > 0 ? piece[i].y - piece[i - 1].y : 0;
        if (!jumps && bothInside && dx * dx + dy * dy > halfDiagonalSquared) {
          jumps = true;
          f.rings.push_back(piece[i]);
          f.notes.push_back(name + " line " + std::to_string(line.number) + " jumps across the sheet between points " +
                            std::to_string(i) + " and " + std::to_string(i + 1));
        }
      }
    }
  }
}

void findPointsOutside(const PlotSheet& sheet, const Frame& frame, const View& view, Findings& f) {
  constexpr int kNamed = 3;  // points without a position named one by one
  int undrawable = 0;
  for (int i = 0; i < sheet.pointCount; ++i) {
    Ground p{sheet.points.x[i], sheet.points.y[i]};
    std::string label = trimmed(sheet.points.label[i]);
    std::string named = "point " + std::to_string(i + 1) + (label.empty() ? "" : " (" + label + ")");
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      // Counts each such point but names only the first three: with 5 of them there are three
      // notes, then the total of 5 after the loop.
      if (undrawable++ < kNamed) f.notes.push_back(named + ": the position is not a number");
      continue;
    }
    Pixel at;
    bool inView = place(view, p, at);
    // With a valid frame a point must lie inside both frame and view; without one the view alone
    // decides.
    if ((frame.valid && !insideFrame(frame, p)) || !inView) {
      f.rings.push_back(p);
      f.notes.push_back(named + " lies outside the frame");
    }
  }
  if (undrawable > kNamed) {
    f.notes.push_back(std::to_string(undrawable) + " points in all have a position that is not a number");
  }
}

}  // namespace

Findings findingsOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries, const Frame& frame,
                    const std::vector<ProjectedSet>& sets, const View& view) {
  Findings f;
  findLoading(sheet, boundaries, frame, f);
  for (std::size_t b = 0; b < sets.size(); ++b) findUnprojected(boundaries[b]->name, sets[b], f);
  if (frame.valid) {
    for (std::size_t b = 0; b < sets.size(); ++b) findLinesLeaving(boundaries[b]->name, sets[b], frame, view, f);
  }
  findPointsOutside(sheet, frame, view, f);
  return f;
}
