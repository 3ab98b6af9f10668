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
  bool refined = false;
  std::string require;  // "good", "fair" or empty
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
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (isAllowed("--require") && (arg == "--require" || arg.starts_with("--require="))) {
      if (arg == "--require") {
        if (i + 1 >= args.size()) return "--require needs a verdict, good or fair";
        out.require = args[++i];
      } else {
        out.require = arg.substr(std::string("--require=").size());
      }
      if (out.require != "good" && out.require != "fair") {
        return "--require takes good or fair, not '" + out.require + "'";
      }
    } else if (arg.size() > 1 && arg.front() == '-') {
      // Anything else that looks like an option is one, not a file name ("./-x" names a file).
      if (!isAllowed(arg)) return "unknown option '" + arg + "'";
      if (arg == "--filter") out.filter = true;
      if (arg == "--json") out.json = true;
      if (arg == "--extended") out.extended = true;
      if (arg == "--standard") out.standard = true;
      if (arg == "--refined") out.refined = true;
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
  float input, standard, extended, refined;
};

Ratios MeasureRatios(CalibrationSession& session) {
  const SampleStore& store = session.store();
  return {session.RadiusRatio(store.inputSamples), session.RadiusRatio(store.standardSamples),
          session.RadiusRatio(store.extendedSamples),
          session.hasRefinedCalibration() ? session.RadiusRatio(store.refinedSamples) : 0.0f};
}

std::string JsonFraction(double value) {
  return JsonNumber(static_cast<float>(value));
}

void PrintJsonRefinedAndQuality(const CalibrationSession& session, const Ratios& r) {
  const bool usable = session.hasRefinedCalibration();
  const ExtendedCalibration& c = session.refinedFit().calibration;
  std::cout << ", \"refined\": {\"status\": "
            << JsonString(usable ? "" : session.refinedFit().status)
            << ", \"center\": " << JsonTriple(c.center[0], c.center[1], c.center[2], usable)
            << ", \"transform\": [";
  for (int row = 0; row < 3; ++row) {
    std::cout << (row ? ", " : "")
              << JsonTriple(c.transform[row][0], c.transform[row][1], c.transform[row][2],
                            usable);
  }
  const CaptureQuality& q = session.quality();
  std::cout << "], \"ratio\": " << JsonNumber(r.refined, usable) << "}"
            << ", \"quality\": {\"coverage\": " << JsonFraction(q.coverage)
            << ", \"spread\": " << JsonFraction(q.spread) << ", \"shape\": "
            << JsonFraction(q.shape) << ", \"verdict\": " << JsonString(VerdictName(q.verdict))
            << ", \"advice\": " << JsonString(q.advice) << "}";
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
            << ", \"extended\": " << JsonNumber(r.extended, fitted) << "}";
  PrintJsonRefinedAndQuality(session, r);
  std::cout << "}\n";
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
  auto printTransform = [&triple](const char* heading, const ExtendedCalibration& c) {
    for (int row = 0; row < 3; ++row) {
      std::cout << (row == 0 ? heading : "                    ")
                << triple(c.transform[row][0], c.transform[row][1], c.transform[row][2]) << "\n";
    }
  };
  printTransform("extended transform: ", e);
  if (session.hasRefinedCalibration()) {
    const ExtendedCalibration& f = session.refinedFit().calibration;
    std::cout << "Rmax/Rmin refined:  " << FormatRatio(r.refined, separator) << "\n"
              << "refined center:     " << triple(f.center[0], f.center[1], f.center[2]) << "\n";
    printTransform("refined transform:  ", f);
  } else {
    std::cout << "refined:            not used: " << session.refinedFit().status << "\n";
  }
  const CaptureQuality& q = session.quality();
  std::cout << "coverage:           " << std::lround(q.coverage * 100.0) << " %\n"
            << "spread:             " << FormatPercent(q.spread, separator) << "\n"
            << "shape:              " << FormatRatio(static_cast<float>(q.shape), separator)
            << "\n"
            << "verdict:            " << VerdictName(q.verdict)
            << (q.advice.empty() ? "" : ": " + q.advice) << "\n";
}

// True when the verdict reaches `required` ("good", "fair"; empty asks for nothing).
bool MeetsRequirement(Verdict verdict, const std::string& required) {
  if (required == "good") return verdict == Verdict::kGood;
  if (required == "fair") return verdict != Verdict::kPoor;
  return true;
}

constexpr const char* kFitUsage = "fit FILE.float [--filter] [--json] [--require good|fair]";

int RunFit(const std::vector<std::string>& argv) {
  CalibrationArgs args;
  if (auto error = Parse(argv, {"--filter", "--json", "--require"}, args)) {
    return Fail("fit", kExitUsage, *error + " (usage: ahrscope-cli " + kFitUsage + ")");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli " << kFitUsage << "\n"
                 "Calibrates a sample file and prints the sample count, the Rmax/Rmin of the\n"
                 "input, standard, extended and refined sets, the calibrations and the\n"
                 "capture's verdict. With --require, exits with status 3 when the verdict is\n"
                 "worse than asked.\n";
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
  } else {
    if (!fitStatus.empty()) return Fail("fit", kExitJobFailed, fitStatus);
    PrintText(session, separator);
  }
  const Verdict verdict = session.quality().verdict;
  if (!MeetsRequirement(verdict, args.require)) {
    return Fail("fit", kExitBelowRequirement,
                std::string("the capture is ") + VerdictName(verdict) + ", not " + args.require);
  }
  return kExitOk;
}

constexpr const char* kReportUsage =
    "report FILE.float [--filter] (--extended | --standard | --refined)";

int RunReport(const std::vector<std::string>& argv) {
  CalibrationArgs args;
  const std::string usage = std::string("usage: ahrscope-cli ") + kReportUsage;
  if (auto error = Parse(argv, {"--filter", "--extended", "--standard", "--refined"}, args)) {
    return Fail("report", kExitUsage, *error + " (" + usage + ")");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli " << kReportUsage << "\n"
                 "Calibrates a sample file and prints the calibration report: the ratios and\n"
                 "the firmware source lines of the chosen calibration.\n";
    return kExitOk;
  }
  if (args.extended + args.standard + args.refined != 1) {
    return Fail("report", kExitUsage,
                "give exactly one of --extended, --standard and --refined (" + usage + ")");
  }
  HeadlessCalibrationHost host;
  CalibrationSession session(host);
  session.SetDecimalSeparator(LocaleDecimalSeparator());
  session.options().showExtended = args.extended;
  session.options().showStandard = args.standard;
  session.options().showRefined = args.refined;
  if (auto status = LoadAndCalibrate("report", args, session)) return *status;
  if (!session.lastFitStatus().empty()) {
    return Fail("report", kExitJobFailed, session.lastFitStatus());
  }
  if (args.refined && !session.hasRefinedCalibration()) {
    return Fail("report", kExitJobFailed,
                "no refined calibration: " + session.refinedFit().status);
  }
  for (const std::string& line : FillReport(session)) std::cout << line << "\n";
  return kExitOk;
}

const CommandRegistration kFit({"fit", kFitUsage,
                                "calibrate a sample file and print the calibrations and verdict",
                                RunFit});
const CommandRegistration kReport({"report", kReportUsage,
                                   "print the calibration report with the firmware source lines",
                                   RunReport});

}  // namespace
}  // namespace ahrs::cli
