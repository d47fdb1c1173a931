// asc: inspect, check and convert whole archives of survey data files.
//
// A subcommand lives in a file of its own and adds itself with one call in
// addCommands below. Every message names the command it comes from
// ("asc import: ..."), the command-line parser's too.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "asc/commands.h"

namespace {

void addCommands(CLI::App& asc, int& status) {
  addInfoCommand(asc, status);
  addCheckCommand(asc, status);
  addImportCommand(asc, status);
  addExportCommand(asc, status);
  addPlotCommand(asc, status);
  addReportCommand(asc, status);
#ifdef ASC_INDEX
  addIndexCommand(asc, status);
  addMapfileCommand(asc, status);
  addMergeCommand(asc, status);
#endif
}

// "info, check, ..., help": the commands in the order of asc --help.
std::string commandList(const CLI::App& asc) {
  std::string list;
  for (const CLI::App* sub : asc.get_subcommands([](const CLI::App*) { return true; })) {
    if (!list.empty()) list += ", ";
    list += sub->get_name();
  }
  return list;
}

const CLI::App* commandNamed(const CLI::App& asc, const std::string& name) {
  for (const CLI::App* sub : asc.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::string noSuchCommand(const CLI::App& asc, const std::string& name) {
  return "there is no command " + name + "; the commands are " + commandList(asc);
}

// asc help COMMAND: the command's own --help, with the same usage line.
void addHelpCommand(CLI::App& asc, int& status) {
  CLI::App* help = asc.add_subcommand("help", "Show the help of a command");
  auto command = std::make_shared<std::string>();
  help->add_option("COMMAND", *command, "The command");
  help->callback([&asc, &status, command] {
    if (command->empty()) {
      std::cout << asc.get_formatter()->make_help(&asc, asc.get_name(), CLI::AppFormatMode::Normal);
      return;
    }
    if (const CLI::App* sub = commandNamed(asc, *command)) {
      std::cout << sub->help(asc.get_name());
      return;
    }
    std::cerr << "asc help: " << noSuchCommand(asc, *command) << '\n';
    status = 2;
  });
}

// The parser's complaint as "asc COMMAND: ...", for the command it was
// reading when it stopped.
void reportParseError(const CLI::App& asc, const CLI::ParseError& e, int argc, char** argv) {
  std::vector<CLI::App*> chosen = asc.get_subcommands();
  if (!chosen.empty()) {
    const std::string& name = chosen.front()->get_name();
    std::cerr << "asc " << name << ": " << e.what() << " (asc help " << name << " lists the options)\n";
    return;
  }
  if (argc > 1 && argv[1][0] == '-') {
    std::cerr << "asc: there is no option " << argv[1] << " before the command; asc --help lists the commands\n";
  } else if (argc == 1) {
    std::cerr << "asc: a command is required; the commands are " << commandList(asc) << '\n';
  } else {
    std::cerr << "asc: " << e.what() << " (asc --help lists the commands)\n";
  }
}

// "asc import": the command being run, for a message of the run as a whole.
std::string commandName(CLI::App& asc) {
  std::string name = "asc";
  for (CLI::App* sub : asc.get_subcommands()) name += " " + sub->get_name();
  return name;
}

// Every write to standard output is checked once, at the end: a lost one
// (a full disk, a closed descriptor) leaves its error on the stream. A run
// whose output was lost is a failure, whatever its own status was.
int withOutputChecked(CLI::App& asc, int status) {
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return status;
  // The failed write may lie some calls back: a write of nothing asks the
  // descriptor again (a full device, a closed descriptor answer so), else
  // the error of the last failed call stands.
  int error = errno;
  if (write(STDOUT_FILENO, "", 0) < 0) error = errno;
  std::cerr << commandName(asc) << ": cannot write the standard output" << (error != 0 ? ": " : "")
            << (error != 0 ? std::strerror(error) : "") << '\n';
  return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) is an error of the write that reaches it
  // (EFBIG), reported for that file, and not a signal that ends the run
  // with nothing said.
  signal(SIGXFSZ, SIG_IGN);
  CLI::App asc("Inspect, check and convert survey point and boundary files, one or thousands at a time.", "asc");
  asc.set_version_flag("--version", "asc " ASC_VERSION);
  asc.require_subcommand(1);
  asc.get_formatter()->label("SUBCOMMAND", "COMMAND");
  asc.footer("asc help COMMAND shows the options of a command; man asc has examples.");
  int status = 0;
  addCommands(asc, status);
  addHelpCommand(asc, status);
  for (CLI::App* sub : asc.get_subcommands([](CLI::App*) { return true; })) sub->group("Commands");
  // Before the parser, which would take "asc nosuch --help" as a call for help.
  if (argc > 1 && argv[1][0] != '-' && commandNamed(asc, argv[1]) == nullptr) {
    std::cerr << "asc: " << noSuchCommand(asc, argv[1]) << '\n';
    return 2;
  }
  try {
    asc.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return withOutputChecked(asc, asc.exit(e));
  } catch (const CLI::ParseError& e) {
    reportParseError(asc, e, argc, argv);
    return 2;
  } catch (const std::bad_alloc&) {  // what a command could not do without memory
    std::fprintf(stderr, "%s: out of memory\n", commandName(asc).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", commandName(asc).c_str(), e.what());
    return 1;
  }
  return withOutputChecked(asc, status);
}
