// asc info: what a file is and holds.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include "asc/commands.h"
#include "asc/facts.h"
#include "asc/inputfile.h"
#include "asc/inspect.h"
#include "common/shown.h"

namespace {

using Json = nlohmann::ordered_json;

// Lines listed one by one before the rest are summarised.
constexpr int kListedLines = 10;

struct InfoOptions {
  std::vector<std::string> files;
  bool recursive = false;
  bool json = false;
};

// A real of the facts; null stands for one that is not a number.
double real(const Json& value) { return value.is_number() ? value.get<double>() : std::nan(""); }

// Prints the facts in j, with the path, kind, damage and corners taken from f itself, so both must
// describe the same file. Output goes through std::cout and printf in turn, which keeps its order
// only while the two stay synchronised, the standard library's default.
void printInfo(const Json& j, const InputFile& f) {
  std::cout << shownName(f.path) << ": ";
  if (j.contains("error")) {
    std::cout << j["error"].get<std::string>() << "\n";
    return;
  }
  const LoadedFile& loaded = f.loaded;
  std::cout << kindFacts(loaded.kind).text << ", " << loaded.size << " bytes\n";
  for (const FileDamage& d : loaded.damage) std::cout << "  damaged: " << describeDamage(loaded.kind, d) << "\n";
  for (const FileDamage& w : loaded.warnings) std::cout << "  warning: " << placedMessage(loaded.kind, w) << "\n";
  // A damaged file ends here: the rows below read keys such as points and records without asking
  // whether they exist.
  if (loaded.damaged()) return;
  auto row = [](const char* name) { std::printf("  %-17s", name); };
  if (j.contains("scale")) {
    row("scale");
    std::printf("%d\n", j["scale"].get<int>());
    row("units of Z");
    std::printf("%s\n", j["units"].get<std::string>().c_str());
    row("corners");
    // The corners come from the loaded header, not from j, so pointText must be set whenever the
    // facts have a scale.
    const auto& c = loaded.pointText->header.corners.rows;
    std::printf("south %s  north %s  west %s  east %s\n", angleText(c[SouthernLatitude], AngleAxis::Latitude).c_str(),
                angleText(c[NorthernLatitude], AngleAxis::Latitude).c_str(),
                angleText(c[WesternLongitude], AngleAxis::Longitude).c_str(),
                angleText(c[EasternLongitude], AngleAxis::Longitude).c_str());
  }
  if (j.contains("centralMeridian")) {
    // A longitude, so with its hemisphere as the corners have it (the
    // number counts positive to the west).
    double meridian = real(j["centralMeridian"]);
    row("central meridian");
    // The sign becomes the letter: 75.5 prints as 75.5000000 with W, -75.5 as 75.5000000 with E.
    std::printf("%.7f\u00b0%c\n", std::fabs(meridian), meridian < 0 ? 'E' : 'W');
    const Json& e = j["extent"];
    row("extent");
    std::printf("X %.0f to %.0f, Y %.0f to %.0f metres\n", real(e["xmin"]), real(e["xmax"]), real(e["ymin"]),
                real(e["ymax"]));
  }
  if (j.contains("z")) {
    row("Z range");
    std::printf("%g to %g\n", real(j["z"]["min"]), real(j["z"]["max"]));
  }
  row("points");
  std::printf("%d\n", j["points"].get<int>());
  if (j.contains("lines")) {
    row("lines");
    std::printf("%d\n", j["lines"].get<int>());
    const Json& lengths = j["lineLengths"];
    for (std::size_t i = 0; i < lengths.size() && i < kListedLines; ++i) {
      int n = lengths[i].get<int>();
      // A negative length marks a skipped line: -12 prints as "12 points (skipped)".
      std::printf("    line %-5zu %d points%s\n", i + 1, n < 0 ? -n : n, n < 0 ? " (skipped)" : "");
    }
    // With 13 lines, ten are listed and this row says 3 more.
    if (lengths.size() > kListedLines) std::printf("    ... and %zu more lines\n", lengths.size() - kListedLines);
  }
  row("records");
  std::printf("%d%s\n", j["records"].get<int>(), isTextKind(loaded.kind) ? " lines" : "");
  std::fflush(stdout);
}

}  // namespace

void addInfoCommand(CLI::App& asc, int& status) {
  // The callback runs during parsing, after this function has returned, so it shares ownership of
  // the options; status is held by reference and must outlive the parse.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = asc.add_subcommand("info", "Show what files are and hold");
  info->add_option("PATH", options->files, dataPathsHelp())->required();
  info->add_flag("-r,--recursive", options->recursive, "Walk the subdirectories of directories too");
  info->add_flag("--json", options->json, "Print one JSON array over the files");
  info->callback([options, &status] {
    Json all = Json::array();
    ArchiveWalk walk = inspectionWalk(options->files, options->recursive);
    std::vector<BatchFile> batch;
    while (walk.next(256, batch)) {
      for (const BatchFile& walked : batch) {
        InputFile f = readWalked(walked);
        Json j = fileFacts(f);
        // A damaged file gives the verdict check gives.
        if (!f.usable() || f.loaded.damaged()) status = 1;
        // JSON values are gathered until the walk ends, since they form one array; text is printed
        // file by file.
        if (options->json)
          all.push_back(j);
        else
          printInfo(j, f);
      }
    }
    // A string may hold bytes that are not UTF-8, such as a path's: replace writes U+FFFD for
    // them, where the default handler would throw and lose the whole array.
    if (options->json) std::cout << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  });
}
