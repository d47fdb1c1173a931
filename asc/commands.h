// The subcommands of asc. Each adds itself to the application with its
// options and sets status when it runs; main.cc calls every add function once.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "formats/kinds.h"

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
