// Fuzzing the pictures and the report on arbitrary files. Input: one selector
// byte, then the file; the selector picks the kind (0 .PTB, 1 .LNB, 2 .PTA,
// 3 .LNA, as for the whole-file readers). A point file is drawn alone, a
// boundary file over a fixed sheet and alone; every picture must be ASCII
// text that ends its root element. The file's sketch stays within its grid
// and its text within the characters the report's page decodes, and the
// page with it ends where it should.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plot/report.h"
#include "plot/sheetplot.h"
#include "plot/sketch.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void requireWellFormedText(const std::string& text, std::string_view end) {
  for (char c : text) require(c == '\n' || (c >= 0x20 && c < 0x7f));
  require(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0);
}

constexpr std::string_view kSheet =
    "  1  24000FEET         30 0 0   30 730   97 730   97 0 0\n"
    " 970312345 300405500   623.5000 WELL1\n";

// A sketch's text: digits, blanks, commas, dots, minus signs (frame corners
// of points outside) and the bit alphabet; a few hundred characters.
void requireSketch(const Sketch& s) {
  require(s.width >= 0 && s.width <= kSketchCells && s.height >= 0 && s.height <= kSketchCells);
  std::string text = sketchText(s);
  for (char c : text)
    require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == ',' ||
            c == '.' || c == '-' || c == '_');
  require(text.size() < 1400);
}

ByteView bytesOf(std::string_view text) {
  return ByteView(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr FileKind kKinds[4] = {FileKind::PointFile, FileKind::BoundaryFile, FileKind::PointText,
                                         FileKind::BoundaryText};
  FileKind kind = kKinds[data[0] % 4];
  ByteView file(data + 1, size - 1);
  for (int variant = 0; variant < 2; ++variant) {
    PlotOptions options;
    options.labels = variant == 0;
    options.thumbnail = variant == 1;
    if (kind == FileKind::PointFile || kind == FileKind::PointText) {
      auto sheet = loadPlotSheet("F", kind, file);
      requireWellFormedText(plotSheet(*sheet, {}, options).svg, "</svg>\n");
    } else {
      auto boundary = loadPlotBoundary("F", kind, file);
      auto sheet = loadPlotSheet("S", FileKind::PointText, bytesOf(kSheet));
      requireWellFormedText(plotSheet(*sheet, {boundary.get()}, options).svg, "</svg>\n");
      PlotSheet none;
      requireWellFormedText(plotSheet(none, {boundary.get()}, options).svg, "</svg>\n");
    }
  }
  ReportRow row;
  row.name = "F</script><!--";
  row.verdict = "clean";
  if (kind == FileKind::PointFile || kind == FileKind::PointText) {
    Sketch sketch = sketchOf(*loadPlotSheet("F", kind, file), nullptr);
    requireSketch(sketch);
    row.sketch = sketchText(sketch);
  } else {
    PlotSheet none;
    Sketch sketch = sketchOf(none, loadPlotBoundary("F", kind, file).get());
    requireSketch(sketch);
    row.sketch = sketchText(sketch);
  }
  std::string html = reportHtml({row});
  require(html.find("<!--") == std::string::npos);
  require(html.find("</script>") > html.find("id=\"data\">") + row.sketch.size());
  requireWellFormedText(html, "</html>\n");
  return 0;
}
