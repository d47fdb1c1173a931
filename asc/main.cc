// asc: inspect, check and convert whole archives of survey data files.
//
// A subcommand lives in a file of its own and adds itself with one call in
// addCommands below.
#include <iostream>

#include "asc/commands.h"

namespace {

void addCommands(CLI::App& asc, int& status) {
  addInfoCommand(asc, status);
  addCheckCommand(asc, status);
  addImportCommand(asc, status);
  addExportCommand(asc, status);
  addPlotCommand(asc, status);
  addReportCommand(asc, status);
}

// asc help COMMAND: the command's own --help.
void addHelpCommand(CLI::App& asc, int& status) {
  CLI::App* help = asc.add_subcommand("help", "Show the help of a command");
  auto command = std::make_shared<std::string>();
  help->add_option("COMMAND", *command, "The command");
  help->callback([&asc, &status, command] {
    if (command->empty()) {
      std::cout << asc.help();
      return;
    }
    for (CLI::App* sub : asc.get_subcommands({})) {
      if (sub->get_name() == *command) {
        std::cout << sub->help();
        return;
      }
    }
    std::cerr << "asc: no command " << *command << "; asc --help lists them\n";
    status = 2;
  });
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App asc("Inspect, check and convert survey point and boundary files, one or thousands at a time.", "asc");
  asc.set_version_flag("--version", "asc " ASC_VERSION);
  asc.require_subcommand(1);
  asc.footer("asc help COMMAND shows the options of a command; man asc has examples.");
  int status = 0;
  addCommands(asc, status);
  addHelpCommand(asc, status);
  try {
    asc.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return asc.exit(e);
  } catch (const CLI::ParseError& e) {
    asc.exit(e);
    return 2;
  }
  return status;
}
