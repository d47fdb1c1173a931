/*
 * Reduces a sheet, a boundary or both to a small grid of cells and writes that grid as compact
 * text. The lines are projected first, then one extent is gathered over corners, points and lines,
 * and only then can the grid be sized and its cells marked. Points leave a Z class in their cell
 * and lines leave a flag, in two separate arrays that share the same row by row index. The text
 * form packs both arrays into bits, six to a character.
 */
#include "plot/sketch.h"

#include <algorithm>
#include <cmath>

#include "geometry/projection.h"

namespace {

// The position of a character is its six-bit value, so the page's decoder must use the same order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

struct Ground {
  double x, y;
};

// Starts inside out, so the first included point sets all four sides and an extent that took in
// nothing is not valid.
struct Extent {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void include(Ground p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  bool valid() const { return x0 <= x1 && y0 <= y1; }
};

// The projected points of each line, as the full picture projects them.
std::vector<std::vector<Ground>> boundaryLines(const PlotBoundary& boundary, double centralMeridian) {
  std::vector<std::vector<Ground>> lines;
  if (!boundary.loaded) return lines;
  const BoundaryStore& store = boundary.store;
  int points = std::clamp<int>(store.pointCount, 0, kMaxBoundaryPoints);
  int count = std::clamp<int>(store.lineCount, 0, kMaxLines);
  int start = 0;
  for (int k = 0; k < count; ++k) {
    // A skipped line still occupies its points. With lengths 4, -3 and 3 the third line starts at
    // point 7.
    int length = std::abs(static_cast<int>(store.length[k]));
    // A line that would run past the stored points ends the reading, since the start of whatever
    // follows depends on it.
    if (start + length > points) break;
    if (store.length[k] > 0) {
      std::vector<Ground> line;
      for (int i = start; i < start + length; ++i) {
        auto map = projectToMap(store.longitude[i], store.latitude[i], centralMeridian);
        // A point that cannot be projected is left out, and its neighbours become joined directly.
        if (map && std::isfinite(map->x) && std::isfinite(map->y)) line.push_back({map->x, map->y});
      }
      lines.push_back(std::move(line));
    }
    start += length;
  }
  return lines;
}

// The middle of the lines' longitudes, for a boundary file without a sheet.
double middleMeridian(const PlotBoundary& boundary) {
  // west collects the largest longitude and east the smallest. Without points they keep their
  // starting values, west is below east and the result is 0.
  double west = -INFINITY, east = INFINITY;
  int count = std::clamp<int>(boundary.store.pointCount, 0, kMaxBoundaryPoints);
  for (int i = 0; i < count; ++i) {
    double lon = packedToDegrees(boundary.store.longitude[i]);
    west = std::max(west, lon);
    east = std::min(east, lon);
  }
  // The mean is turned into radians: 97 and 98 degrees give 97.5 degrees, about 1.7017.
  return west < east ? 0 : (west + east) * 0.5 / DegreesPerRadian;
}

struct Grid {
  Extent extent;
  double cell = 1;  // ground units per cell
  int width = 0, height = 0;
  // The cell of a ground position, clamped to the grid.
  int column(double x) const { return std::clamp(static_cast<int>((x - extent.x0) / cell), 0, width - 1); }
  // Rows count downwards from the highest y, so row 0 is the top of the picture.
  int row(double y) const { return std::clamp(static_cast<int>((extent.y1 - y) / cell), 0, height - 1); }
};

// The longer side gets kSketchCells cells and the cells are square: 8000 by 5000 ground units give
// cells of 200 and a grid of 40 by 25. A single position has no span; a span of 1 then avoids a
// zero cell size and the grid is 1 by 1.
Grid gridOver(const Extent& e) {
  Grid g;
  g.extent = e;
  double span = std::max(e.x1 - e.x0, e.y1 - e.y0);
  if (!(span > 0)) span = 1;
  g.cell = span / kSketchCells;
  // A position on the far edge stays in the last cell.
  g.width = std::clamp(static_cast<int>(std::ceil((e.x1 - e.x0) / g.cell)), 1, kSketchCells);
  g.height = std::clamp(static_cast<int>(std::ceil((e.y1 - e.y0) / g.cell)), 1, kSketchCells);
  return g;
}

// Every cell a segment passes through, in steps of at most half a cell.
void markSegment(const Grid& g, Ground a, Ground b, std::vector<bool>& line) {
  // A segment 3 cells wide and 1 high takes 6 steps, hence 7 samples with both ends. The cap
  // bounds the count before it is used as an int.
  double steps = std::ceil(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / g.cell * 2);
  int n = static_cast<int>(std::min(steps, 4.0 * kSketchCells));
  for (int i = 0; i <= n; ++i) {
    // With no steps the segment is a single position, and t is set to 0 instead of dividing by
    // zero.
    double t = n == 0 ? 0 : static_cast<double>(i) / n;
    line[static_cast<std::size_t>(g.row(a.y + (b.y - a.y) * t) * g.width + g.column(a.x + (b.x - a.x) * t))] = true;
  }
}

// "." for bits that are all zero.
void appendBits(std::string& out, const std::vector<bool>& bits) {
  if (std::find(bits.begin(), bits.end(), true) == bits.end()) {
    out += '.';
    return;
  }
  for (std::size_t i = 0; i < bits.size(); i += 6) {
    int value = 0;
    // The last character is filled up with zero bits: the bits 1, 0, 1 become 101000, which is 40
    // and gives "o".
    for (std::size_t j = 0; j < 6; ++j) value = value << 1 | (i + j < bits.size() && bits[i + j] ? 1 : 0);
    out += kAlphabet[value];
  }
}

}  // namespace

Sketch sketchOf(const PlotSheet& sheet, const PlotBoundary* boundary) {
  Sketch s;
  bool framed = sheet.hasSheet;
  // Lines must use the sheet's own meridian to fall in the same grid as its corners and points; a
  // boundary alone takes the middle of its longitudes.
  double meridian = framed ? sheet.sheet.centralMeridian : boundary != nullptr ? middleMeridian(*boundary) : 0;
  std::vector<std::vector<Ground>> lines;
  if (boundary != nullptr) lines = boundaryLines(*boundary, meridian);
  Extent e;
  if (framed) {
    for (int k = 0; k < 4; ++k)
      if (std::isfinite(sheet.sheet.xc[k]) && std::isfinite(sheet.sheet.yc[k]))
        e.include({sheet.sheet.xc[k], sheet.sheet.yc[k]});
  }
  int count = framed ? std::clamp(sheet.pointCount, 0, kMaxPoints) : 0;
  float zmin = INFINITY, zmax = -INFINITY;
  for (int i = 0; i < count; ++i) {
    const float x = sheet.points.x[i], y = sheet.points.y[i], z = sheet.points.z[i];
    // The marking loop below repeats this test, so the points that set the extent and Z range are
    // the same ones that are drawn.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
    e.include({x, y});
    zmin = std::min(zmin, z);
    zmax = std::max(zmax, z);
  }
  for (const auto& line : lines)
    for (Ground p : line) e.include(p);
  // Nothing to draw: the sketch keeps width 0, which sketchText turns into an empty string.
  if (!e.valid()) return s;
  Grid g = gridOver(e);
  s.width = g.width;
  s.height = g.height;
  std::size_t cells = static_cast<std::size_t>(g.width * g.height);
  s.zClass.assign(cells, -1);
  s.line.assign(cells, false);
  if (framed && e.valid()) {
    s.hasFrame = true;
    for (int k = 0; k < 4; ++k) {
      s.frameX[k] = static_cast<int>(std::lround((sheet.sheet.xc[k] - e.x0) / g.cell * 10));
      s.frameY[k] = static_cast<int>(std::lround((e.y1 - sheet.sheet.yc[k]) / g.cell * 10));
    }
  }
  for (int i = 0; i < count; ++i) {
    const float x = sheet.points.x[i], y = sheet.points.y[i], z = sheet.points.z[i];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
    // With Z from 600 to 640, a Z of 625 gives 0.625 and class 5. The highest Z gives 1, which the
    // clamp brings from 8 down to 7. A flat sheet gets 0.5, class 4.
    double t = zmax > zmin ? (static_cast<double>(z) - zmin) / (static_cast<double>(zmax) - zmin) : 0.5;
    auto zc = static_cast<std::int8_t>(std::clamp(static_cast<int>(t * kZClasses), 0, kZClasses - 1));
    std::int8_t& cell = s.zClass[static_cast<std::size_t>(g.row(y) * g.width + g.column(x))];
    // The highest class wins whatever the order of the points; -1 marks a cell still without one.
    cell = std::max(cell, zc);
  }
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i)
      markSegment(g, line[i], line[i + 1 < line.size() ? i + 1 : i], s.line);
  }
  return s;
}

std::string sketchText(const Sketch& s) {
  if (s.width <= 0 || s.height <= 0) return "";
  std::string out = std::to_string(s.width) + " " + std::to_string(s.height) + " ";
  if (s.hasFrame) {
    for (int k = 0; k < 4; ++k) {
      out += std::to_string(s.frameX[k]) + "," + std::to_string(s.frameY[k]);
      out += k < 3 ? "," : " ";
    }
  } else {
    out += ". ";
  }
  std::vector<bool> occupied(s.zClass.size()), classes;
  for (std::size_t i = 0; i < s.zClass.size(); ++i) {
    occupied[i] = s.zClass[i] >= 0;
    if (!occupied[i]) continue;
    // Three bits hold the classes 0 to 7, so a larger kZClasses needs more bits here and in the
    // decoder. Only occupied cells contribute, and the part before tells which cells they are.
    for (int bit = 2; bit >= 0; --bit) classes.push_back((s.zClass[i] >> bit & 1) != 0);
  }
  appendBits(out, occupied);
  out += ' ';
  appendBits(out, classes);
  out += ' ';
  appendBits(out, s.line);
  return out;
}
