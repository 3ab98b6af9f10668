// ahrscope-cli fit / report: calibrate a saved sample file without a display, through the
// same session the window uses.

#include <charconv>
#include <cmath>
#include <iostream>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "workflow/calibration_session.h"
#include "workflow/headless_host.h"
#include "workflow/number_format.h"
#include "workflow/report.h"

namespace ahrs::cli {
namespace {

struct CalibrationArgs {
  std::string file;
  bool filter = false;
  bool json = false;
  bool extended = false;
  bool standard = false;
  bool help = false;
};

// Message texts may hold "\r\n" line breaks meant for a message box; errors here are one line.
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

int Fail(const std::string& command, int status, const std::string& message) {
  std::cerr << "ahrscope-cli " << command << ": " << OneLine(message) << "\n";
  return status;
}

// Parses FILE and the flags in `allowed`; returns an error text on bad usage.
std::optional<std::string> Parse(const std::vector<std::string>& args,
                                 const std::vector<std::string>& allowed, CalibrationArgs& out) {
  auto isAllowed = [&allowed](const std::string& flag) {
    for (const std::string& a : allowed) {
      if (a == flag) return true;
    }
    return false;
  };
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      // Anything else that looks like an option is one, not a file name ("./-x" names a file).
      if (!isAllowed(arg)) return "unknown option '" + arg + "'";
      if (arg == "--filter") out.filter = true;
      if (arg == "--json") out.json = true;
      if (arg == "--extended") out.extended = true;
      if (arg == "--standard") out.standard = true;
    } else if (out.file.empty()) {
      out.file = arg;
    } else {
      return "more than one sample file given ('" + out.file + "', '" + arg + "')";
    }
  }
  if (!out.help && out.file.empty()) return "no sample file given";
  return std::nullopt;
}

// The separator the operator's locale puts before decimals ("." when it has none).
std::string LocaleDecimalSeparator() {
  try {
    return std::string(1, std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point());
  } catch (const std::exception&) {
    return ".";
  }
}

// Loads FILE into the session and runs the calibration. Returns an exit status when the
// file could not be used; warnings about the file go to stderr.
std::optional<int> LoadAndCalibrate(const std::string& command, const CalibrationArgs& args,
                                    CalibrationSession& session) {
  session.options().filter = args.filter;
  const SampleFileResult result = session.LoadSamples(args.file);
  if (!result.succeeded()) return Fail(command, kExitUsage, result.message);
  if (!result.message.empty()) {
    std::cerr << "ahrscope-cli " << command << ": warning: " << OneLine(result.message) << "\n";
  }
  return std::nullopt;
}

// JSON number with 9 significant digits; null for values that are not numbers.
std::string JsonNumber(float value, bool known = true) {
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
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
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

struct Ratios {
  float input, standard, extended;
};

Ratios MeasureRatios(CalibrationSession& session) {
  const SampleStore& store = session.store();
  return {session.RadiusRatio(store.inputSamples), session.RadiusRatio(store.standardSamples),
          session.RadiusRatio(store.extendedSamples)};
}

void PrintJson(CalibrationSession& session, const std::string& status) {
  // A refused fit leaves no calibration: every calibration number is then null.
  const bool fitted = status.empty();
  const StandardCalibration& s = session.standardCalibration();
  const ExtendedCalibration& e = session.extendedCalibration();
  const Ratios r = MeasureRatios(session);
  std::cout << "{\"samples\": " << session.store().sampleCount
            << ", \"status\": " << JsonString(status) << ", \"standard\": {\"min\": "
            << JsonTriple(s.minX, s.minY, s.minZ, fitted)
            << ", \"max\": " << JsonTriple(s.maxX, s.maxY, s.maxZ, fitted)
            << ", \"offset\": " << JsonTriple(s.offsetX, s.offsetY, s.offsetZ, fitted)
            << ", \"scale\": " << JsonTriple(s.scaleX, s.scaleY, s.scaleZ, fitted)
            << "}, \"extended\": {\"center\": "
            << JsonTriple(e.center[0], e.center[1], e.center[2], fitted) << ", \"transform\": [";
  for (int row = 0; row < 3; ++row) {
    std::cout << (row ? ", " : "")
              << JsonTriple(e.transform[row][0], e.transform[row][1], e.transform[row][2], fitted);
  }
  std::cout << "]}, \"ratio\": {\"input\": " << JsonNumber(r.input)
            << ", \"standard\": " << JsonNumber(r.standard, fitted)
            << ", \"extended\": " << JsonNumber(r.extended, fitted) << "}}\n";
}

void PrintText(CalibrationSession& session, const std::string& separator) {
  const StandardCalibration& s = session.standardCalibration();
  const ExtendedCalibration& e = session.extendedCalibration();
  const Ratios r = MeasureRatios(session);
  auto triple = [](float x, float y, float z) {
    return FormatSourceNumber(x) + "  " + FormatSourceNumber(y) + "  " + FormatSourceNumber(z);
  };
  std::cout << "samples:            " << session.store().sampleCount << "\n"
            << "Rmax/Rmin input:    " << FormatRatio(r.input, separator) << "\n"
            << "Rmax/Rmin standard: " << FormatRatio(r.standard, separator) << "\n"
            << "Rmax/Rmin extended: " << FormatRatio(r.extended, separator) << "\n"
            << "standard min:       " << triple(s.minX, s.minY, s.minZ) << "\n"
            << "standard max:       " << triple(s.maxX, s.maxY, s.maxZ) << "\n"
            << "standard offset:    " << triple(s.offsetX, s.offsetY, s.offsetZ) << "\n"
            << "standard scale:     " << triple(s.scaleX, s.scaleY, s.scaleZ) << "\n"
            << "extended center:    " << triple(e.center[0], e.center[1], e.center[2]) << "\n";
  for (int row = 0; row < 3; ++row) {
    std::cout << (row == 0 ? "extended transform: " : "                    ")
              << triple(e.transform[row][0], e.transform[row][1], e.transform[row][2]) << "\n";
  }
}

int RunFit(const std::vector<std::string>& argv) {
  CalibrationArgs args;
  if (auto error = Parse(argv, {"--filter", "--json"}, args)) {
    return Fail("fit", kExitUsage, *error + " (usage: ahrscope-cli fit FILE [--filter] [--json])");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli fit FILE.float [--filter] [--json]\n"
                 "Calibrates a sample file and prints the sample count, the Rmax/Rmin of the\n"
                 "input, standard and extended sets and both calibrations.\n";
    return kExitOk;
  }
  HeadlessCalibrationHost host;
  CalibrationSession session(host);
  const std::string separator = args.json ? "." : LocaleDecimalSeparator();
  session.SetDecimalSeparator(separator);
  if (auto status = LoadAndCalibrate("fit", args, session)) return *status;
  const std::string& fitStatus = session.lastFitStatus();
  if (args.json) {
    // The object goes out either way; a refusal is also the one error line on stderr.
    PrintJson(session, fitStatus);
    if (!fitStatus.empty()) return Fail("fit", kExitJobFailed, fitStatus);
    return kExitOk;
  }
  if (!fitStatus.empty()) return Fail("fit", kExitJobFailed, fitStatus);
  PrintText(session, separator);
  return kExitOk;
}

int RunReport(const std::vector<std::string>& argv) {
  CalibrationArgs args;
  const char* usage = "usage: ahrscope-cli report FILE [--filter] (--extended|--standard)";
  if (auto error = Parse(argv, {"--filter", "--extended", "--standard"}, args)) {
    return Fail("report", kExitUsage, *error + " (" + usage + ")");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli report FILE.float [--filter] (--extended|--standard)\n"
                 "Calibrates a sample file and prints the calibration report: the ratios and\n"
                 "the firmware source lines of the chosen calibration.\n";
    return kExitOk;
  }
  if (args.extended == args.standard) {
    return Fail("report", kExitUsage,
                std::string("give exactly one of --extended and --standard (") + usage + ")");
  }
  HeadlessCalibrationHost host;
  CalibrationSession session(host);
  session.SetDecimalSeparator(LocaleDecimalSeparator());
  session.options().showExtended = args.extended;
  session.options().showStandard = args.standard;
  if (auto status = LoadAndCalibrate("report", args, session)) return *status;
  if (!session.lastFitStatus().empty()) {
    return Fail("report", kExitJobFailed, session.lastFitStatus());
  }
  for (const std::string& line : FillReport(session)) std::cout << line << "\n";
  return kExitOk;
}

const CommandRegistration kFit({"fit", "fit FILE.float [--filter] [--json]",
                                "calibrate a sample file and print both calibrations", RunFit});
const CommandRegistration kReport({"report",
                                   "report FILE.float [--filter] (--extended | --standard)",
                                   "print the calibration report with the firmware source lines",
                                   RunReport});

}  // namespace
}  // namespace ahrs::cli
