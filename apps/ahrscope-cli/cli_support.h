#pragma once
// What every ahrscope-cli command shares: the exit statuses, the command's entry in the
// table, its options parsed by QCommandLineParser, the one-line messages on stderr, number
// parsing and the operator's decimal separator.

#include <QCommandLineParser>
#include <QStringList>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QCoreApplication;

namespace ahrs::cli {

// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitJobFailed = 1;         // fit refused, no board, board lost, stream broken
inline constexpr int kExitUsage = 2;             // usage or file error
inline constexpr int kExitBelowRequirement = 3;  // the capture's verdict is below --require
inline constexpr int kExitInterrupted = 130;     // Ctrl-C or SIGTERM, as a shell reports SIGINT

// One option as --help lists it.
struct Option {
  const char* name;               // without the dashes
  const char* value;              // what its value is called in --help; "" for a flag
  const char* help;               // lines after the first are indented under it
  const char* heading = nullptr;  // starts a group of options under this heading in --help
};

class Arguments;

struct Command {
  const char* name;
  // The synopsis without the program name; a long one continues on further lines.
  const char* usage;
  const char* summary;      // one line for ahrscope-cli --help
  const char* description;  // what COMMAND --help says below the usage
  // What the command's one argument is ("sample file"), or nullptr when it takes none.
  const char* operand;
  std::span<const Option> options;  // -h, --help is added to every command
  int (*run)(const Arguments& args);
  bool operandOptional = false;  // the operand may be left out
};

// Each is defined with its code; main.cpp lists them.
extern const Command kFitCommand;
extern const Command kReportCommand;
extern const Command kCheckCommand;
extern const Command kSendCommand;
extern const Command kCaptureCommand;
extern const Command kWatchCommand;
extern const Command kHeadingCheckCommand;
extern const Command kSimulateCommand;

// The program's arguments as Qt strings, byte for byte: Latin-1 maps every byte to one
// character and back, so a file name that is not valid UTF-8 still reaches the file system.
QStringList ArgumentList(int argc, char** argv);
std::string Bytes(const QString& text);

// Why QCommandLineParser refused `args`, in the words of this program's messages.
std::string DescribeParseError(const QCommandLineParser& parser, const QStringList& args,
                               std::span<const Option> options);

// The command line of one command, parsed against its options.
class Arguments {
 public:
  explicit Arguments(const Command& command);

  // Parses what follows the command's name; answers the usage error, or nothing.
  std::optional<std::string> Parse(const QStringList& args);

  bool HelpRequested() const;
  bool Has(const char* option) const;
  std::string Value(const char* option) const;  // the last one given
  std::vector<std::string> Values(const char* option) const;
  const std::string& Operand() const { return operand_; }

  // Prints the usage error on one line, with the usage or a pointer to --help, and answers
  // kExitUsage.
  int UsageError(const std::string& message) const;

 private:
  const Command& command_;
  QCommandLineParser parser_;
  std::string operand_;
};

// The command's usage printed from `column` on, its further lines indented to start under
// its first option.
std::string IndentedUsage(const Command& command, std::size_t column);

// "ahrscope-cli COMMAND --help".
void PrintCommandHelp(const Command& command);

// Message texts may hold "\r\n" line breaks meant for a message box; here they are one line.
std::string OneLine(const std::string& text);

// A capture's advice as the command line gives it: the window's "Filter all" is --filter here.
std::string CommandLineAdvice(const std::string& advice);

// Prints "ahrscope-cli COMMAND: message" on stderr as one line.
void PrintMessage(std::string_view command, const std::string& message);
// Prints the message and answers `status`.
int Fail(std::string_view command, int status, const std::string& message);

// "no board found", with a hint for every --port given without a folder ("ttyUSB0": the
// device is /dev/ttyUSB0).
std::string NoBoardFound(const std::vector<std::string>& ports);

// The whole text as a number, or nothing.
std::optional<long long> ParseWhole(std::string_view text);
std::optional<double> ParseNumber(std::string_view text);  // finite only
// A duration above 0 seconds.
std::optional<double> ParseSeconds(std::string_view text);

// The separator the operator's locale puts before decimals ("." when it has none).
std::string LocaleDecimalSeparator();

// The Qt Core application the link's event loop and serial ports run on, made on first use.
QCoreApplication& CoreApplication();

// From this call on, the first Ctrl-C (SIGINT) or SIGTERM only sets Interrupted(): a command
// that holds the board then ends at its next wait and leaves the board as it found it. A
// second one ends the program at once, as without this call.
void CatchInterrupts();
bool Interrupted();

// JSON pieces of the commands' one-object output.
// A number with 9 significant digits; null for values that are not numbers or not known.
std::string JsonNumber(float value, bool known = true);
std::string JsonTriple(float x, float y, float z, bool known);
std::string JsonString(const std::string& text);

}  // namespace ahrs::cli
