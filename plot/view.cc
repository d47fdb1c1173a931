/*
 * Turns a plot sheet and its boundary lines into pixels, in steps whose results feed the next.
 * frameOf builds the sheet's outline, which insideFrame tests points against. centralMeridianOf
 * gives the meridian that projectLines needs to put the lines on one grid. groundOf takes the
 * frame and the projected sets and yields the box that viewOf scales into a picture; place and
 * clippedRuns then map through that View. No state is kept between calls, so an invalid frame or a
 * count of unprojected points travels in the results.
 */
#include "plot/view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "geometry/projection.h"

namespace {

bool isFinite(double v) { return std::isfinite(v); }

std::optional<PackedAngle> packSeconds(double seconds) {
  long thousandths = std::lround(seconds * 1000);
  if (std::abs(thousandths) > 400000000L) return std::nullopt;
  return packThousandths(thousandths);
}

// Finds the nearest point of the segment by clamping its parameter t to 0..1. Here length is the
// squared length; when a and b coincide it is 0 and the distance is taken to a. The result is
// squared too, so compare it with a squared limit.
double squaredDistanceToSegment(Ground p, Ground a, Ground b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length = dx * dx + dy * dy;
  double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

void include(Box& box, Ground p) {
  box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
}

// Liang-Barsky: the part of segment a-b inside the map area, in pixels.
bool clipSegment(const View& view, Pixel& a, Pixel& b) {
  // t0 and t1 bound the part kept, as fractions of a-b. The sides come as left, right, top,
  // bottom: a negative p enters across its side and raises t0, a positive one leaves and lowers
  // t1. From x = -10 to 30 over an area from 0 to 20, t0 becomes 0.25 and t1 0.75.
  double t0 = 0, t1 = 1;
  double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - view.left, view.right() - a.x, a.y - view.top, view.bottom() - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
  }
  // Both new ends are measured from the old a, so it is copied before a moves. An end that needs
  // no cut is left exactly as it was, because clippedRuns detects cuts by comparing with ==.
  Pixel s = a;
  if (t0 > 0) a = {s.x + t0 * dx, s.y + t0 * dy};
  if (t1 < 1) b = {s.x + t1 * dx, s.y + t1 * dy};
  return true;
}

}  // namespace

Frame frameOf(const PlotSheet& sheet) {
  Frame frame;
  if (!sheet.hasSheet) return frame;
  // Starts inside out, so that the first include sets all four bounds.
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    double x = sheet.sheet.xc[i];
    double y = sheet.sheet.yc[i];
    if (!isFinite(x) || !isFinite(y)) return frame;
    frame.corner[i] = {x, y};
    include(box, frame.corner[i]);
  }
  frame.valid = box.x1 > box.x0 && box.y1 > box.y0 && box.x1 - box.x0 < 1e8 && box.y1 - box.y0 < 1e8;
  if (!frame.valid) return frame;
  // Corner angles in seconds, in the corners' order.
  double lat[4] = {0, 0, 0, 0}, lon[4] = {0, 0, 0, 0};
  if (sheet.hasCorners) {
    double south = static_cast<double>(wholeSeconds(sheet.corners.rows[SouthernLatitude]));
    double north = static_cast<double>(wholeSeconds(sheet.corners.rows[NorthernLatitude]));
    double west = static_cast<double>(wholeSeconds(sheet.corners.rows[WesternLongitude]));
    double east = static_cast<double>(wholeSeconds(sheet.corners.rows[EasternLongitude]));
    double lats[4] = {south, north, north, south}, lons[4] = {west, west, east, east};
    std::copy_n(lats, 4, lat);
    std::copy_n(lons, 4, lon);
  }
  // The edges bend only when the corner angles give the stored corners back
  // (a file's corners need not come from the projection).
  bool bends = sheet.hasCorners;
  // A single corner that cannot be packed or projected, or that lands more than 2 metres from the
  // stored one, leaves all four edges straight.
  for (int i = 0; i < 4 && bends; ++i) {
    auto plon = packSeconds(lon[i]), plat = packSeconds(lat[i]);
    auto map = plon && plat ? projectToMap(*plon, *plat, sheet.sheet.centralMeridian) : std::nullopt;
    bends = map && std::hypot(map->x - frame.corner[i].x, map->y - frame.corner[i].y) <= 2;
  }
  constexpr int kSteps = 8;
  // Edges: west (south-west to north-west), north, east, south.
  double innerLimit[4] = {-INFINITY, INFINITY, INFINITY, -INFINITY};
  auto limitInner = [&](int edge, Ground p) {
    if (edge == 0) innerLimit[0] = std::max(innerLimit[0], p.x);
    if (edge == 1) innerLimit[1] = std::min(innerLimit[1], p.y);
    if (edge == 2) innerLimit[2] = std::min(innerLimit[2], p.x);
    if (edge == 3) innerLimit[3] = std::max(innerLimit[3], p.y);
  };
  // Corner i starts edge i and ends the edge before it, so it limits both: corner 1, the
  // north-west, bounds north and west. A bent edge adds up to seven points between its corners,
  // and one that fails to project is left out.
  for (int i = 0; i < 4; ++i) {
    frame.outline.push_back(frame.corner[i]);
    limitInner(i, frame.corner[i]);
    limitInner((i + 3) % 4, frame.corner[i]);
    if (!bends) continue;
    int j = (i + 1) % 4;
    for (int k = 1; k < kSteps; ++k) {
      double f = static_cast<double>(k) / kSteps;
      auto plon = packSeconds(lon[i] + (lon[j] - lon[i]) * f);
      auto plat = packSeconds(lat[i] + (lat[j] - lat[i]) * f);
      if (!plon || !plat) continue;
      auto map = projectToMap(*plon, *plat, sheet.sheet.centralMeridian);
      if (map) {
        frame.outline.push_back({map->x, map->y});
        limitInner(i, {map->x, map->y});
      }
    }
  }
  // Each side is the innermost outline point of its edge. If the corners are so skewed that the
  // box turns inside out, the quick test in insideFrame never succeeds and the outline decides.
  frame.inner = {innerLimit[0], innerLimit[3], innerLimit[2], innerLimit[1]};
  return frame;
}

// The tests run from cheap to costly: inner box, outline, then distance to the edges for points
// just outside. An invalid frame from frameOf has no outline and an inverted inner box, so no
// point is inside it.
bool insideFrame(const Frame& frame, Ground p) {
  const Box& in = frame.inner;
  if (p.x > in.x0 && p.x < in.x1 && p.y > in.y0 && p.y < in.y1) return true;
  bool inside = false;
  const std::vector<Ground>& o = frame.outline;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    // Even-odd rule along a ray towards greater x. An edge counts only when its ends lie on
    // different sides of p.y, which also keeps horizontal edges from dividing by zero.
    if ((o[i].y > p.y) != (o[j].y > p.y) && p.x < (o[j].x - o[i].x) * (p.y - o[i].y) / (o[j].y - o[i].y) + o[i].x) {
      inside = !inside;
    }
  }
  if (inside) return true;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    if (squaredDistanceToSegment(p, o[j], o[i]) <= 1) return true;
  }
  return false;
}

double centralMeridianOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries) {
  if (sheet.hasSheet) return sheet.sheet.centralMeridian;
  // west collects the greatest longitude and east the least. Without any point they keep their
  // infinities and 0 is returned; longitudes of 95 and 97 degrees give 96, converted to radians.
  double west = -INFINITY, east = INFINITY;
  for (const PlotBoundary* b : boundaries) {
    if (!b->loaded) continue;
    int count = std::clamp<int>(b->store.pointCount, 0, kMaxBoundaryPoints);
    for (int i = 0; i < count; ++i) {
      double lon = packedToDegrees(b->store.longitude[i]);
      west = std::max(west, lon);
      east = std::min(east, lon);
    }
  }
  if (west < east) return 0;
  return (west + east) * 0.5 / DegreesPerRadian;
}

ProjectedSet projectLines(const PlotBoundary& boundary, double centralMeridian) {
  ProjectedSet set;
  if (!boundary.loaded) return set;
  const BoundaryStore& store = boundary.store;
  int points = std::clamp<int>(store.pointCount, 0, kMaxBoundaryPoints);
  int lineCount = std::clamp<int>(store.lineCount, 0, kMaxLines);
  int start = 0;
  for (int k = 0; k < lineCount; ++k) {
    // A line with a negative length is not projected, but its points still advance start, or every
    // later line would read the wrong ones.
    int length = std::abs(static_cast<int>(store.length[k]));
    // Lines lie one after another in the store, so once one runs past the points, the rest cannot
    // be placed either.
    if (start + length > points) break;
    if (store.length[k] > 0) {
      ProjectedLine line;
      line.number = k + 1;
      std::vector<Ground> piece;
      piece.reserve(static_cast<std::size_t>(length));
      for (int i = start; i < start + length; ++i) {
        auto map = projectToMap(store.longitude[i], store.latitude[i], centralMeridian);
        if (map) {
          piece.push_back({map->x, map->y});
          ++set.points;
          continue;
        }
        // A point that fails ends the current piece, so no stroke bridges the gap: if the third of
        // five fails, the line has two pieces of two points.
        if (set.unprojected++ == 0) {
          set.firstLine = k + 1;
          set.firstPoint = i - start + 1;
        }
        if (!piece.empty()) line.pieces.push_back(std::move(piece));
        piece.clear();
      }
      if (!piece.empty()) line.pieces.push_back(std::move(piece));
      set.lines.push_back(std::move(line));
    }
    start += length;
  }
  return set;
}

Box groundOf(const Frame& frame, const PlotSheet& sheet, const std::vector<ProjectedSet>& sets, bool& measured) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  if (frame.valid) {
    for (Ground c : frame.corner) include(box, c);
  } else {
    for (int i = 0; i < sheet.pointCount; ++i) {
      Ground p{sheet.points.x[i], sheet.points.y[i]};
      // One wild coordinate would stretch the box until everything else shrank to a dot.
      if (isFinite(p.x) && isFinite(p.y) && std::abs(p.x) < 1e8 && std::abs(p.y) < 1e8) include(box, p);
    }
    for (const ProjectedSet& set : sets) {
      for (const ProjectedLine& line : set.lines) {
        for (const auto& piece : line.pieces) {
          for (Ground p : piece) include(box, p);
        }
      }
    }
  }
  measured = box.x0 <= box.x1;
  if (!frame.valid) {
    if (!measured) box = {0, 0, 0, 0};
    // At least a kilometre, and never a sliver.
    double half = std::max({box.x1 - box.x0, box.y1 - box.y0, 1000.0}) * 0.5;
    double cx = (box.x0 + box.x1) * 0.5, cy = (box.y0 + box.y1) * 0.5;
    box = {std::min(box.x0, cx - half * 0.2), std::min(box.y0, cy - half * 0.2), std::max(box.x1, cx + half * 0.2),
           std::max(box.y1, cy + half * 0.2)};
  }
  // The longer side sets one margin for all four sides: 10000 by 8000 metres gets 600 around it,
  // giving 11200 by 9200.
  double pad = std::max(box.x1 - box.x0, box.y1 - box.y0) * 0.06;
  return {box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
}

View viewOf(const Box& ground, double maxWidth, double maxHeight, double left, double top) {
  View view;
  view.ground = ground;
  double dx = ground.x1 - ground.x0, dy = ground.y1 - ground.y0;
  // The tighter limit wins, and ground must have a width and height above zero. 11200 by 9200
  // metres in 800 by 600 pixels is held by the height, and the width comes to 730. Rounding
  // changes the area's size but not the scale.
  view.scale = std::min(maxWidth / dx, maxHeight / dy);
  view.left = left;
  view.top = top;
  view.width = std::round(dx * view.scale);
  view.height = std::round(dy * view.scale);
  return view;
}

bool place(const View& view, Ground p, Pixel& at) {
  Pixel raw{view.px(p.x), view.py(p.y)};
  at = {std::clamp(raw.x, view.left, view.right()), std::clamp(raw.y, view.top, view.bottom())};
  return at.x == raw.x && at.y == raw.y;
}

std::vector<std::vector<Pixel>> clippedRuns(const View& view, const ProjectedLine& line) {
  std::vector<std::vector<Pixel>> runs;
  for (const auto& piece : line.pieces) {
    if (piece.size() == 1) {
      Pixel at;
      if (place(view, piece[0], at)) runs.push_back({at});
      continue;
    }
    bool open = false;  // the last run ends at the previous point
    for (std::size_t i = 1; i < piece.size(); ++i) {
      Pixel a{view.px(piece[i - 1].x), view.py(piece[i - 1].y)};
      Pixel b{view.px(piece[i].x), view.py(piece[i].y)};
      const Pixel start = a, end = b;
      if (!clipSegment(view, a, b)) {
        open = false;
        continue;
      }
      // A new run starts after a gap or where the segment's start was cut; otherwise a is already
      // the last pixel of the open run. A cut end closes the run, so a line that leaves the area
      // and returns gives two.
      if (!open || a.x != start.x || a.y != start.y) runs.push_back({a});
      runs.back().push_back(b);
      open = b.x == end.x && b.y == end.y;
    }
  }
  return runs;
}
