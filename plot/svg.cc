// The SVG of one sheet, written as text from its drawing. Every coordinate
// is rounded to a tenth of a pixel (a whole pixel where the style says), so
// that a full sheet stays small and the output depends on nothing but the
// input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/drawing.h"
#include "plot/svgtext.h"

namespace {

// Collects the SVG text in out, which the functions below also append to directly. The rounding
// mode is fixed when the writer is made and applies to what goes through coord.
class SvgWriter {
 public:
  explicit SvgWriter(bool whole) : whole_(whole) {}
  std::string out;
  bool whole() const { return whole_; }
  void coord(double v) {
    // Whole pixels through lround: 12.5 becomes 13.
    if (whole_) {
      out += std::to_string(std::lround(v));
      return;
    }
    appendTenths(out, v);
  }
  void pair(Pixel p) {
    coord(p.x);
    out += ',';
    coord(p.y);
  }
  // The value goes through coord, so in whole-pixel mode widths and radii are rounded too, not
  // just positions: 1.4 is written as 1.
  void attr(const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    coord(v);
    out += '"';
  }
  // The text is written as it stands, without escaping, so it must hold no quote or other
  // character that would break the attribute.
  void attr(const char* name, const char* text) {
    out += ' ';
    out += name;
    out += "=\"";
    out += text;
    out += '"';
  }
  // A circle's centre and radius, as attributes.
  void circle(Pixel at, double radius) {
    attr("cx", at.x);
    attr("cy", at.y);
    attr("r", radius);
  }
  // A path's data of separate strokes: "Mx,yLx,y" for each.
  void segments(const std::vector<Segment>& strokes) {
    for (const Segment& t : strokes) {
      out += 'M';
      pair(t.a);
      out += 'L';
      pair(t.b);
    }
  }
  // Start is the SVG default and is not written. more is inserted raw and must begin with a blank,
  // while the text itself is escaped.
  void text(const PlacedText& t, const char* more = "") {
    out += "<text";
    if (t.anchor == Anchor::Middle) out += " text-anchor=\"middle\"";
    if (t.anchor == Anchor::End) out += " text-anchor=\"end\"";
    out += more;
    attr("x", t.at.x);
    attr("y", t.at.y);
    out += '>';
    appendEscaped(out, t.text);
    out += "</text>\n";
  }

 private:
  bool whole_;
};

// A dot without a finite t gets the no-Z colour. With steps, the colour is taken at the middle of
// the step: for 8 steps, 0.3 falls in step 2 and is coloured as 2.5 / 8 = 0.3125. With colourSteps
// 0 the scale is continuous.
std::string dotColour(const PictureStyle& s, double t) {
  if (!std::isfinite(t)) return s.noZColour;
  if (s.colourSteps > 0) {
    int step = std::clamp(static_cast<int>(t * s.colourSteps), 0, s.colourSteps - 1);
    return viridisColour((step + 0.5) / s.colourSteps);
  }
  return viridisColour(t);
}

// A polygon closes itself, so the first corner is not repeated at the end.
void writeFrame(const SheetDrawing& d, SvgWriter& w) {
  if (d.frame.empty()) return;
  w.out += "<polygon fill=\"none\"";
  w.attr("stroke", d.style->frameColour);
  w.attr("stroke-width", d.style->frameWidth);
  w.out += " points=\"";
  for (std::size_t i = 0; i < d.frame.size(); ++i) {
    if (i) w.out += ' ';
    w.pair(d.frame[i]);
  }
  w.out += "\"/>\n";
}

// Tick strokes share one path, and the group hands font, size and colour down to the texts.
// Without strokes the tick texts are left out as well.
void writeGraduation(const SheetDrawing& d, SvgWriter& w) {
  if (d.ticks.empty()) return;
  const PictureStyle& s = *d.style;
  w.out += "<path fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" d=\"";
  w.segments(d.ticks);
  w.out += "\"/>\n<g";
  w.attr("font-family", s.font);
  w.attr("font-size", s.graduationSize);
  w.attr("fill", s.textColour);
  w.out += ">\n";
  for (const PlacedText& t : d.tickText) w.text(t);
  w.out += "</g>\n";
}

// "M x y l dx dy dx dy ...": steps between the rounded positions, so that
// rounding errors do not add up along a line.
void writeLinePath(SvgWriter& w, const std::vector<std::vector<Pixel>>& runs) {
  std::string& d = w.out;
  const bool whole = w.whole();
  // Positions are held as whole numbers of the output unit, tenths or pixels, so the differences
  // between them are exact.
  const double unit = whole ? 1 : 10;
  d += "<path d=\"";
  for (const auto& run : runs) {
    // Each run must hold at least one point, since its first is read unchecked.
    long lastX = std::lround(run[0].x * unit), lastY = std::lround(run[0].y * unit);
    d += 'M';
    appendScaled(d, lastX, whole);
    d += ' ';
    appendScaled(d, lastY, whole);
    if (run.size() == 1) {
      d += "l0 0";  // a lone point: the round cap makes it a dot
      continue;
    }
    // Every run starts with a new M, and number pairs straight after it would be read as absolute
    // lines. One l switches to relative steps, and the further pairs need just a blank.
    bool needStepCommand = true;
    for (std::size_t i = 1; i < run.size(); ++i) {
      long ix = std::lround(run[i].x * unit), iy = std::lround(run[i].y * unit);
      // The comparison is with the last position written, so small moves add up until they show.
      // At 10.4, 10.8 and 11.2 tenths the positions are 10, 11 and 11: one step of 1, then
      // nothing. Rounding each move of 0.4 by itself would never leave 10.
      if (ix == lastX && iy == lastY) continue;
      d += needStepCommand ? 'l' : ' ';
      needStepCommand = false;
      appendScaled(d, ix - lastX, whole);
      d += ' ';
      appendScaled(d, iy - lastY, whole);
      lastX = ix;
      lastY = iy;
    }
  }
  d += "\"/>\n";
}

void writeLines(const SheetDrawing& d, SvgWriter& w) {
  w.out += "<g fill=\"none\"";
  w.attr("stroke", d.style->lineColour);
  w.attr("stroke-width", d.style->lineWidth);
  w.out += " stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
  // Each entry becomes one path with its runs as subpaths; colour, width and round ends are
  // inherited from the group.
  for (const auto& runs : d.lines) writeLinePath(w, runs);
  w.out += "</g>\n";
}

// Dots as circles; or as strokes of no length, one path a colour, a tenth
// of the text of a circle each.
void writeDots(const SheetDrawing& d, SvgWriter& w) {
  if (d.dots.empty()) return;
  const PictureStyle& s = *d.style;
  if (!s.dotsAsStrokes) {
    w.out += "<g";
    w.attr("stroke", s.dotOutline);
    w.attr("stroke-width", s.dotOutlineWidth);
    w.out += ">\n";
    for (const Dot& dot : d.dots) {
      w.out += "<circle";
      w.circle(dot.at, s.dotRadius);
      w.out += " fill=\"" + dotColour(s, dot.t) + "\"/>\n";
    }
    w.out += "</g>\n";
    return;
  }
  // At least one step, so that the divisions by steps below hold when colourSteps is 0.
  const auto steps = static_cast<std::size_t>(std::max(s.colourSteps, 1));
  // Sorting the dots into one path per colour also sets what lies on top: paths are written from
  // the lowest step up, so higher dots cover lower ones and dots without Z come last.
  std::vector<std::string> paths(steps + 1);  // the last: no Z
  for (const Dot& dot : d.dots) {
    std::size_t step = steps;
    if (std::isfinite(dot.t))
      step = std::min(static_cast<std::size_t>(std::max(dot.t, 0.0) * static_cast<double>(steps)), steps - 1);
    std::string& p = paths[step];
    p += 'M';
    // Always whole pixels here, whatever mode the writer is in.
    p += std::to_string(std::lround(dot.at.x));
    p += ' ';
    p += std::to_string(std::lround(dot.at.y));
    // A stroke of no length shows as a disc through its round cap, which is why the stroke width
    // below is twice the dot radius.
    p += "h0";
  }
  w.out += "<g fill=\"none\"";
  w.attr("stroke-width", s.dotRadius * 2);
  w.out += " stroke-linecap=\"round\">\n";
  for (std::size_t step = 0; step <= steps; ++step) {
    if (paths[step].empty()) continue;
    w.out += "<path stroke=\"";
    // The same middle-of-step colour as in dotColour, so both ways of drawing dots agree.
    w.out += step == steps ? std::string(s.noZColour)
                           : viridisColour((static_cast<double>(step) + 0.5) / static_cast<double>(steps));
    w.out += "\" d=\"" + paths[step] + "\"/>\n";
  }
  w.out += "</g>\n";
}

// Rings have no fill, so what they surround stays visible.
void writeRings(const SheetDrawing& d, SvgWriter& w) {
  if (d.rings.empty()) return;
  w.out += "<g fill=\"none\"";
  w.attr("stroke", d.style->alertColour);
  w.attr("stroke-width", d.style->ringWidth);
  w.out += ">\n";
  for (Pixel p : d.rings) {
    w.out += "<circle";
    w.circle(p, d.style->ringRadius);
    w.out += "/>\n";
  }
  w.out += "</g>\n";
}

void writeLabels(const SheetDrawing& d, SvgWriter& w) {
  if (d.labels.empty()) return;
  w.out += "<g";
  w.attr("font-family", d.style->monoFont);
  w.attr("font-size", d.style->labelSize);
  w.attr("fill", d.style->labelColour);
  w.out += ">\n";
  for (const PlacedText& t : d.labels) w.text(t);
  w.out += "</g>\n";
}

// The position in the heading decides the look: the first line is large and bold, the second has
// the facts size, and later ones have the names size. Sizes are written in tenths even when
// coordinates are whole pixels.
void writeHeading(const SheetDrawing& d, SvgWriter& w) {
  const PictureStyle& s = *d.style;
  for (std::size_t i = 0; i < d.heading.size(); ++i) {
    std::string more = " font-size=\"";
    appendTenths(more, i == 0 ? s.titleSize : i == 1 ? s.factsSize : s.namesSize);
    more += '"';
    if (i == 0) more += " font-weight=\"bold\"";
    if (i == 2) more += std::string(" fill=\"") + s.namesColour + '"';
    w.text(d.heading[i], more.c_str());
  }
}

void writeColourBar(const SheetDrawing& d, SvgWriter& w) {
  const ColourBar& bar = d.bar;
  if (!bar.shown) return;
  const PictureStyle& s = *d.style;
  std::string titleSize = " font-size=\"";
  appendTenths(titleSize, s.barTitleSize);
  titleSize += '"';
  w.text(bar.title, titleSize.c_str());
  const int steps = s.barColourSteps;
  for (int k = 0; k < steps; ++k) {
    w.out += "<rect";
    w.attr("width", s.barWidth);
    w.attr("x", bar.x);
    // Bands run from the top down while the scale runs from the bottom up, hence the 1 - in the
    // colour. With 50 steps the top band is coloured at 0.99 and the bottom one at 0.01.
    w.attr("y", bar.top + bar.height * k / steps);
    // The extra 0.2 lets each band reach under the next, so no thin gap shows between them.
    w.attr("height", bar.height / steps + 0.2);
    w.out += " fill=\"" + viridisColour(1 - (k + 0.5) / steps) + "\"/>\n";
  }
  // The outline comes after the bands because later elements are painted over earlier ones; with
  // no fill it leaves their colours visible.
  w.out += "<rect fill=\"none\" stroke=\"#000000\" stroke-width=\"0.5\"";
  w.attr("width", s.barWidth);
  w.attr("x", bar.x);
  w.attr("y", bar.top);
  w.attr("height", bar.height);
  w.out += "/>\n";
  if (!bar.ticks.empty()) {
    w.out += "<path stroke=\"#000000\" stroke-width=\"1\" d=\"";
    w.segments(bar.ticks);
    w.out += "\"/>\n";
  }
  std::string size = " font-size=\"";
  appendTenths(size, s.barSize);
  size += '"';
  for (const PlacedText& t : bar.tickText) w.text(t, size.c_str());
}

void writeLegend(const SheetDrawing& d, SvgWriter& w) {
  const PictureStyle& s = *d.style;
  std::string size = " font-size=\"";
  appendTenths(size, s.legendSize);
  size += '"';
  // Each sample uses the same style values as the marks on the map, so a style change carries over
  // to the legend. The dot's fill is the middle of the colour scale.
  for (const LegendEntry& e : d.legend) {
    switch (e.mark) {
      case LegendMark::Dot:
        w.out += "<circle";
        w.circle(e.at, s.dotRadius);
        w.attr("stroke", s.dotOutline);
        w.attr("stroke-width", s.dotOutlineWidth);
        w.out += " fill=\"" + viridisColour(0.5) + "\"/>\n";
        break;
      case LegendMark::Line:
        w.out += "<path fill=\"none\"";
        w.attr("stroke", s.lineColour);
        w.attr("stroke-width", s.lineWidth);
        w.out += " stroke-linecap=\"round\" d=\"M";
        // Starts 7 pixels left of the entry's position and runs 14, which centres the stroke: at x
        // 100 it goes from 93 to 107.
        w.pair({e.at.x - 7, e.at.y});
        w.out += "h14\"/>\n";
        break;
      case LegendMark::Ring:
        w.out += "<circle fill=\"none\"";
        w.circle(e.at, s.ringRadius);
        w.attr("stroke", s.alertColour);
        w.attr("stroke-width", s.ringWidth);
        w.out += "/>\n";
        break;
    }
    w.text(e.text, size.c_str());
  }
}

void writeScaleBar(const SheetDrawing& d, SvgWriter& w) {
  const ScaleBar& bar = d.scaleBar;
  if (!bar.shown) return;
  w.out += "<rect fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1\" height=\"5\"";
  w.attr("x", bar.x);
  w.attr("y", bar.y);
  w.attr("width", bar.pixels);
  // The black half is painted over the left of the white bar, so their edge marks half the length.
  w.out += "/>\n<rect fill=\"#000000\" height=\"5\"";
  w.attr("x", bar.x);
  w.attr("y", bar.y);
  w.attr("width", bar.pixels / 2);
  w.out += "/>\n";
  const PictureStyle& s = *d.style;
  std::string size = " font-size=\"";
  appendTenths(size, s.scaleSize);
  size += '"';
  // The bar is 5 high and the text baseline lies 1.2 text sizes under it: a size of 10 puts the
  // baseline 17 below the bar's top. The 0 starts at the left end, while the length is centred on
  // the right end.
  const double below = 5 + s.scaleSize * 1.2;
  w.text({{bar.x, bar.y + below}, "0"}, size.c_str());
  w.text({{bar.x + bar.pixels, bar.y + below}, bar.length, Anchor::Middle}, size.c_str());
  w.out += "<path fill=\"#000000\" d=\"M";
  w.pair(bar.north);
  // bar.north is the arrow's tip. From there the outline goes to the right foot, 7 across and 20
  // down, to a notch 15 below the tip, to the left foot and back.
  w.out += "l7 20l-7-5l-7 5z\"/>\n";
  size = " font-size=\"";
  appendTenths(size, s.northSize);
  size += '"';
  w.text({{bar.north.x, bar.north.y - 3}, "N", Anchor::Middle}, size.c_str());
}

void writeNotes(const SheetDrawing& d, SvgWriter& w) {
  std::string more = " font-size=\"";
  appendTenths(more, d.style->noteSize);
  more += "\" fill=\"";
  more += d.style->noteColour;
  more += '"';
  // The size and colour are the same for all notes, so the attributes are built once before the
  // loop.
  for (const PlacedText& t : d.notes) w.text(t, more.c_str());
}

}  // namespace

std::string viridisColour(double t) {
  // The standard viridis scale at steps of a tenth.
  static constexpr std::uint8_t kStops[11][3] = {{0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87},
                                                 {0x35, 0x5f, 0x8d}, {0x2a, 0x78, 0x8e}, {0x21, 0x91, 0x8c},
                                                 {0x22, 0xa8, 0x84}, {0x44, 0xbf, 0x70}, {0x7a, 0xd1, 0x51},
                                                 {0xbd, 0xdf, 0x26}, {0xfd, 0xe7, 0x25}};
  // Phrased so that NaN, which fails every comparison, also becomes 0.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  double at = t * 10;
  // Held at 9 so that the stop after it exists. A t of 0.25 gives i 2 and f 0.5, halfway between
  // the third and fourth stops; a t of 1 gives i 9 and f 1, exactly the last stop.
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

std::string svgOf(const SheetDrawing& d) {
  const PictureStyle& s = *d.style;
  SvgWriter w(s.wholePixels);
  // Counts the points of all runs, used only to estimate the length of the text.
  std::size_t runs = 0;
  for (const auto& line : d.lines) {
    for (const auto& run : line) runs += run.size();
  }
  // About what a full sheet takes, so that the text grows without copies.
  w.out.reserve(4096 + 12 * runs + 100 * d.dots.size());
  w.out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  // The picture's size is written by a second writer in whole-pixel mode, so width, height and
  // viewBox agree and are whole numbers even when coordinates are in tenths.
  SvgWriter size(true);
  size.attr("width", d.width);
  size.attr("height", d.height);
  size.out += " viewBox=\"0 0 ";
  size.coord(d.width);
  size.out += ' ';
  size.coord(d.height);
  w.out += size.out;
  w.out += "\">\n<title>";
  appendEscaped(w.out, d.name);
  w.out += "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"";
  w.out += s.background;
  w.out += "\"/>\n";
  writeFrame(d, w);
  writeGraduation(d, w);
  writeLines(d, w);
  writeDots(d, w);
  writeRings(d, w);
  writeLabels(d, w);
  if (s.furniture) {
    // This group supplies the font and default text colour for all the furniture; the writers
    // inside it add sizes and override the colour where needed.
    w.out += "<g";
    w.attr("font-family", s.font);
    w.attr("fill", s.textColour);
    w.out += ">\n";
    writeHeading(d, w);
    writeColourBar(d, w);
    writeLegend(d, w);
    writeScaleBar(d, w);
    writeNotes(d, w);
    w.out += "</g>\n";
  }
  w.out += "</svg>\n";
  return w.out;
}

// drawingOf settles what is shown and where, and svgOf turns that into text. The findings are
// moved out last, when the local drawing is no longer needed.
SheetPicture plotSheet(const PlotSheet& sheet, const std::vector<const PlotBoundary*>& boundaries,
                       const PlotOptions& options) {
  SheetDrawing drawing = drawingOf(sheet, boundaries, options);
  SheetPicture picture;
  picture.svg = svgOf(drawing);
  picture.notes = std::move(drawing.findings);
  return picture;
}
