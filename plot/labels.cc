/*
 * Places labels greedily. All dots are entered first, then each label in turn tries eight
 * positions, keeps the cheapest and is entered itself, so that later labels avoid it. A placed
 * label is not moved again, so the order of the dots affects the result.
 */
#include "plot/labels.h"

#include <algorithm>
#include <cmath>

namespace {

double overlap(const Rect& a, const Rect& b) {
  double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // Both sides must be positive: for boxes apart in both directions the two negative values would
  // multiply to a positive area. Boxes that only touch give 0.
  return w > 0 && h > 0 ? w * h : 0;
}

// The boxes placed so far, in a grid of cells so that a test looks only at
// its neighbours.
class Placed {
 public:
  explicit Placed(const Rect& area) : area_(area) {
    columns_ = std::max(1, static_cast<int>((area.x1 - area.x0) / kCell) + 1);
    rows_ = std::max(1, static_cast<int>((area.y1 - area.y0) / kCell) + 1);
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
  }
  void take(const Rect& r) {
    int index = static_cast<int>(taken_.size());
    taken_.push_back(r);
    seen_.push_back(0);
    // The index goes into every cell the box touches, so a large box is listed several times.
    forCells(r, [&](std::vector<int>& cell) { cell.push_back(index); });
  }
  // What r overlaps: of placed boxes, and four times what lies outside the area.
  double cost(const Rect& r) {
    double cost = ((r.x1 - r.x0) * (r.y1 - r.y0) - overlap(r, area_)) * 4;
    // A new stamp for each call lets a box listed in several cells be added once. Stamps start at
    // 1, so the 0 given to a new box never counts as seen.
    ++stamp_;
    forCells(r, [&](std::vector<int>& cell) {
      for (int t : cell) {
        auto i = static_cast<std::size_t>(t);
        if (seen_[i] == stamp_) continue;
        seen_[i] = stamp_;
        cost += overlap(r, taken_[i]);
      }
    });
    return cost;
  }

 private:
  static constexpr double kCell = 24;
  int cellIndex(double v, double origin, int count) const {
    // Clamping puts whatever lies outside the area into the border cells, so boxes out there still
    // find each other.
    return std::clamp(static_cast<int>(std::floor((v - origin) / kCell)), 0, count - 1);
  }
  template <typename F>
  void forCells(const Rect& r, F f) {
    int c0 = cellIndex(r.x0, area_.x0, columns_), c1 = cellIndex(r.x1, area_.x0, columns_);
    int r0 = cellIndex(r.y0, area_.y0, rows_), r1 = cellIndex(r.y1, area_.y0, rows_);
    for (int row = r0; row <= r1; ++row) {
      for (int column = c0; column <= c1; ++column) f(cells_[static_cast<std::size_t>(row * columns_ + column)]);
    }
  }
  Rect area_;
  int columns_ = 1, rows_ = 1;
  std::vector<std::vector<int>> cells_;
  std::vector<Rect> taken_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

}  // namespace

std::vector<Rect> placeLabels(const Rect& area, const std::vector<LabelToPlace>& dots, double dotRadius,
                              double charWidth, double height) {
  Placed placed(area);
  for (const LabelToPlace& d : dots) placed.take({d.x - dotRadius, d.y - dotRadius, d.x + dotRadius, d.y + dotRadius});
  std::vector<Rect> boxes(dots.size());
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const LabelToPlace& d = dots[i];
    // The box stays all zeros, but the dot itself was entered above and still keeps labels away.
    if (d.text.empty()) continue;
    // A character a column: the UTF-8 bytes that begin one.
    auto characters = std::count_if(d.text.begin(), d.text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    double width = charWidth * static_cast<double>(characters);
    // Right, left, then the four diagonals, then above and below.
    const double gap = dotRadius + 2, side = dotRadius + 0.5;
    // Offsets of the box's top left corner, read in pairs with dy. Both distances exceed the dot's
    // radius (radius 3 gives 5 and 3.5), so no position covers its own dot.
    const double dx[8] = {gap, -gap - width, side, side, -side - width, -side - width, -width / 2, -width / 2};
    const double dy[8] = {-height / 2, -height / 2, -height - side, side, -height - side, side, -height - gap, gap};
    Rect best{};
    double bestCost = INFINITY;
    for (int c = 0; c < 8; ++c) {
      Rect r{d.x + dx[c], d.y + dy[c], d.x + dx[c] + width, d.y + dy[c] + height};
      double cost = placed.cost(r);
      // Strictly less, so among equal costs the earlier position wins; the order of the offsets is
      // the order of preference.
      if (cost < bestCost) {
        bestCost = cost;
        best = r;
        if (cost == 0) break;
      }
    }
    // Entered even when it overlaps something, so later labels count it too.
    placed.take(best);
    boxes[i] = best;
  }
  return boxes;
}
