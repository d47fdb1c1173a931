// The subcommands of asc. Each adds itself to the application with its
// options and sets status when it runs; main.cc calls every add function once.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/kinds.h"

// The help of a PATH argument that takes any data file.
inline std::string dataPathsHelp() {
  return "Data files (" + extensionsText(kAllKinds, ", ") + "), and directories of them";
}

// What a command that loads an archive's files at once and writes one
// output takes: PATH..., -o, -r, -j, -q.
struct ArchiveOptions {
  std::vector<std::string> paths;
  std::string output;
  bool recursive = false;
  bool quiet = false;
  int jobs = 0;
};

// Such a command as help shows it; its -o with a type name (nullptr: the
// parser's own) and a default, or required.
struct ArchiveCommand {
  const char* name;
  const char* description;
  const char* outputHelp;
  const char* outputType = nullptr;
  const char* outputDefault = nullptr;
};

// Adds the command: PATH... and -o, the options own adds, then -r, -j and
// -q; run's status is the run's.
template <typename Options>
void addArchiveCommand(CLI::App& asc, int& status, const ArchiveCommand& c, int (*run)(const Options&),
                       const std::function<void(CLI::App&, Options&)>& own = {}) {
  auto options = std::make_shared<Options>();
  CLI::App* command = asc.add_subcommand(c.name, c.description);
  command->add_option("PATH", options->paths, dataPathsHelp())->required();
  CLI::Option* output = command->add_option("-o,--output", options->output, c.outputHelp);
  if (c.outputType != nullptr) output->type_name(c.outputType);
  if (c.outputDefault != nullptr) {
    options->output = c.outputDefault;
  } else {
    output->required();
  }
  if (own) own(*command, *options);
  command->add_flag("-r,--recursive", options->recursive, "Walk the subdirectories of directories too");
  command->add_option("-j,--jobs", options->jobs, "Read N files at once (default: one per processor)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command->add_flag("-q,--quiet", options->quiet, "No progress bar");
  command->callback([options, run, &status] { status = run(*options); });
}

void addInfoCommand(CLI::App& asc, int& status);
void addCheckCommand(CLI::App& asc, int& status);
void addImportCommand(CLI::App& asc, int& status);
void addExportCommand(CLI::App& asc, int& status);
void addPlotCommand(CLI::App& asc, int& status);
void addReportCommand(CLI::App& asc, int& status);
void addIndexCommand(CLI::App& asc, int& status);
void addMapfileCommand(CLI::App& asc, int& status);
void addMergeCommand(CLI::App& asc, int& status);
