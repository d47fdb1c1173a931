// Writes pictures from files, for the picture checks:
//   plot_tool svg POINTS [BOUNDARY...] -o OUT [--labels] [--png] [--thumbnail]
// POINTS may be "-" for a picture of boundary files alone.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "plot/png.h"
#include "plot/sheetplot.h"

namespace {

// Opening at the end lets the first position reported serve as the file size, so the buffer is
// sized once before seeking back. An empty file succeeds with no bytes; a short read returns
// false.
bool readBytes(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(in);
}

bool writeBytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed open needs no check of its own, because writing to a failed stream does nothing and
  // the flush result is still false. The flush must come before the return, or an error in
  // buffered data would surface only in the destructor, unseen.
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "plot_tool: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  std::string output;
  PlotOptions options;
  bool png = false;
  if (argc < 2) return fail("usage: plot_tool svg FILE... -o OUT");
  std::string command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--labels") {
      options.labels = true;
    } else if (arg == "--png") {
      png = true;
    } else if (arg == "--thumbnail") {
      options.thumbnail = true;
    } else {
      paths.push_back(arg);
    }
  }
  if (output.empty() || paths.empty()) return fail("usage: plot_tool svg FILE... -o OUT");
  if (command != "svg") return fail("unknown command " + command);
  // Starts as an empty sheet so that plotSheet has one to draw even when the first path is "-" or
  // a boundary file.
  auto sheet = std::make_unique<PlotSheet>();
  std::vector<std::unique_ptr<PlotBoundary>> boundaries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i == 0 && paths[0] == "-") continue;
    Bytes bytes;
    FileKind kind;
    // The name decides the kind before the file is opened, so a wrong name is reported as such
    // even if the file is missing.
    if (!kindOfFileName(paths[i], kind)) return fail(paths[i] + ": not a data file name");
    if (!readBytes(paths[i], bytes)) return fail(paths[i] + ": cannot be read");
    // Only the first path can replace the sheet. A first path of another kind joins the
    // boundaries, as do all later ones.
    if (i == 0 && (kind == FileKind::PointFile || kind == FileKind::PointText)) {
      sheet = loadPlotSheet(baseName(paths[i]), kind, bytes);
    } else {
      boundaries.push_back(loadPlotBoundary(baseName(paths[i]), kind, bytes));
    }
  }
  // These pointers are borrowed: `boundaries` keeps ownership and must stay alive and unchanged
  // until plotSheet returns.
  std::vector<const PlotBoundary*> drawn;
  for (const auto& b : boundaries) drawn.push_back(b.get());
  SheetPicture picture = plotSheet(*sheet, drawn, options);
  if (png) {
    Bytes bytes;
    std::string error;
    // Conversion finishes in memory before writeBytes truncates the output, so a failed conversion
    // leaves an older picture as it was.
    if (!svgToPng(picture.svg, bytes, error)) return fail(error);
    return writeBytes(output, bytes.data(), bytes.size()) ? 0 : fail(output + ": cannot be written");
  }
  for (const std::string& note : picture.notes) std::fprintf(stderr, "%s\n", note.c_str());
  return writeBytes(output, picture.svg.data(), picture.svg.size()) ? 0 : fail(output + ": cannot be written");
}
