#pragma once
// Sub-commands of ahrscope-cli. Each command lives in its own source file and registers
// itself with a static CommandRegistration, so the dispatcher needs no list of them.

#include <string>
#include <vector>

namespace ahrs::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitJobFailed = 1;  // fit refused, no board, board lost, stream broken
inline constexpr int kExitUsage = 2;      // usage or file error
inline constexpr int kExitBelowRequirement = 3;  // the capture's verdict is below --require

struct Command {
  std::string name;
  std::string usage;    // one or more lines, without the program name
  std::string summary;  // one line for --help
  int (*run)(const std::vector<std::string>& args);  // args after the command name
};

const std::vector<Command>& RegisteredCommands();

struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

}  // namespace ahrs::cli
