// asc plot: one picture of one sheet, SVG or PNG as the output's name says:
// the frame in the sheet's own map grid, the points coloured by Z, any number
// of boundary files' lines; what stands out is noted on standard error too.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include "asc/archive.h"
#include "asc/commands.h"
#include "asc/inputfile.h"
#include "common/shown.h"
#include "plot/png.h"
#include "plot/sheetplot.h"

namespace {

struct PlotCommandOptions {
  std::string points;
  std::vector<std::string> boundaries;
  std::string output;
  bool labels = false;
  bool png = false;
};

std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// PNG or SVG, from the output's extension in any case; a name without one
// (a device, a FIFO) is SVG unless --png asks for PNG. False, with the
// reason, for any other extension, or --png on a .svg name.
bool pngWanted(const std::string& output, bool pngFlag, bool& png, std::string& reason) {
  std::string name = baseName(output);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) {
    png = pngFlag;
    return true;
  }
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != "svg" && extension != "png") {
    reason = "a picture is written as .svg or .png, the extension says which";
    return false;
  }
  png = extension == "png";
  if (pngFlag && !png) {
    reason = "--png asks for PNG, the name for SVG";
    return false;
  }
  return true;
}

// The loaded file, or a message on standard error and false.
bool load(const std::string& path, bool wantPoints, InputFile& file) {
  file = readDataFile(path);
  std::string wanted = wantPoints ? "an observed point file (" + extensionsText(kPointKinds) + ")"
                                  : "a boundary file (" + extensionsText(kBoundaryKinds) + ")";
  if (!file.known) {
    std::cerr << "asc plot: " << shownName(path) << ": " << file.reason << '\n';
    return false;
  }
  if (isPointKind(file.loaded.kind) != wantPoints) {
    std::cerr << "asc plot: " << shownName(path) << ": not " << wanted << '\n';
    return false;
  }
  if (!file.opened) {
    std::cerr << "asc plot: " << shownName(path) << ": " << file.reason << '\n';
    return false;
  }
  return true;
}

int runPlot(const PlotCommandOptions& o) {
  // The name first: it says what to write.
  bool png = false;
  std::string wrongName;
  if (!pngWanted(o.output, o.png, png, wrongName)) {
    std::cerr << "asc plot: " << shownName(o.output) << ": " << wrongName << '\n';
    return 2;
  }
  // Opened first: a picture that cannot be written is found before the work.
  NamedOutput output;
  std::string reason;
  if (!output.open(o.output, reason)) {
    std::cerr << "asc plot: " << shownName(o.output) << ": " << reason << '\n';
    return 2;
  }
  InputFile pointFile;
  if (!load(o.points, true, pointFile)) return 1;
  auto sheet = std::make_unique<PlotSheet>();
  sheet->name = shownName(baseName(o.points));
  sheetFromLoaded(pointFile.loaded, *sheet);
  bool damaged = pointFile.loaded.damaged();
  std::vector<std::unique_ptr<PlotBoundary>> boundaries;
  std::vector<const PlotBoundary*> drawn;
  for (const std::string& path : o.boundaries) {
    InputFile file;
    if (!load(path, false, file)) return 1;
    boundaries.push_back(std::make_unique<PlotBoundary>());
    boundaries.back()->name = shownName(baseName(path));
    boundaryFromLoaded(file.loaded, *boundaries.back());
    damaged = damaged || file.loaded.damaged();
    drawn.push_back(boundaries.back().get());
  }
  PlotOptions options;
  options.labels = o.labels;
  SheetPicture picture = plotSheet(*sheet, drawn, options);
  for (const std::string& note : picture.notes) std::cerr << "asc plot: " << note << '\n';
  Bytes bytes;
  if (png) {
    std::string error;
    if (!svgToPng(picture.svg, bytes, error)) {
      std::cerr << "asc plot: " << error << '\n';
      return 1;
    }
  } else {
    bytes.assign(picture.svg.begin(), picture.svg.end());
  }
  if (!output.commit(bytes, reason)) {
    std::cerr << "asc plot: " << shownName(o.output) << ": " << reason << '\n';
    return 1;
  }
  // A damaged input is drawn as far as it loads, to show where it fails, but
  // the verdict is check's: the run fails.
  return damaged ? 1 : 0;
}

}  // namespace

void addPlotCommand(CLI::App& asc, int& status) {
  auto options = std::make_shared<PlotCommandOptions>();
  CLI::App* plot = asc.add_subcommand(
      "plot", "Draw one sheet with its points and boundary lines as SVG or PNG (by OUT's extension)");
  plot->add_option("POINTS", options->points, "The sheet: an observed point file (" + extensionsText(kPointKinds) + ")")
      ->required();
  plot->add_option("BOUNDARY", options->boundaries,
                   "Boundary files (" + extensionsText(kBoundaryKinds) + ") drawn over it");
  plot->add_option("-o,--output", options->output,
                   "The picture to write, .svg or .png (a file is replaced; a device, FIFO or link is written through)")
      ->required();
  plot->add_flag("--labels", options->labels, "Write each point's label beside it");
  plot->add_flag("--png", options->png, "Write PNG (as a .png name does)");
  plot->callback([options, &status] { status = runPlot(*options); });
}
