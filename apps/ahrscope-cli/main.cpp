// ahrscope-cli: the calibration engine and the board link without a display.

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <iostream>
#include <string>

#include "cli_support.h"
#include "workflow/sample_file.h"

namespace ahrs::cli {
namespace {

// In the order --help lists them: the file commands, then those that need a board.
constexpr const Command* kCommands[] = {&kFitCommand,          &kReportCommand,  &kCaptureCommand,
                                        &kWatchCommand,        &kCheckCommand,   &kSendCommand,
                                        &kHeadingCheckCommand, &kSimulateCommand};

void PrintHelp(std::ostream& out) {
  out << "Usage: ahrscope-cli COMMAND [OPTIONS]\n\n"
         "Calibration and board link for an AHRS sensor board.\n\n"
         "Commands:\n";
  std::size_t nameWidth = 0;
  for (const Command* command : kCommands) {
    nameWidth = std::max(nameWidth, std::string_view(command->name).size());
  }
  const std::string usagePrefix = "      ahrscope-cli ";
  for (const Command* command : kCommands) {
    const std::string_view name = command->name;
    out << "  " << name << std::string(nameWidth - name.size() + 2, ' ') << command->summary
        << "\n";
    out << usagePrefix << IndentedUsage(*command, usagePrefix.size()) << "\n";
  }
  out << "\nExit status: 0 success, 1 the job failed, 2 usage or file error, 3 the capture's\n"
         "verdict is below what --require asked for, 130 interrupted (Ctrl-C or SIGTERM).\n"
         "Options: --help, --version; ahrscope-cli COMMAND --help describes its options.\n";
}

int RunCommand(const Command& command, const QStringList& args) {
  Arguments arguments(command);
  const std::optional<std::string> error = arguments.Parse(args);
  // A request for help is answered even when the rest of the line is wrong.
  if (arguments.HelpRequested()) {
    PrintCommandHelp(command);
    return kExitOk;
  }
  if (error) return arguments.UsageError(*error);
  return command.run(arguments);
}

}  // namespace
}  // namespace ahrs::cli

int main(int argc, char** argv) {
  using namespace ahrs::cli;
  ahrs::IgnoreFileSizeLimitSignal();  // a save past `ulimit -f` fails with a message instead
  const QStringList args = ArgumentList(argc, argv);
  // Options before the command are the program's; everything from the command on is its.
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOptions({help, version});
  const bool parsed = parser.parse(args);
  if (parser.isSet(help)) {
    PrintHelp(std::cout);
    return kExitOk;
  }
  if (parser.isSet(version)) {
    std::cout << "ahrscope-cli " << AHRSCOPE_VERSION << "\n";
    return kExitOk;
  }
  if (!parsed) {
    std::cerr << "ahrscope-cli: " << DescribeParseError(parser, args.mid(1), {})
              << " (try --help)\n";
    return kExitUsage;
  }
  QStringList commandLine = parser.positionalArguments();
  if (commandLine.isEmpty()) {
    PrintHelp(std::cerr);
    return kExitUsage;
  }
  const std::string name = Bytes(commandLine.takeFirst());
  for (const Command* command : kCommands) {
    if (name == command->name) return RunCommand(*command, commandLine);
  }
  std::cerr << "ahrscope-cli: unknown command '" << name << "' (try --help)\n";
  return kExitUsage;
}
