// The SVG of one sheet, written as text. Every coordinate is clamped to the
// picture and rounded to a tenth of a pixel (a whole pixel in thumbnails),
// so that a full sheet stays small and the output depends on nothing but the
// input.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "geometry/projection.h"
#include "plot/sheetplot.h"
#include "plot/svgtext.h"

namespace {

constexpr const char* kFrameColour = "#000000";
constexpr const char* kLineColour = "#d95f02";
constexpr const char* kAlertColour = "#e31a1c";
constexpr const char* kNoZColour = "#9e9e9e";
constexpr int kShownNotes = 12;

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Map metres to picture pixels: equal scale in X and Y, north up.
struct View {
  Box ground;                                       // metres
  double scale = 1;                                 // pixels per metre
  double left = 0, top = 0, width = 0, height = 0;  // the map area in pixels
  double px(double x) const { return left + (x - ground.x0) * scale; }
  double py(double y) const { return top + (ground.y1 - y) * scale; }
};

struct Ground {
  double x = 0, y = 0;
};

// A boundary line projected: pieces of consecutive projectable points.
struct ProjectedLine {
  int number = 0;  // from 1, as the file counts its lines
  std::vector<std::vector<Ground>> pieces;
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

bool isFinite(double v) { return std::isfinite(v); }

std::string trimmed(const Label& label) {
  std::string text(label.begin(), label.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string unitsText(const Units& units) {
  std::string text(units.begin(), units.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

int secondsOf(const DmsAngle& a) { return a.degrees * 3600 + a.minutes * 60 + a.seconds; }

std::optional<PackedAngle> packSeconds(double seconds) {
  long thousandths = std::lround(seconds * 1000);
  if (std::abs(thousandths) > 400000000L) return std::nullopt;
  return packAngleThousandths(static_cast<std::int16_t>(thousandths / 3600000),
                              static_cast<std::int16_t>(thousandths % 3600000 / 60000),
                              static_cast<std::int32_t>(thousandths % 60000));
}

Frame frameOf(const PlotSheet& sheet) {
  Frame frame;
  if (!sheet.hasSheet) return frame;
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    double x = sheet.sheet.xc[i];
    double y = sheet.sheet.yc[i];
    if (!isFinite(x) || !isFinite(y)) return frame;
    frame.corner[i] = {x, y};
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
  }
  frame.valid = box.x1 > box.x0 && box.y1 > box.y0 && box.x1 - box.x0 < 1e8 && box.y1 - box.y0 < 1e8;
  if (!frame.valid) return frame;
  // Corner angles in seconds, in the corners' order.
  double lat[4] = {0, 0, 0, 0}, lon[4] = {0, 0, 0, 0};
  if (sheet.hasCorners) {
    double south = secondsOf(sheet.corners.rows[SouthernLatitude]);
    double north = secondsOf(sheet.corners.rows[NorthernLatitude]);
    double west = secondsOf(sheet.corners.rows[WesternLongitude]);
    double east = secondsOf(sheet.corners.rows[EasternLongitude]);
    double lats[4] = {south, north, north, south}, lons[4] = {west, west, east, east};
    std::copy_n(lats, 4, lat);
    std::copy_n(lons, 4, lon);
  }
  // The edges bend only when the corner angles give the stored corners back
  // (a file's corners need not come from the projection).
  bool bends = sheet.hasCorners;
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
  frame.inner = {innerLimit[0], innerLimit[3], innerLimit[2], innerLimit[1]};
  return frame;
}

double squaredDistanceToSegment(Ground p, Ground a, Ground b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double length = dx * dx + dy * dy;
  double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0;
  double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

// Inside the outline or within a metre of it (the stored corners and points
// are whole metres).
bool insideFrame(const Frame& frame, Ground p) {
  const Box& in = frame.inner;
  if (p.x > in.x0 && p.x < in.x1 && p.y > in.y0 && p.y < in.y1) return true;
  bool inside = false;
  const std::vector<Ground>& o = frame.outline;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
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
  // No sheet: the middle of the lines' longitudes.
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

std::vector<ProjectedLine> projectLines(const PlotBoundary& boundary, double centralMeridian,
                                        std::vector<std::string>& notes) {
  std::vector<ProjectedLine> lines;
  if (!boundary.loaded) return lines;
  const BoundaryStore& store = boundary.store;
  int points = std::clamp<int>(store.pointCount, 0, kMaxBoundaryPoints);
  int lineCount = std::clamp<int>(store.lineCount, 0, kMaxLines);
  int start = 0;
  int unprojected = 0;
  for (int k = 0; k < lineCount; ++k) {
    int length = std::abs(static_cast<int>(store.length[k]));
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
        } else {
          if (unprojected++ == 0) {
            notes.push_back(boundary.name + " line " + std::to_string(k + 1) + ": point " +
                            std::to_string(i - start + 1) + " cannot be projected onto the sheet");
          }
          if (!piece.empty()) line.pieces.push_back(std::move(piece));
          piece.clear();
        }
      }
      if (!piece.empty()) line.pieces.push_back(std::move(piece));
      lines.push_back(std::move(line));
    }
    start += length;
  }
  if (unprojected > 1) {
    notes.push_back(boundary.name + ": " + std::to_string(unprojected) +
                    " points in all cannot be projected onto the sheet");
  }
  return lines;
}

void include(Box& box, Ground p) {
  box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x), std::max(box.y1, p.y)};
}

// The ground the picture shows: the frame, or without one everything drawn.
Box groundOf(const Frame& frame, const PlotSheet& sheet, const std::vector<std::vector<ProjectedLine>>& sets) {
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  if (frame.valid) {
    for (Ground c : frame.corner) include(box, c);
  } else {
    for (int i = 0; i < sheet.pointCount; ++i) {
      Ground p{sheet.points.x[i], sheet.points.y[i]};
      if (isFinite(p.x) && isFinite(p.y) && std::abs(p.x) < 1e8 && std::abs(p.y) < 1e8) include(box, p);
    }
    for (const auto& lines : sets) {
      for (const ProjectedLine& line : lines) {
        for (const auto& piece : line.pieces) {
          for (Ground p : piece) include(box, p);
        }
      }
    }
    if (!(box.x0 <= box.x1)) box = {0, 0, 0, 0};
    double half = std::max({box.x1 - box.x0, box.y1 - box.y0, 1000.0}) * 0.5;
    double cx = (box.x0 + box.x1) * 0.5, cy = (box.y0 + box.y1) * 0.5;
    box = {std::min(box.x0, cx - half * 0.2), std::min(box.y0, cy - half * 0.2), std::max(box.x1, cx + half * 0.2),
           std::max(box.y1, cy + half * 0.2)};
  }
  double pad = std::max(box.x1 - box.x0, box.y1 - box.y0) * 0.06;
  return {box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
}

View viewOf(const Box& ground, double maxWidth, double maxHeight, double left, double top) {
  View view;
  view.ground = ground;
  double dx = ground.x1 - ground.x0, dy = ground.y1 - ground.y0;
  view.scale = std::min(maxWidth / dx, maxHeight / dy);
  view.left = left;
  view.top = top;
  view.width = std::round(dx * view.scale);
  view.height = std::round(dy * view.scale);
  return view;
}

// The picture position of a ground point, held inside the map area; false
// when it had to be moved there.
bool place(const View& view, Ground p, double& x, double& y) {
  x = view.px(p.x);
  y = view.py(p.y);
  double cx = std::clamp(x, view.left, view.left + view.width);
  double cy = std::clamp(y, view.top, view.top + view.height);
  bool inside = cx == x && cy == y;
  x = cx;
  y = cy;
  return inside;
}

// Liang-Barsky: the part of segment a-b inside the map area, in pixels.
bool clipSegment(const View& view, double& ax, double& ay, double& bx, double& by) {
  double t0 = 0, t1 = 1;
  double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - view.left, view.left + view.width - ax, ay - view.top, view.top + view.height - ay};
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
  double sx = ax, sy = ay;
  if (t0 > 0) {
    ax = sx + t0 * dx;
    ay = sy + t0 * dy;
  }
  if (t1 < 1) {
    bx = sx + t1 * dx;
    by = sy + t1 * dy;
  }
  return true;
}

// Greedy label placement: each label takes the first of eight positions
// around its dot that overlaps nothing placed so far (dots and labels), else
// the one that overlaps least. Placed boxes are kept in a grid of cells so
// that a test looks only at its neighbours.
class Labeler {
 public:
  struct Rect {
    double x0, y0, x1, y1;
  };
  Labeler(Rect area) : area_(area) {
    columns_ = std::max(1, static_cast<int>((area.x1 - area.x0) / kCell) + 1);
    rows_ = std::max(1, static_cast<int>((area.y1 - area.y0) / kCell) + 1);
    cells_.resize(static_cast<std::size_t>(columns_ * rows_));
  }
  void take(const Rect& r) {
    int index = static_cast<int>(taken_.size());
    taken_.push_back(r);
    seen_.push_back(0);
    forCells(r, [&](std::vector<int>& cell) { cell.push_back(index); });
  }
  Rect place(double x, double y, double width, double height) {
    const double dx[8] = {5.5, -5.5 - width, 4, 4, -4 - width, -4 - width, -width / 2, -width / 2};
    const double dy[8] = {-height / 2, -height / 2, -height - 4, 4, -height - 4, 4, -height - 5.5, 5.5};
    Rect best{};
    double bestCost = INFINITY;
    for (int c = 0; c < 8; ++c) {
      Rect r{x + dx[c], y + dy[c], x + dx[c] + width, y + dy[c] + height};
      double cost = (width * height - overlap(r, area_)) * 4;  // outside the map counts most
      ++stamp_;
      forCells(r, [&](std::vector<int>& cell) {
        for (int t : cell) {
          auto i = static_cast<std::size_t>(t);
          if (seen_[i] == stamp_) continue;
          seen_[i] = stamp_;
          cost += overlap(r, taken_[i]);
        }
      });
      if (cost < bestCost) {
        bestCost = cost;
        best = r;
        if (cost == 0) break;
      }
    }
    return best;
  }

 private:
  static constexpr double kCell = 24;
  static double overlap(const Rect& a, const Rect& b) {
    double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 0 && h > 0 ? w * h : 0;
  }
  int cellIndex(double v, double origin, int count) const {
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

std::string dmsText(int seconds, bool latitude) {
  return angleText(seconds, latitude ? AngleAxis::Latitude : AngleAxis::Longitude, "&#176;");
}

// Tick spacing: the smallest round interval that gives at most `most` steps.
int tickInterval(int span, int most) {
  static constexpr int kIntervals[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                       600, 900, 1800, 3600, 7200, 18000, 36000, 72000, 180000};
  for (int interval : kIntervals) {
    if (span / interval <= most) return interval;
  }
  return 360000;
}

class SvgWriter {
 public:
  explicit SvgWriter(bool whole) : whole_(whole) {}
  std::string out;
  // A coordinate: tenths of a pixel, or whole pixels in thumbnails.
  void coord(double v) {
    if (whole_) {
      out += std::to_string(std::lround(v));
      return;
    }
    appendTenths(out, v);
  }
  void pair(double x, double y) {
    coord(x);
    out += ',';
    coord(y);
  }
  void attr(const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    coord(v);
    out += '"';
  }

 private:
  bool whole_;
};

void writeLinePath(SvgWriter& w, const View& view, const ProjectedLine& line, bool whole) {
  // "M x y l dx dy dx dy ...": steps between the rounded positions, so that
  // rounding errors do not add up along a line.
  std::string& d = w.out;
  const std::size_t start = d.size();
  d += "<path d=\"";
  const std::size_t empty = d.size();
  long lastX = 0, lastY = 0;
  bool needStepCommand = false;
  const double unit = whole ? 1 : 10;
  auto move = [&](double x, double y) {
    lastX = std::lround(x * unit);
    lastY = std::lround(y * unit);
    d += 'M';
    appendScaled(d, lastX, whole);
    d += ' ';
    appendScaled(d, lastY, whole);
    needStepCommand = true;
  };
  auto step = [&](double x, double y) {
    long ix = std::lround(x * unit), iy = std::lround(y * unit);
    if (ix == lastX && iy == lastY) return;
    d += needStepCommand ? 'l' : ' ';
    needStepCommand = false;
    appendScaled(d, ix - lastX, whole);
    d += ' ';
    appendScaled(d, iy - lastY, whole);
    lastX = ix;
    lastY = iy;
  };
  for (const auto& piece : line.pieces) {
    if (piece.size() == 1) {
      double x = 0, y = 0;
      if (place(view, piece[0], x, y)) {
        move(x, y);
        d += "l0 0";  // a lone point: the round cap makes it a dot
        needStepCommand = false;
      }
      continue;
    }
    bool open = false;  // the path stands at the previous point
    for (std::size_t i = 1; i < piece.size(); ++i) {
      double ax = view.px(piece[i - 1].x), ay = view.py(piece[i - 1].y);
      double bx = view.px(piece[i].x), by = view.py(piece[i].y);
      double endX = bx, endY = by;
      double startX = ax, startY = ay;
      if (!clipSegment(view, ax, ay, bx, by)) {
        open = false;
        continue;
      }
      if (!open || ax != startX || ay != startY) move(ax, ay);
      step(bx, by);
      open = bx == endX && by == endY;
    }
  }
  if (d.size() == empty) {
    d.resize(start);  // nothing of the line is in view
    return;
  }
  d += "\"/>\n";
}

// Thumbnail dots: one path per colour of a 16-step scale, each dot a
// zero-length step with a round cap, a tenth of the text of a circle each.
void writeThumbnailDots(SvgWriter& w, const PlotSheet& sheet, const std::vector<std::array<double, 2>>& dots,
                        const std::vector<bool>& drawn, float zmin, float zmax) {
  constexpr int kBins = 16;
  std::vector<std::string> paths(kBins + 1);  // the last: Z not a number
  for (std::size_t i = 0; i < dots.size(); ++i) {
    if (!drawn[i]) continue;
    float z = sheet.points.z[i];
    int bin = kBins;
    if (isFinite(z)) {
      double t = zmax > zmin ? (z - zmin) / (zmax - zmin) : 0.5;
      bin = std::clamp(static_cast<int>(t * kBins), 0, kBins - 1);
    }
    std::string& d = paths[static_cast<std::size_t>(bin)];
    d += 'M';
    d += std::to_string(std::lround(dots[i][0]));
    d += ' ';
    d += std::to_string(std::lround(dots[i][1]));
    d += "h0";
  }
  for (int bin = 0; bin <= kBins; ++bin) {
    const std::string& d = paths[static_cast<std::size_t>(bin)];
    if (d.empty()) continue;
    w.out += "<path stroke=\"";
    w.out += bin == kBins ? std::string(kNoZColour) : viridisColour((bin + 0.5) / kBins);
    w.out += "\" d=\"" + d + "\"/>\n";
  }
}

}  // namespace

std::string viridisColour(double t) {
  // The standard viridis scale at steps of a tenth.
  static constexpr std::uint8_t kStops[11][3] = {{0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87},
                                                 {0x35, 0x5f, 0x8d}, {0x2a, 0x78, 0x8e}, {0x21, 0x91, 0x8c},
                                                 {0x22, 0xa8, 0x84}, {0x44, 0xbf, 0x70}, {0x7a, 0xd1, 0x51},
                                                 {0xbd, 0xdf, 0x26}, {0xfd, 0xe7, 0x25}};
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  double at = t * 10;
  int i = std::min(static_cast<int>(at), 9);
  double f = at - i;
  std::string colour = "#";
  static constexpr char kHex[] = "0123456789abcdef";
  for (int c = 0; c < 3; ++c) {
    double v = kStops[i][c] + (kStops[i + 1][c] - kStops[i][c]) * f;
    int byte = std::clamp(static_cast<int>(std::lround(v)), 0, 255);
    colour += kHex[byte >> 4];
    colour += kHex[byte & 15];
  }
  return colour;
}

namespace {

// What the parts of one picture share.
struct Drawing {
  const PlotSheet& sheet;
  const std::vector<const PlotBoundary*>& boundaries;
  bool thumb = false;
  Frame frame;
  double centralMeridian = 0;
  std::vector<std::vector<ProjectedLine>> sets;  // one per boundary data set
  int lineTotal = 0, boundaryPoints = 0;
  View view;
  float zmin = INFINITY, zmax = -INFINITY;  // of the drawable points
  std::vector<std::string>& notes;
  std::vector<Ground> rings;                // what stands out
  std::vector<std::array<double, 2>> dots;  // each point's place, where drawn
  std::vector<bool> drawn;
  double mapRight() const { return view.left + view.width; }
  double mapBottom() const { return view.top + view.height; }
  std::string colourOf(float z) const {
    if (!isFinite(z)) return kNoZColour;
    return viridisColour(zmax > zmin ? (z - zmin) / (zmax - zmin) : 0.5);
  }
};

void writeFrame(const Drawing& d, SvgWriter& w) {
  if (!d.frame.valid) return;
  w.out += "<polygon fill=\"none\" stroke=\"";
  w.out += kFrameColour;
  w.out += d.thumb ? "\" stroke-width=\"1\" points=\"" : "\" stroke-width=\"1.5\" points=\"";
  for (std::size_t i = 0; i < d.frame.outline.size(); ++i) {
    double x = 0, y = 0;
    place(d.view, d.frame.outline[i], x, y);
    if (i) w.out += ' ';
    w.pair(x, y);
  }
  w.out += "\"/>\n";
}

// Ticks on all four edges at round angles, labelled in degrees, minutes and
// seconds on the south and west edges.
void writeGraduation(const Drawing& d, SvgWriter& w) {
  const PlotSheet& sheet = d.sheet;
  if (!d.frame.valid || !sheet.hasCorners || d.thumb) return;
  int south = secondsOf(sheet.corners.rows[SouthernLatitude]);
  int north = secondsOf(sheet.corners.rows[NorthernLatitude]);
  int west = secondsOf(sheet.corners.rows[WesternLongitude]);
  int east = secondsOf(sheet.corners.rows[EasternLongitude]);
  auto packedSouth = packSeconds(south), packedNorth = packSeconds(north);
  auto packedWest = packSeconds(west), packedEast = packSeconds(east);
  if (!packedSouth || !packedNorth || !packedWest || !packedEast || north <= south) return;
  const View& view = d.view;
  SvgWriter t(false), l(false);
  // Longitudes along the south (labelled) and north edges.
  int lo = std::min(west, east), hi = std::max(west, east);
  int interval = tickInterval(hi - lo, std::max(2, static_cast<int>(view.width / 90)));
  for (int s = (lo / interval) * interval; s <= hi; s += interval) {
    if (s < lo) continue;
    auto lon = packSeconds(s);
    if (!lon) continue;
    auto atSouth = projectToMap(*lon, *packedSouth, d.centralMeridian);
    auto atNorth = projectToMap(*lon, *packedNorth, d.centralMeridian);
    if (!atSouth || !atNorth) continue;
    double x = 0, y = 0;
    place(view, {atSouth->x, atSouth->y}, x, y);
    t.out += 'M';
    t.pair(x, y);
    t.out += "v6";
    l.out += "<text text-anchor=\"middle\"";
    l.attr("x", x);
    l.attr("y", y + 18);
    l.out += '>' + dmsText(s, false) + "</text>\n";
    place(view, {atNorth->x, atNorth->y}, x, y);
    t.out += 'M';
    t.pair(x, y);
    t.out += "v-6";
  }
  // Latitudes along the west (labelled) and east edges.
  interval = tickInterval(north - south, std::max(2, static_cast<int>(view.height / 50)));
  for (int s = (south / interval) * interval; s <= north; s += interval) {
    if (s < south) continue;
    auto lat = packSeconds(s);
    if (!lat) continue;
    auto atWest = projectToMap(*packedWest, *lat, d.centralMeridian);
    auto atEast = projectToMap(*packedEast, *lat, d.centralMeridian);
    if (!atWest || !atEast) continue;
    double wx = 0, wy = 0, ex = 0, ey = 0;
    place(view, {atWest->x, atWest->y}, wx, wy);
    place(view, {atEast->x, atEast->y}, ex, ey);
    bool westIsLeft = wx <= ex;
    t.out += 'M';
    t.pair(wx, wy);
    t.out += westIsLeft ? "h-6" : "h6";
    l.out += "<text text-anchor=\"end\"";
    l.attr("x", std::min(wx, ex) - 9);
    l.attr("y", wy + 3.5);
    l.out += '>' + dmsText(s, true) + "</text>\n";
    t.out += 'M';
    t.pair(ex, ey);
    t.out += westIsLeft ? "h6" : "h-6";
  }
  if (!t.out.empty()) {
    w.out += "<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"" + t.out + "\"/>\n";
  }
  w.out += "<g font-family=\"DejaVu Sans,sans-serif\" font-size=\"10\" fill=\"#000000\">\n" + l.out + "</g>\n";
}

// Boundary lines, each its own stroke; a line that leaves the frame, or
// jumps across it in one step, gets a ring where it does and a note.
void writeBoundaryLines(Drawing& d, SvgWriter& w) {
  double diagonal = std::hypot(d.view.ground.x1 - d.view.ground.x0, d.view.ground.y1 - d.view.ground.y0);
  const double halfDiagonalSquared = diagonal * diagonal / 4;
  w.out += "<g fill=\"none\" stroke=\"";
  w.out += kLineColour;
  w.out += d.thumb ? "\" stroke-width=\"1.25\"" : "\" stroke-width=\"2\"";
  w.out += " stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  for (std::size_t b = 0; b < d.sets.size(); ++b) {
    const std::string& name = d.boundaries[b]->name;
    for (const ProjectedLine& line : d.sets[b]) {
      writeLinePath(w, d.view, line, d.thumb);
      if (!d.frame.valid) continue;
      bool leaves = false, jumps = false;
      for (const auto& piece : line.pieces) {
        bool previousInside = false;
        for (std::size_t i = 0; i < piece.size(); ++i) {
          bool inside = insideFrame(d.frame, piece[i]);
          bool bothInside = inside && previousInside;
          previousInside = inside;
          if (!leaves && !inside) {
            leaves = true;
            d.rings.push_back(piece[i]);
            d.notes.push_back(name + " line " + std::to_string(line.number) + " leaves the frame at point " +
                              std::to_string(i + 1));
          }
          double dx = piece[i].x - (i > 0 ? piece[i - 1].x : piece[i].x);
          double dy = piece[i].y - (i > 0 ? piece[i - 1].y : piece[i].y);
          if (!jumps && bothInside && dx * dx + dy * dy > halfDiagonalSquared) {
            jumps = true;
            d.rings.push_back(piece[i]);
            d.notes.push_back(name + " line " + std::to_string(line.number) +
                              " jumps across the sheet between points " + std::to_string(i) + " and " +
                              std::to_string(i + 1));
          }
        }
      }
    }
  }
  w.out += "</g>\n";
}

// Points: dots coloured by Z; one outside the frame also gets a ring.
void writePoints(Drawing& d, SvgWriter& w) {
  const PlotSheet& sheet = d.sheet;
  d.dots.assign(static_cast<std::size_t>(std::max(sheet.pointCount, 0)), {0, 0});
  d.drawn.assign(d.dots.size(), false);
  if (sheet.pointCount <= 0) return;
  w.out += d.thumb ? "<g fill=\"none\" stroke-width=\"4\" stroke-linecap=\"round\">\n"
                   : "<g stroke=\"#1a1a1a\" stroke-width=\"0.5\">\n";
  int undrawable = 0;
  for (int i = 0; i < sheet.pointCount; ++i) {
    Ground p{sheet.points.x[i], sheet.points.y[i]};
    std::string label = trimmed(sheet.points.label[i]);
    std::string named = "point " + std::to_string(i + 1) + (label.empty() ? "" : " (" + label + ")");
    if (!isFinite(p.x) || !isFinite(p.y)) {
      if (undrawable++ < 3) d.notes.push_back(named + ": the position is not a number");
      continue;
    }
    double x = 0, y = 0;
    bool inView = place(d.view, p, x, y);
    if ((d.frame.valid && !insideFrame(d.frame, p)) || !inView) {
      d.rings.push_back(p);
      d.notes.push_back(named + " lies outside the frame");
    }
    d.dots[static_cast<std::size_t>(i)] = {x, y};
    d.drawn[static_cast<std::size_t>(i)] = true;
    if (d.thumb) continue;
    w.out += "<circle";
    w.attr("cx", x);
    w.attr("cy", y);
    w.out += " r=\"3.5\" fill=\"";
    w.out += d.colourOf(sheet.points.z[i]);
    w.out += "\"/>\n";
  }
  if (d.thumb) writeThumbnailDots(w, sheet, d.dots, d.drawn, d.zmin, d.zmax);
  if (undrawable > 3) {
    d.notes.push_back(std::to_string(undrawable) + " points in all have a position that is not a number");
  }
  w.out += "</g>\n";
}

void writeRings(const Drawing& d, SvgWriter& w) {
  if (d.rings.empty()) return;
  w.out += "<g fill=\"none\" stroke=\"";
  w.out += kAlertColour;
  w.out += d.thumb ? "\" stroke-width=\"1.5\">\n" : "\" stroke-width=\"2\">\n";
  for (Ground p : d.rings) {
    double x = 0, y = 0;
    place(d.view, p, x, y);
    w.out += "<circle";
    w.attr("cx", x);
    w.attr("cy", y);
    w.out += d.thumb ? " r=\"4\"/>\n" : " r=\"7\"/>\n";
  }
  w.out += "</g>\n";
}

// Labels, placed greedily around their dots.
void writeLabels(const Drawing& d, SvgWriter& w) {
  constexpr double kCharWidth = 5.4, kHeight = 9;  // a 9-pixel monospaced font
  Labeler labeler({d.view.left, d.view.top, d.mapRight(), d.mapBottom()});
  for (std::size_t i = 0; i < d.dots.size(); ++i) {
    if (d.drawn[i]) labeler.take({d.dots[i][0] - 3.5, d.dots[i][1] - 3.5, d.dots[i][0] + 3.5, d.dots[i][1] + 3.5});
  }
  w.out += "<g font-family=\"DejaVu Sans Mono,monospace\" font-size=\"9\" fill=\"#1a1a1a\">\n";
  for (std::size_t i = 0; i < d.dots.size(); ++i) {
    std::string label = trimmed(d.sheet.points.label[i]);
    if (!d.drawn[i] || label.empty()) continue;
    auto r = labeler.place(d.dots[i][0], d.dots[i][1], kCharWidth * static_cast<double>(label.size()), kHeight);
    labeler.take(r);
    w.out += "<text";
    w.attr("x", r.x0);
    w.attr("y", r.y1 - 2);
    w.out += '>';
    appendEscaped(w.out, label);
    w.out += "</text>\n";
  }
  w.out += "</g>\n";
}

// The file name, the map scale and the counts.
void writeTitleBlock(const Drawing& d, SvgWriter& w) {
  const PlotSheet& sheet = d.sheet;
  w.out += "<text x=\"12\" y=\"24\" font-size=\"16\" font-weight=\"bold\">";
  appendEscaped(w.out, sheet.name);
  w.out += "</text>\n<text x=\"12\" y=\"44\" font-size=\"11\">";
  std::string facts;
  if (sheet.hasSheet) {
    facts += sheet.sheet.scale > 0 ? "scale 1:" + std::to_string(sheet.sheet.scale) : std::string("scale not given");
    facts += ", " + std::to_string(sheet.pointCount) + (sheet.pointCount == 1 ? " point" : " points");
  } else {
    facts += "no sheet";
  }
  facts += ", " + std::to_string(d.lineTotal) + (d.lineTotal == 1 ? " boundary line" : " boundary lines") + " (" +
           std::to_string(d.boundaryPoints) + " points)";
  appendEscaped(w.out, facts);
  w.out += "</text>\n";
  if (!d.boundaries.empty()) {
    w.out += "<text x=\"12\" y=\"60\" font-size=\"10\" fill=\"#444444\">";
    std::string names = "boundaries:";
    for (const PlotBoundary* b : d.boundaries) names += " " + b->name;
    appendEscaped(w.out, names);
    w.out += "</text>\n";
  }
}

// The colour scale from the lowest Z (bottom) to the highest, titled with
// the units of Z.
void writeColourBar(const Drawing& d, SvgWriter& w) {
  if (!(d.zmin <= d.zmax)) return;
  std::string units = unitsText(d.sheet.units);
  const double barX = d.mapRight() + 24, barTop = d.view.top + 20;
  const double barHeight = std::min(200.0, std::max(60.0, d.view.height - 20));
  w.out += "<text font-size=\"11\"";
  w.attr("x", barX);
  w.attr("y", barTop - 8);
  w.out += '>';
  appendEscaped(w.out, units.empty() ? "Z (units not given)" : "Z (" + units + ")");
  w.out += "</text>\n";
  constexpr int kSteps = 32;
  for (int s = 0; s < kSteps; ++s) {
    w.out += "<rect width=\"14\"";
    w.attr("x", barX);
    w.attr("y", barTop + barHeight * s / kSteps);
    w.attr("height", barHeight / kSteps + 0.2);
    w.out += " fill=\"" + viridisColour(1 - (s + 0.5) / kSteps) + "\"/>\n";
  }
  w.out += "<rect fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\" width=\"14\"";
  w.attr("x", barX);
  w.attr("y", barTop);
  w.attr("height", barHeight);
  w.out += "/>\n";
  for (int k = 0; k < 3; ++k) {
    float z = k == 0 ? d.zmax : k == 1 ? d.zmin + (d.zmax - d.zmin) / 2 : d.zmin;
    if (k == 1 && !(d.zmax > d.zmin)) continue;
    w.out += "<text font-size=\"10\"";
    w.attr("x", barX + 18);
    w.attr("y", barTop + barHeight * k / 2 + 3.5);
    w.out += '>';
    appendNumber(w.out, z);
    w.out += "</text>\n";
  }
}

// A scale bar of a round ground length, about a quarter of the map's width,
// and an arrow to grid north (up).
void writeScaleBarAndNorth(const Drawing& d, SvgWriter& w) {
  const View& view = d.view;
  const double barY = d.mapBottom() + 44;
  double target = view.width / 4 / view.scale;
  double length = std::pow(10.0, std::floor(std::log10(target)));
  if (length * 5 <= target) {
    length *= 5;
  } else if (length * 2 <= target) {
    length *= 2;
  }
  double pixels = length * view.scale;
  w.out += "<rect fill=\"#000000\" height=\"5\"";
  w.attr("x", view.left);
  w.attr("y", barY);
  w.attr("width", pixels / 2);
  w.out += "/>\n<rect fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1\" height=\"5\"";
  w.attr("x", view.left);
  w.attr("y", barY);
  w.attr("width", pixels);
  w.out += "/>\n<rect fill=\"#000000\" height=\"5\"";
  w.attr("x", view.left);
  w.attr("y", barY);
  w.attr("width", pixels / 2);
  w.out += "/>\n<text font-size=\"10\"";
  w.attr("x", view.left);
  w.attr("y", barY + 17);
  w.out += ">0</text>\n<text font-size=\"10\" text-anchor=\"middle\"";
  w.attr("x", view.left + pixels);
  w.attr("y", barY + 17);
  w.out += '>';
  w.out +=
      length >= 1000 ? std::to_string(std::lround(length / 1000)) + " km" : std::to_string(std::lround(length)) + " m";
  w.out += "</text>\n";
  w.out += "<path fill=\"#000000\" d=\"M";
  w.pair(d.mapRight() - 12, barY - 12);
  w.out += "l7 20l-7-5l-7 5z\"/>\n<text font-size=\"11\" text-anchor=\"middle\"";
  w.attr("x", d.mapRight() - 12);
  w.attr("y", barY - 15);
  w.out += ">N</text>\n";
}

// The first notes, one a line from top; returns the lines written.
int writeNotes(const Drawing& d, SvgWriter& w, double top) {
  int shown = std::min(static_cast<int>(d.notes.size()), kShownNotes);
  for (int n = 0; n < shown; ++n) {
    w.out += "<text font-size=\"11\" fill=\"#b30000\" x=\"12\"";
    w.attr("y", top + 14 * n);
    w.out += '>';
    appendEscaped(w.out, d.notes[static_cast<std::size_t>(n)]);
    w.out += "</text>\n";
  }
  if (d.notes.size() > kShownNotes) {
    w.out += "<text font-size=\"11\" fill=\"#b30000\" x=\"12\"";
    w.attr("y", top + 14 * kShownNotes);
    w.out += ">and " + std::to_string(d.notes.size() - kShownNotes) + " more</text>\n";
    ++shown;
  }
  return shown;
}

}  // namespace

SheetPicture plotSheet(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries,
                       const PlotOptions& options) {
  SheetPicture picture;
  Drawing d{sheet, boundaries, options.thumbnail, frameOf(sheet), 0,  {}, 0, 0,
            {},    INFINITY,   -INFINITY,         picture.notes,  {}, {}, {}};
  for (const std::string& p : sheet.problems) d.notes.push_back(sheet.name + ": " + p);
  for (const PlotBoundary* b : boundaries) {
    for (const std::string& p : b->problems) d.notes.push_back(b->name + ": " + p);
  }
  if (sheet.hasSheet && !d.frame.valid) d.notes.push_back(sheet.name + ": the sheet's corners enclose no area");
  d.centralMeridian = centralMeridianOf(sheet, boundaries);
  for (const PlotBoundary* b : boundaries) {
    d.sets.push_back(projectLines(*b, d.centralMeridian, d.notes));
    d.lineTotal += static_cast<int>(d.sets.back().size());
    for (const ProjectedLine& line : d.sets.back()) {
      for (const auto& piece : line.pieces) d.boundaryPoints += static_cast<int>(piece.size());
    }
  }
  for (int i = 0; i < sheet.pointCount; ++i) {
    float z = sheet.points.z[i];
    if (isFinite(z)) {
      d.zmin = std::min(d.zmin, z);
      d.zmax = std::max(d.zmax, z);
    }
  }
  // Layout: the title block, the map with its graduation, the colour bar on
  // the right, the scale bar and north arrow below, then the notes.
  const bool thumb = d.thumb;
  d.view =
      viewOf(groundOf(d.frame, sheet, d.sets), thumb ? 192 : 640, thumb ? 192 : 720, thumb ? 4 : 84, thumb ? 4 : 72);

  SvgWriter map(thumb);
  // About what a full sheet takes, so that the text grows without copies.
  map.out.reserve(4096 + 12 * static_cast<std::size_t>(d.boundaryPoints) +
                  (options.labels ? 100 : 50) * static_cast<std::size_t>(std::max(sheet.pointCount, 0)));
  writeFrame(d, map);
  writeGraduation(d, map);
  writeBoundaryLines(d, map);
  writePoints(d, map);
  writeRings(d, map);
  if (options.labels && !thumb && sheet.pointCount > 0) writeLabels(d, map);

  SvgWriter around(false);
  const double notesTop = d.mapBottom() + 96;
  int shownNotes = 0;
  if (!thumb) {
    around.out += "<g font-family=\"DejaVu Sans,sans-serif\" fill=\"#000000\">\n";
    writeTitleBlock(d, around);
    writeColourBar(d, around);
    writeScaleBarAndNorth(d, around);
    shownNotes = writeNotes(d, around, notesTop);
    around.out += "</g>\n";
  }
  const double width = thumb ? d.mapRight() + 4 : d.mapRight() + 130;
  const double height = thumb ? d.mapBottom() + 4 : notesTop + 14 * shownNotes;

  SvgWriter head(true);
  head.out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  head.attr("width", width);
  head.attr("height", height);
  head.out += " viewBox=\"0 0 ";
  head.coord(width);
  head.out += ' ';
  head.coord(height);
  std::string& svg = picture.svg;
  svg = std::move(head.out);
  svg.reserve(svg.size() + map.out.size() + around.out.size() + 256);
  svg += "\">\n<title>";
  appendEscaped(svg, sheet.name);
  svg += "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += map.out;
  svg += around.out;
  svg += "</svg>\n";
  return picture;
}
