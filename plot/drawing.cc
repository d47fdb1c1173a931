/*
 * Turns a sheet and its boundary lines into a SheetDrawing, with positions in pixels. drawingOf
 * first gathers the shared state in a Layout: the frame, the projected lines, the range of Z and
 * last the view, which needs the frame and the lines. The layOut functions then read that Layout
 * and append their parts to the drawing. Some also read what an earlier one wrote: the labels take
 * the positions of the dots, and the legend stands below the colour bar and lists only marks
 * already present. The order of calls in drawingOf therefore matters.
 */
#include "plot/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "common/shown.h"
#include "geometry/projection.h"
#include "plot/findings.h"
#include "plot/labels.h"
#include "plot/ticks.h"

namespace {

// The files' text as UTF-8, as every text of the drawing (the writer escapes it).
std::string trimmed(const Label& label) {
  std::string text(label.begin(), label.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return latin1ToUtf8(text);
}

// Trims both ends, so units of nothing but spaces become an empty text, which layOutColourBar
// tests for.
std::string unitsText(const Units& units) {
  std::string text(units.begin(), units.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return latin1ToUtf8(text);
}

int secondsOf(const DmsAngle& a) { return static_cast<int>(wholeSeconds(a)); }

// The limit of 400000 seconds is a little over 111 degrees (400000 / 3600 = 111.1). For a corner
// an empty result drops the whole graduation, for a tick only that tick.
std::optional<PackedAngle> packSeconds(int seconds) {
  if (std::abs(seconds) > 400000) return std::nullopt;
  return packThousandths(std::int64_t{seconds} * 1000);
}

std::string dmsText(int seconds, bool latitude) {
  return angleText(seconds, latitude ? AngleAxis::Latitude : AngleAxis::Longitude);
}

// Everything the parts of the layout share.
struct Layout {
  // These three are references, so a Layout must not outlive the arguments of drawingOf.
  const PlotSheet& sheet;
  const std::vector<const PlotBoundary*>& boundaries;
  const PictureStyle& style;
  Frame frame;
  double centralMeridian = 0;
  std::vector<ProjectedSet> sets;
  bool measured = false;  // the ground comes from something drawn
  View view;
  // The range starts inverted and a finite Z turns it the right way round, so zmin <= zmax holds
  // exactly when some point has a Z.
  float zmin = INFINITY, zmax = -INFINITY;  // of the points with a Z
};

// Ticks on all four edges at round angles, labelled outside every edge in
// degrees, minutes and seconds.
void layOutGraduation(const Layout& l, SheetDrawing& d) {
  const PlotSheet& sheet = l.sheet;
  if (!l.frame.valid || !sheet.hasCorners) return;
  int south = secondsOf(sheet.corners.rows[SouthernLatitude]);
  int north = secondsOf(sheet.corners.rows[NorthernLatitude]);
  int west = secondsOf(sheet.corners.rows[WesternLongitude]);
  int east = secondsOf(sheet.corners.rows[EasternLongitude]);
  auto packedSouth = packSeconds(south), packedNorth = packSeconds(north);
  auto packedWest = packSeconds(west), packedEast = packSeconds(east);
  // Latitudes must rise from south to north. Longitudes may come in either order, since the loop
  // below runs from the smaller to the larger.
  if (!packedSouth || !packedNorth || !packedWest || !packedEast || north <= south) return;
  const View& view = l.view;
  const PictureStyle& s = l.style;
  // Below the south edge and above the north one a line of text away;
  // beside the west and east edges, centred on the tick.
  const double tick = s.tickLength, gap = s.tickGap, half = s.graduationSize * 0.35;
  const double below = tick + s.graduationSize * 1.2, above = tick + s.graduationSize * 0.4;
  // Longitudes along the south and north edges.
  int lo = std::min(west, east), hi = std::max(west, east);
  // Passes one for each 90 pixels of width and at least 2: a map 720 pixels wide passes 8.
  int interval = angleTickInterval(hi - lo, std::max(2, static_cast<int>(view.width / 90)));
  // Integer division rounds toward zero. With an interval of 60, lo = 130 starts at 120, which the
  // test below skips, and goes on to 180; lo = -130 starts at -120, already the first multiple
  // inside.
  for (int a = (lo / interval) * interval; a <= hi; a += interval) {
    if (a < lo) continue;
    auto lon = packSeconds(a);
    if (!lon) continue;
    // The same meridian is projected at both latitudes because its easting changes with latitude.
    // If either end has no result, the tick is left out on both edges.
    auto atSouth = projectToMap(*lon, *packedSouth, l.centralMeridian);
    auto atNorth = projectToMap(*lon, *packedNorth, l.centralMeridian);
    if (!atSouth || !atNorth) continue;
    Pixel p, q;
    place(view, {atSouth->x, atSouth->y}, p);
    place(view, {atNorth->x, atNorth->y}, q);
    // Pixel y grows downward, so adding the tick length leads out of the map at the south edge and
    // subtracting it does so at the north edge.
    d.ticks.push_back({p, {p.x, p.y + tick}});
    d.ticks.push_back({q, {q.x, q.y - tick}});
    d.tickText.push_back({{p.x, p.y + below}, dmsText(a, false), Anchor::Middle});
    d.tickText.push_back({{q.x, q.y - above}, dmsText(a, false), Anchor::Middle});
  }
  // Latitudes along the west and east edges.
  interval = angleTickInterval(north - south, std::max(2, static_cast<int>(view.height / 50)));
  for (int a = (south / interval) * interval; a <= north; a += interval) {
    if (a < south) continue;
    auto lat = packSeconds(a);
    if (!lat) continue;
    auto atWest = projectToMap(*packedWest, *lat, l.centralMeridian);
    auto atEast = projectToMap(*packedEast, *lat, l.centralMeridian);
    if (!atWest || !atEast) continue;
    Pixel w, e;
    place(view, {atWest->x, atWest->y}, w);
    place(view, {atEast->x, atEast->y}, e);
    // Sorted by pixel, not by name, so that ticks and labels point outward even when the western
    // corner lands on the right: w.x = 700 and e.x = 100 make e the left one.
    Pixel left = w.x <= e.x ? w : e, right = w.x <= e.x ? e : w;
    d.ticks.push_back({left, {left.x - tick, left.y}});
    d.ticks.push_back({right, {right.x + tick, right.y}});
    d.tickText.push_back({{left.x - gap, left.y + half}, dmsText(a, true), Anchor::End});
    d.tickText.push_back({{right.x + gap, right.y + half}, dmsText(a, true), Anchor::Start});
  }
}

// Dots are appended in point order, with no entry for a point whose x or y is not finite.
// layOutLabels relies on exactly this.
void layOutLinesAndDots(const Layout& l, const Findings& findings, SheetDrawing& d) {
  for (const ProjectedSet& set : l.sets) {
    for (const ProjectedLine& line : set.lines) {
      auto runs = clippedRuns(l.view, line);
      // A line with no run left adds nothing, so d.lines stays empty when no line is visible; the
      // legend and the scale bar test that.
      if (!runs.empty()) d.lines.push_back(std::move(runs));
    }
  }
  const PlotSheet& sheet = l.sheet;
  for (int i = 0; i < sheet.pointCount; ++i) {
    Ground p{sheet.points.x[i], sheet.points.y[i]};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    Dot dot;
    place(l.view, p, dot.at);
    float z = sheet.points.z[i];
    // NaN marks a missing Z. Otherwise Z maps linearly: with a range of 10 to 30, a Z of 15 gives
    // 0.25. When all Z are equal the middle of the scale is used, which avoids dividing zero by
    // zero.
    dot.t = !std::isfinite(z) ? NAN : l.zmax > l.zmin ? (z - l.zmin) / (l.zmax - l.zmin) : 0.5;
    d.dots.push_back(dot);
  }
  for (Ground g : findings.rings) {
    Pixel at;
    place(l.view, g, at);
    d.rings.push_back(at);
  }
}

// Must run after layOutLinesAndDots, whose dots it reads back instead of placing the points again.
void layOutLabels(const Layout& l, SheetDrawing& d) {
  const PlotSheet& sheet = l.sheet;
  std::vector<LabelToPlace> dots;
  std::size_t dot = 0;
  for (int i = 0; i < sheet.pointCount; ++i) {
    // This test must match the one that made the dots, or the index dot drifts from i. If the
    // second of three points has no position, points 1 and 3 use dots 0 and 1.
    if (!std::isfinite(sheet.points.x[i]) || !std::isfinite(sheet.points.y[i])) continue;
    dots.push_back({d.dots[dot].at.x, d.dots[dot].at.y, trimmed(sheet.points.label[i])});
    ++dot;
  }
  const PictureStyle& s = l.style;
  Rect area{l.view.left, l.view.top, l.view.right(), l.view.bottom()};
  std::vector<Rect> boxes = placeLabels(area, dots, s.dotRadius, s.labelCharWidth, s.labelSize);
  for (std::size_t i = 0; i < dots.size(); ++i) {
    // The text starts at the box's left edge, its baseline 2 pixels above the bottom. Points
    // without text were still passed on, so boxes and dots share their index.
    if (!dots[i].text.empty()) d.labels.push_back({{boxes[i].x0, boxes[i].y1 - 2}, dots[i].text});
  }
}

// Counts the projected sets, not d.lines, so a line clipped away entirely is still counted in the
// facts.
void layOutHeading(const Layout& l, SheetDrawing& d) {
  const PlotSheet& sheet = l.sheet;
  int lines = 0, points = 0;
  for (const ProjectedSet& set : l.sets) {
    lines += static_cast<int>(set.lines.size());
    points += set.points;
  }
  std::string facts;
  if (sheet.hasSheet) {
    facts += sheet.sheet.scale > 0 ? "scale 1:" + std::to_string(sheet.sheet.scale) : std::string("scale not given");
    facts += ", " + std::to_string(sheet.pointCount) + (sheet.pointCount == 1 ? " point" : " points");
  } else {
    facts += "no sheet";
  }
  facts += ", " + std::to_string(lines) + (lines == 1 ? " boundary line" : " boundary lines") + " (" +
           std::to_string(points) + " points)";
  const PictureStyle& s = l.style;
  d.heading.push_back({{s.margin, s.headingLines[0]}, sheet.name});
  d.heading.push_back({{s.margin, s.headingLines[1]}, facts});
  if (!l.boundaries.empty()) {
    std::string names = "boundaries:";
    for (const PlotBoundary* b : l.boundaries) names += " " + b->name;
    d.heading.push_back({{s.margin, s.headingLines[2]}, names});
  }
}

// The colour scale from the lowest Z (bottom) to the highest, ticked at
// round values, titled with the units of Z well above its top tick.
void layOutColourBar(const Layout& l, SheetDrawing& d) {
  // Without any Z the range is still inverted; bar.shown then stays false and the legend moves up
  // into the bar's place.
  if (!(l.zmin <= l.zmax)) return;
  const PictureStyle& s = l.style;
  ColourBar& bar = d.bar;
  bar.shown = true;
  bar.x = l.view.right() + s.barGap;
  bar.top = l.view.top + s.barTop;
  // Follows the map's height within the style's limits, so on a low map the bar can reach below
  // the map.
  bar.height = std::clamp(l.view.height - s.barTop, s.barMinHeight, s.barMaxHeight);
  std::string units = unitsText(l.sheet.units);
  bar.title = {{bar.x, bar.top - s.barTitleGap}, units.empty() ? "Z (units not given)" : "Z (" + units + ")"};
  RoundTicks ticks = roundTicks(l.zmin, l.zmax, std::max(2, static_cast<int>(bar.height / s.barTickSpacing)));
  for (double v : ticks.values) {
    // The highest Z is at the top. With top 100, height 200 and a range of 10 to 30, a tick at 25
    // lies at 100 + 200 * 5 / 20 = 150. A single Z value gets its tick halfway.
    double y = l.zmax > l.zmin ? bar.top + bar.height * (l.zmax - v) / (l.zmax - l.zmin) : bar.top + bar.height / 2;
    bar.ticks.push_back({{bar.x + s.barWidth, y}, {bar.x + s.barWidth + 4, y}});
    bar.tickText.push_back({{bar.x + s.barWidth + 7, y + s.barSize * 0.35}, tickText(ticks, v)});
  }
}

// What the marks mean: dots, lines and rings, those the picture has.
void layOutLegend(const Layout& l, SheetDrawing& d) {
  const PictureStyle& s = l.style;
  double x = l.view.right() + s.barGap;
  double y = d.bar.shown ? d.bar.top + d.bar.height + s.legendTopGap : l.view.top + s.barTop;
  // Captures y by reference and moves it down after each entry, so a kind of mark that is absent
  // leaves no gap.
  auto add = [&](LegendMark mark, const char* text) {
    d.legend.push_back({mark, {x + 7, y}, {{x + 20, y + s.legendSize * 0.35}, text}});
    y += s.legendGap;
  };
  if (!d.dots.empty()) add(LegendMark::Dot, "points, coloured by Z");
  if (!d.lines.empty()) add(LegendMark::Line, "boundary lines");
  if (!d.rings.empty()) add(LegendMark::Ring, "outside the frame");
}

// A scale bar of a round ground length, about a quarter of the map's width,
// and an arrow to grid north (up): only where they measure something, not
// over an empty sheet (nothing drawn) nor a damaged one (its ground in doubt).
void layOutScaleBar(const Layout& l, SheetDrawing& d) {
  if (!l.measured || (d.dots.empty() && d.lines.empty()) || !l.sheet.problems.empty()) return;
  const View& view = l.view;
  ScaleBar& bar = d.scaleBar;
  bar.shown = true;
  bar.x = view.left;
  bar.y = view.bottom() + l.style.scaleBarGap;
  // A quarter of the width in pixels, divided by pixels per ground metre, gives the longest length
  // allowed. It is then cut down to 1, 2 or 5 times a power of ten. With width 800 and scale 0.1
  // the target is 2000 m: the power is 1000, five times that is too long, twice fits, and the bar
  // is 200 pixels long.
  double target = view.width / 4 / view.scale;
  double length = std::pow(10.0, std::floor(std::log10(target)));
  if (length * 5 <= target) {
    length *= 5;
  } else if (length * 2 <= target) {
    length *= 2;
  }
  bar.pixels = length * view.scale;
  bar.length =
      length >= 1000 ? std::to_string(std::lround(length / 1000)) + " km" : std::to_string(std::lround(length)) + " m";
  bar.north = {view.right() - 12, bar.y - 12};
}

// The first notes, one a line under the map; returns where they end.
double layOutNotes(const Layout& l, SheetDrawing& d) {
  const PictureStyle& s = l.style;
  const double top = l.view.bottom() + s.notesGap;
  const auto shown = static_cast<std::size_t>(s.shownNotes);
  double y = top;
  for (std::size_t n = 0; n < d.findings.size() && n < shown; ++n, y += s.noteLine) {
    d.notes.push_back({{s.margin, y}, d.findings[n]});
  }
  // With 8 findings and 5 shown, the line after them reads "and 3 more". The returned y is one
  // line step past the last line written, or the top when there are no notes.
  if (d.findings.size() > shown) {
    d.notes.push_back({{s.margin, y}, "and " + std::to_string(d.findings.size() - shown) + " more"});
    y += s.noteLine;
  }
  return y;
}

}  // namespace

SheetDrawing drawingOf(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries,
                       const PlotOptions& options) {
  const PictureStyle& style = options.thumbnail ? kThumbnail : kFullPicture;
  // Filled by position, so the values must follow the order of Layout's fields. The central
  // meridian has to be there before the lines are projected with it.
  Layout l{sheet, boundaries, style, frameOf(sheet), centralMeridianOf(sheet, boundaries),
           {},    false,      {},    INFINITY,       -INFINITY};
  // One set for each boundary in the same order; findingsOf pairs them by index.
  for (const PlotBoundary* b : boundaries) l.sets.push_back(projectLines(*b, l.centralMeridian));
  for (int i = 0; i < sheet.pointCount; ++i) {
    float z = sheet.points.z[i];
    // Only Z is tested, so a point without a usable position still widens the range of the colour
    // scale.
    if (std::isfinite(z)) {
      l.zmin = std::min(l.zmin, z);
      l.zmax = std::max(l.zmax, z);
    }
  }
  l.view = viewOf(groundOf(l.frame, sheet, l.sets, l.measured), style.mapWidth, style.mapHeight, style.mapLeft,
                  style.mapTop);
  Findings findings = findingsOf(sheet, boundaries, l.frame, l.sets, l.view);

  SheetDrawing d;
  d.style = &style;
  d.name = sheet.name;
  // Moves only the notes out; findings.rings stays intact for layOutLinesAndDots.
  d.findings = std::move(findings.notes);
  if (l.frame.valid) {
    for (Ground g : l.frame.outline) {
      Pixel at;
      place(l.view, g, at);
      d.frame.push_back(at);
    }
  }
  layOutLinesAndDots(l, findings, d);
  // Layout: the title block, the map with its graduation, the colour bar and
  // the legend on the right, the scale bar and north arrow below, then the
  // notes.
  d.width = l.view.right() + style.rightMargin;
  d.height = l.view.bottom() + style.bottomMargin;
  // A style without furniture ends here with frame, lines, dots and rings, and keeps the height
  // set above. Otherwise the height is replaced below, once the end of the notes is known.
  if (!style.furniture) return d;
  layOutGraduation(l, d);
  if (options.labels) layOutLabels(l, d);
  layOutHeading(l, d);
  layOutColourBar(l, d);
  layOutLegend(l, d);
  layOutScaleBar(l, d);
  d.height = layOutNotes(l, d) + style.bottomMargin;
  return d;
}
