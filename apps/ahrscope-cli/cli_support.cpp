#include "cli_support.h"

#include <signal.h>

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <locale>

namespace ahrs::cli {
namespace {

const Option* FindOption(std::span<const Option> options, QStringView name) {
  for (const Option& option : options) {
    if (name == QLatin1String(option.name)) return &option;
  }
  return nullptr;
}

bool TakesValue(const Option& option) { return *option.value != '\0'; }

std::string OptionLabel(const Option& option) {
  std::string label = std::string("--") + option.name;
  if (TakesValue(option)) label += std::string(" ") + option.value;
  return label;
}

}  // namespace

QStringList ArgumentList(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLatin1(argv[i]);
  return args;
}

std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

std::string IndentedUsage(const Command& command, std::size_t column) {
  const std::string indent(column + std::string_view(command.name).size() + 1, ' ');
  std::string text;
  for (const char* c = command.usage; *c; ++c) {
    text += *c;
    if (*c == '\n') text += indent;
  }
  return text;
}

std::string DescribeParseError(const QCommandLineParser& parser, const QStringList& args,
                               std::span<const Option> options) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) {
    // Single letters come from "-x" (the parser splits "-xy" into letters), names from "--name".
    const QString& name = unknown.first();
    return "unknown option '" + std::string(name.size() == 1 ? "-" : "--") + Bytes(name) + "'";
  }
  // Otherwise an option that takes a value ended the line without one, or a flag got one.
  if (!args.isEmpty() && args.last().startsWith(QLatin1String("--"))) {
    const Option* option = FindOption(options, QStringView(args.last()).mid(2));
    if (option && TakesValue(*option)) return Bytes(args.last()) + " needs a value";
  }
  for (const QString& arg : args) {
    if (arg == QLatin1String("--")) break;
    const qsizetype assign = arg.indexOf(QLatin1Char('='));
    if (!arg.startsWith(QLatin1String("--")) || assign < 0) continue;
    const Option* option = FindOption(options, QStringView(arg).mid(2, assign - 2));
    if (option && !TakesValue(*option)) return Bytes(arg.left(assign)) + " takes no value";
  }
  return Bytes(parser.errorText());
}

Arguments::Arguments(const Command& command) : command_(command) {
  parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  for (const Option& option : command.options) {
    // The descriptions are printed by PrintCommandHelp; a value name makes it take a value.
    parser_.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString(),
                                         QString::fromLatin1(option.value)));
  }
}

std::optional<std::string> Arguments::Parse(const QStringList& args) {
  // The parser skips the first entry, which is the program's name in a whole command line.
  if (!parser_.parse(QStringList(QString()) + args)) {
    return DescribeParseError(parser_, args, command_.options);
  }
  for (const Option& option : command_.options) {
    if (!TakesValue(option)) continue;
    for (const QString& value : parser_.values(QString::fromLatin1(option.name))) {
      if (value.isEmpty()) return std::string("--") + option.name + " needs a value";
    }
  }
  const QStringList operands = parser_.positionalArguments();
  if (!command_.operand) {
    if (!operands.isEmpty()) return "unexpected argument '" + Bytes(operands.first()) + "'";
  } else if (operands.isEmpty()) {
    if (command_.operandOptional) return std::nullopt;
    return std::string("no ") + command_.operand + " given";
  } else if (operands.size() > 1) {
    return std::string("more than one ") + command_.operand + " given ('" + Bytes(operands[0]) +
           "', '" + Bytes(operands[1]) + "')";
  } else {
    operand_ = Bytes(operands.first());
  }
  return std::nullopt;
}

bool Arguments::HelpRequested() const { return parser_.isSet(QStringLiteral("help")); }

bool Arguments::Has(const char* option) const {
  // Steps shared by several commands ask for options that not all of them take (send and
  // check read a capture file as fit does, without --dip); the parser would warn on stderr.
  const QString name = QString::fromLatin1(option);
  if (name != QLatin1String("help") && !FindOption(command_.options, name)) return false;
  return parser_.isSet(name);
}

std::string Arguments::Value(const char* option) const {
  return Bytes(parser_.value(QString::fromLatin1(option)));
}

std::vector<std::string> Arguments::Values(const char* option) const {
  std::vector<std::string> values;
  for (const QString& value : parser_.values(QString::fromLatin1(option))) {
    values.push_back(Bytes(value));
  }
  return values;
}

int Arguments::UsageError(const std::string& message) const {
  // A usage of several lines does not fit in a one-line error.
  const std::string_view usage = command_.usage;
  const std::string hint = usage.find('\n') == std::string_view::npos
                               ? "usage: ahrscope-cli " + std::string(usage)
                               : "try: ahrscope-cli " + std::string(command_.name) + " --help";
  return Fail(command_.name, kExitUsage, message + " (" + hint + ")");
}

void PrintCommandHelp(const Command& command) {
  const std::string usagePrefix = "Usage: ahrscope-cli ";
  std::cout << usagePrefix << IndentedUsage(command, usagePrefix.size()) << "\n\n"
            << command.description << "\n\n"
            << "Options:\n";
  const std::string helpLabel = "-h, --help";
  std::size_t width = helpLabel.size();
  for (const Option& option : command.options) width = std::max(width, OptionLabel(option).size());
  const std::string continuation = "\n" + std::string(2 + width + 2, ' ');
  auto print = [&](const std::string& label, std::string_view help) {
    std::cout << "  " << label << std::string(width - label.size() + 2, ' ');
    for (const char c : help) {
      if (c == '\n') {
        std::cout << continuation;
      } else {
        std::cout << c;
      }
    }
    std::cout << "\n";
  };
  print(helpLabel, "show this text");
  for (const Option& option : command.options) {
    if (option.heading) std::cout << "\n" << option.heading << ":\n";
    print(OptionLabel(option), option.help);
  }
}

std::string OneLine(const std::string& text) {
  std::string line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
    if (!piece.empty()) line += (line.empty() ? "" : " ") + piece;
    start = end + 1;
  }
  return line;
}

void PrintMessage(std::string_view command, const std::string& message) {
  std::cerr << "ahrscope-cli " << command << ": " << OneLine(message) << "\n";
}

std::string NoBoardFound(const std::vector<std::string>& ports) {
  std::string text = "no board found";
  for (const std::string& port : ports) {
    if (!port.empty() && port.find('/') == std::string::npos) {
      text += "; " + port + " is no device path: did you mean /dev/" + port + "?";
    }
  }
  return text;
}

int Fail(std::string_view command, int status, const std::string& message) {
  PrintMessage(command, message);
  return status;
}

std::optional<long long> ParseWhole(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
  const std::optional<double> seconds = ParseNumber(text);
  if (!seconds || *seconds <= 0.0) return std::nullopt;
  return seconds;
}

std::string LocaleDecimalSeparator() {
  try {
    return std::string(1, std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point());
  } catch (const std::exception&) {
    return ".";
  }
}

QCoreApplication& CoreApplication() {
  static int argc = 1;
  static char name[] = "ahrscope-cli";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

namespace {
volatile sig_atomic_t interrupted = 0;

extern "C" void NoteInterrupt(int) { interrupted = 1; }
}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // Once only: the second signal finds the default action back and ends the program.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return interrupted != 0; }

// JSON number with 9 significant digits; null for values that are not numbers.
std::string JsonNumber(float value, bool known) {
  if (!known || !std::isfinite(value)) return "null";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, 9);
  (void)ec;
  return std::string(buffer, end);
}

std::string JsonTriple(float x, float y, float z, bool known) {
  return "[" + JsonNumber(x, known) + ", " + JsonNumber(y, known) + ", " + JsonNumber(z, known) +
         "]";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string CommandLineAdvice(const std::string& advice) {
  std::string text = advice;
  constexpr std::string_view kWindowOption = "try Filter all";
  for (std::size_t at = text.find(kWindowOption); at != std::string::npos;
       at = text.find(kWindowOption, at)) {
    text.replace(at, kWindowOption.size(), "try --filter");
  }
  return text;
}

}  // namespace ahrs::cli
