// ahrscope-cli: the calibration engine and the board link without a display.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "command.h"

namespace ahrs::cli {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(std::ostream& out) {
  out << "Usage: ahrscope-cli COMMAND [OPTIONS]\n\n"
         "Magnetometer calibration and board link for an AHRS sensor board.\n\n"
         "Commands:\n";
  std::size_t nameWidth = 0;
  for (const Command& command : Registry()) nameWidth = std::max(nameWidth, command.name.size());
  for (const Command& command : Registry()) {
    out << "  " << command.name << std::string(nameWidth - command.name.size() + 2, ' ')
        << command.summary << "\n";
    out << "      ahrscope-cli " << command.usage << "\n";
  }
  out << "\nExit status: 0 success, 1 the job failed, 2 usage or file error, 3 the capture's\n"
         "verdict is below what --require asked for.\n"
         "Options: --help, --version\n";
}

}  // namespace

const std::vector<Command>& RegisteredCommands() { return Registry(); }

CommandRegistration::CommandRegistration(Command command) {
  Registry().push_back(std::move(command));
}

}  // namespace ahrs::cli

int main(int argc, char** argv) {
  using namespace ahrs::cli;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintHelp(std::cout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "ahrscope-cli " << AHRSCOPE_VERSION << "\n";
    return kExitOk;
  }
  for (const Command& command : RegisteredCommands()) {
    if (command.name == args[0]) {
      return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  }
  std::cerr << "ahrscope-cli: unknown command '" << args[0] << "' (try --help)\n";
  return kExitUsage;
}
