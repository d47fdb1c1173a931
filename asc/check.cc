// asc check: every problem of a file, one line each, where it is and what is
// wrong, in the form compilers use (FILE:WHERE: message).
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "asc/commands.h"
#include "asc/inspect.h"
#include "asc/problems.h"
#include "common/shown.h"

namespace {

using Json = nlohmann::ordered_json;

// Filled in by the parser before the callback runs; strict changes only the exit status, not what
// is printed.
struct CheckOptions {
  std::vector<std::string> files;
  bool recursive = false;
  bool json = false;
  bool strict = false;
};

}  // namespace

// The options sit in a shared_ptr that the callback copies, because the callback runs during
// parsing, after this function has returned. status is captured by reference, so the caller's
// variable must outlive the parse.
void addCheckCommand(CLI::App& asc, int& status) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = asc.add_subcommand("check", "Report every problem of files, as FILE:WHERE: message");
  check->add_option("PATH", options->files, dataPathsHelp())->required();
  check->add_flag("-r,--recursive", options->recursive, "Walk the subdirectories of directories too");
  check->add_flag("--json", options->json, "Print one JSON array over the files");
  check->add_flag("--strict", options->strict, "Count warnings as damage in the exit status");
  check->callback([options, &status] {
    Json all = Json::array();
    ArchiveWalk walk = inspectionWalk(options->files, options->recursive);
    std::vector<BatchFile> batch;
    // Paths come up to 256 at a time, but each file is read inside the inner loop and dropped
    // before the next, so memory holds one loaded file.
    while (walk.next(256, batch)) {
      for (const BatchFile& walked : batch) {
        InputFile f = readWalked(walked);
        const std::string path = shownName(f.path);
        std::vector<Problem> problems = fileProblems(f);
        bool clean = !anyDamage(problems);
        // status is only ever raised to 1, so a later good file cannot hide an earlier bad one. A
        // file with one warning and no damage stays clean, yet sets 1 under --strict.
        if (!clean || (options->strict && !problems.empty())) status = 1;
        if (!options->json) {
          for (const Problem& p : problems) {
            std::cout << path;
            if (p.where > 0) std::cout << ':' << p.where;
            std::cout << ": " << (p.warning ? "warning: " : "") << p.message << '\n';
          }
          continue;
        }
        Json j;
        j["file"] = path;
        if (f.known) j["kind"] = kindFacts(f.loaded.kind).jsonName;
        j["clean"] = clean;
        j["problems"] = Json::array();
        Json warnings = Json::array();
        for (const Problem& p : problems) {
          const char* unit = p.where == 0 ? "file" : isTextKind(f.loaded.kind) ? "line" : "record";
          (p.warning ? warnings : j["problems"])
              .push_back({{"where", p.where}, {"unit", unit}, {"message", p.message}});
        }
        if (!warnings.empty()) j["warnings"] = warnings;
        all.push_back(j);
      }
    }
    // Printed once after the walk so the output is a single document, [] when no file was found.
    // The replace handler substitutes invalid UTF-8, where the default would throw and lose the
    // whole array.
    if (options->json) std::cout << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  });
}
