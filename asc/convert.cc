// asc import and asc export: batch conversion in either direction.
#include <memory>

#include "asc/batch.h"
#include "asc/commands.h"

namespace {

// The parser keeps references to the fields of options and writes to them later, so options must
// stay alive until parsing ends; addBatchCommand sees to that with its shared_ptr.
void addBatchOptions(CLI::App& command, BatchOptions& options) {
  command.add_option("PATH", options.paths, "Files, or directories to take the files of")->required();
  command.add_option("-o,--output", options.outputRoot, "Write the outputs under DIR, mirroring the input tree")
      ->type_name("DIR");
  command.add_flag("-r,--recursive", options.recursive, "Walk directories and their subdirectories");
  command.add_flag("-f,--force", options.force, "Replace outputs that exist");
  command
      .add_option("-j,--jobs", options.jobs,
                  "Convert N files at once (default: one per processor; at most four per processor, one per 128 MiB "
                  "under ulimit -v, and one per file)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command.add_flag("-q,--quiet", options.quiet, "No progress bar");
  command.add_option("--report", options.reportPath, "Write the summary and the failures as JSON to FILE")
      ->type_name("FILE");
}

void addBatchCommand(CLI::App& asc, int& status, bool importing) {
  auto options = std::make_shared<BatchOptions>();
  options->importing = importing;
  // The two directions use the same pair of kind sets swapped, so the help text follows importing.
  KindSet from = importing ? kTextKinds : kVersion2Kinds, to = importing ? kVersion2Kinds : kTextKinds;
  CLI::App* command =
      asc.add_subcommand(importing ? "import" : "export", "Convert " + extensionsText(from, " and ") + " files into " +
                                                              extensionsText(to, " and ") + " files");
  addBatchOptions(*command, *options);
  // The parser needs a growing string, while the answers hold a fixed array, so the text waits
  // here until the callback copies it. On export it stays empty.
  auto units = std::make_shared<std::string>();
  if (importing) {
    // The range starts at 1 because a scale of 0 means that none was given.
    command->add_option("--scale", options->answers.scale, "Scale of a sheet whose header gives none")
        ->check(CLI::Range(1, 999999999));
    command->add_option("--units", *units, "Units of Z of a sheet whose header gives none (1 to 4 characters)")
        ->check([](const std::string& u) -> std::string {
          if (u.empty() || u.size() > 4) return "units are 1 to 4 characters";
          // Accepts space through tilde. A byte of a non-ASCII letter fails whether char is signed
          // (below space) or unsigned (above tilde). An empty return tells the parser the value is
          // good.
          for (char c : u)
            if (c < ' ' || c > '~') return "units are printable characters";
          return "";
        });
  }
  command->callback([options, units, &status] {
    // Overwrites the blanks the answers start with, so a short value ends up padded: FT becomes FT
    // and two blanks. The check's limit of 4 keeps i inside the array; with no --units the blanks
    // stay.
    for (std::size_t i = 0; i < units->size(); ++i) options->answers.units[i] = (*units)[i];
    status = runBatch(*options);
  });
}

}  // namespace

void addImportCommand(CLI::App& asc, int& status) { addBatchCommand(asc, status, true); }
void addExportCommand(CLI::App& asc, int& status) { addBatchCommand(asc, status, false); }
