// The subcommands of asc. Each adds itself to the application with its
// options and sets status when it runs; main.cc calls every add function once.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "formats/kinds.h"

// The options of a command that loads an archive's files at once: -r, -j, -q.
inline void addLoadOptions(CLI::App& command, bool& recursive, int& jobs, bool& quiet) {
  command.add_flag("-r,--recursive", recursive, "Walk the subdirectories of directories too");
  command.add_option("-j,--jobs", jobs, "Read N files at once (default: one per processor)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command.add_flag("-q,--quiet", quiet, "No progress bar");
}

// The help of a PATH argument that takes any data file.
inline std::string dataPathsHelp() {
  return "Data files (" + extensionsText(kAllKinds, ", ") + "), and directories of them";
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
