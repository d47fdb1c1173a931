// Fuzzing the pictures and the report on arbitrary files. Input: one selector
// byte, then the file; the selector picks the kind (0 .PTB, 1 .LNB, 2 .PTA,
// 3 .LNA, as for the whole-file readers). A point file is drawn alone, a
// boundary file over a fixed sheet and alone; every picture must be ASCII
// text that ends its root element, and the report row of the file too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plot/report.h"
#include "plot/sheetplot.h"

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
  std::string html = reportHtml({reportRowOf("F", kind, file)});
  require(html.find("<!--") == std::string::npos);
  requireWellFormedText(html, "</html>\n");
  return 0;
}
