// ahrscope-cli fit / report: calibrate a saved sample file without a display, through the
// same session the window uses.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "workflow/calibration_session.h"
#include "workflow/number_format.h"
#include "workflow/radius_ratio.h"
#include "workflow/report.h"

namespace ahrs::cli {
namespace {

// Loads the sample file into the session and runs the calibration. Returns an exit status
// when the file could not be used; warnings about the file go to stderr.
std::optional<int> LoadAndCalibrate(const char* command, const Arguments& args,
                                    CalibrationSession& session) {
  session.SetFilter(args.Has("filter"));
  const SampleFileResult result = session.LoadSamples(args.Operand());
  if (!result.succeeded()) return Fail(command, kExitUsage, result.message);
  if (!result.message.empty()) PrintMessage(command, "warning: " + result.message);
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

struct Ratios {
  float input, standard, extended, refined;
};

Ratios MeasureRatios(const CalibrationSession& session) {
  const SampleStore& store = session.store();
  auto ratio = [&store](const SampleStore::SampleSet& set) {
    return MeasureRadiusRatio(set.data(), store.sampleCount).ratio;
  };
  return {ratio(store.inputSamples), ratio(store.standardSamples), ratio(store.extendedSamples),
          session.hasRefinedCalibration() ? ratio(store.refinedSamples) : 0.0f};
}

std::string JsonFraction(double value) { return JsonNumber(static_cast<float>(value)); }

void PrintJsonRefinedAndQuality(const CalibrationSession& session, const Ratios& r) {
  const bool usable = session.hasRefinedCalibration();
  const ExtendedCalibration& c = session.refinedFit().calibration;
  std::cout << ", \"refined\": {\"status\": "
            << JsonString(usable ? "" : session.refinedFit().status)
            << ", \"center\": " << JsonTriple(c.center[0], c.center[1], c.center[2], usable)
            << ", \"transform\": [";
  for (int row = 0; row < 3; ++row) {
    std::cout << (row ? ", " : "")
              << JsonTriple(c.transform[row][0], c.transform[row][1], c.transform[row][2], usable);
  }
  const CaptureQuality& q = session.quality();
  std::cout << "], \"ratio\": " << JsonNumber(r.refined, usable) << "}"
            << ", \"quality\": {\"coverage\": " << JsonFraction(q.coverage)
            << ", \"spread\": " << JsonFraction(q.spread)
            << ", \"shape\": " << JsonFraction(q.shape)
            << ", \"verdict\": " << JsonString(VerdictName(q.verdict))
            << ", \"advice\": " << JsonString(q.advice) << "}";
}

void PrintJson(const CalibrationSession& session, const std::string& status) {
  // A refused fit leaves no calibration: every calibration number is then null.
  const bool fitted = status.empty();
  const StandardCalibration& s = session.standardCalibration();
  const ExtendedCalibration& e = session.extendedCalibration();
  const Ratios r = MeasureRatios(session);
  std::cout << "{\"samples\": " << session.sampleCount() << ", \"status\": " << JsonString(status)
            << ", \"standard\": {\"min\": " << JsonTriple(s.minX, s.minY, s.minZ, fitted)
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

void PrintText(const CalibrationSession& session, const std::string& separator) {
  const StandardCalibration& s = session.standardCalibration();
  const ExtendedCalibration& e = session.extendedCalibration();
  const Ratios r = MeasureRatios(session);
  auto triple = [](float x, float y, float z) {
    return FormatSourceNumber(x) + "  " + FormatSourceNumber(y) + "  " + FormatSourceNumber(z);
  };
  std::cout << "samples:            " << session.sampleCount() << "\n"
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
            << "shape:              " << FormatRatio(static_cast<float>(q.shape), separator) << "\n"
            << "verdict:            " << VerdictName(q.verdict)
            << (q.advice.empty() ? "" : ": " + q.advice) << "\n";
}

// True when the verdict reaches `required` ("good", "fair"; empty asks for nothing).
bool MeetsRequirement(Verdict verdict, const std::string& required) {
  if (required == "good") return verdict == Verdict::kGood;
  if (required == "fair") return verdict != Verdict::kPoor;
  return true;
}

int RunFit(const Arguments& args) {
  const std::string require = args.Value("require");
  if (args.Has("require") && require != "good" && require != "fair") {
    return args.UsageError("--require takes good or fair, not '" + require + "'");
  }
  const bool json = args.Has("json");
  CalibrationSession session;
  const std::string separator = json ? "." : LocaleDecimalSeparator();
  session.SetDecimalSeparator(separator);
  if (auto status = LoadAndCalibrate("fit", args, session)) return *status;
  const std::string& fitStatus = session.fitRefusal();
  if (json) {
    // The object goes out either way; a refusal is also the one error line on stderr.
    PrintJson(session, fitStatus);
    if (!fitStatus.empty()) return Fail("fit", kExitJobFailed, fitStatus);
  } else {
    if (!fitStatus.empty()) return Fail("fit", kExitJobFailed, fitStatus);
    PrintText(session, separator);
  }
  const Verdict verdict = session.quality().verdict;
  if (!MeetsRequirement(verdict, require)) {
    return Fail("fit", kExitBelowRequirement,
                std::string("the capture is ") + VerdictName(verdict) + ", not " + require);
  }
  return kExitOk;
}

int RunReport(const Arguments& args) {
  const bool extended = args.Has("extended");
  const bool standard = args.Has("standard");
  const bool refined = args.Has("refined");
  if (extended + standard + refined != 1) {
    return args.UsageError("give exactly one of --extended, --standard and --refined");
  }
  CalibrationSession session;
  session.SetDecimalSeparator(LocaleDecimalSeparator());
  session.SelectCalibration(extended   ? SelectedCalibration::kExtended
                            : standard ? SelectedCalibration::kStandard
                                       : SelectedCalibration::kRefined);
  if (auto status = LoadAndCalibrate("report", args, session)) return *status;
  if (!session.fitRefusal().empty()) return Fail("report", kExitJobFailed, session.fitRefusal());
  if (refined && !session.hasRefinedCalibration()) {
    return Fail("report", kExitJobFailed, "no refined calibration: " + session.refinedFit().status);
  }
  for (const std::string& line : FillReport(session)) std::cout << line << "\n";
  return kExitOk;
}

constexpr const char* kFilterHelp = "smooth single-sample glitches before fitting";

constexpr Option kFitOptions[] = {
    {"filter", "", kFilterHelp},
    {"json", "", "print one JSON object, also when the fit is refused"},
    {"require", "good|fair", "exit with status 3 when the capture's verdict is worse"},
};

constexpr Option kReportOptions[] = {
    {"filter", "", kFilterHelp},
    {"extended", "", "the extended (ellipsoid) calibration"},
    {"standard", "", "the standard (per-axis minimum and maximum) calibration"},
    {"refined", "", "the refined calibration"},
};

}  // namespace

const Command kFitCommand = {
    "fit",
    "fit FILE.float [--filter] [--json] [--require good|fair]",
    "calibrate a sample file and print the calibrations and verdict",
    "Calibrates a sample file and prints the sample count, the Rmax/Rmin of the\n"
    "input, standard, extended and refined sets, the calibrations and the\n"
    "capture's verdict. With --require, exits with status 3 when the verdict is\n"
    "worse than asked.",
    "sample file",
    kFitOptions,
    RunFit,
};

const Command kReportCommand = {
    "report",
    "report FILE.float [--filter] (--extended | --standard | --refined)",
    "print the calibration report with the firmware source lines",
    "Calibrates a sample file and prints the calibration report: the ratios and\n"
    "the firmware source lines of the chosen calibration.",
    "sample file",
    kReportOptions,
    RunReport,
};

}  // namespace ahrs::cli
