// ahrscope-cli fit / report: calibrate a saved sample file or frame log without a display,
// through the same session the window uses.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_file.h"
#include "cli_support.h"
#include "picture_module.h"
#include "plot/timeline_drawing.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_timeline.h"
#include "workflow/face_names.h"
#include "workflow/firmware_lines.h"
#include "workflow/number_format.h"
#include "workflow/radius_ratio.h"
#include "workflow/report.h"

namespace ahrs::cli {
namespace {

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
            << ", \"advice\": " << JsonString(CommandLineAdvice(q.advice)) << "}";
}

std::string JsonFloats(const std::array<float, 3>& v, bool known) {
  return JsonTriple(v[0], v[1], v[2], known);
}

const char* DisagreementName(GyroDisagreement cause) {
  switch (cause) {
    case GyroDisagreement::kWarmUp:
      return "warm-up";
    case GyroDisagreement::kGSensitivity:
      return "g-sensitivity";
    case GyroDisagreement::kScatter:
      return "scatter";
    case GyroDisagreement::kNone:
      break;
  }
  return "";
}

void PrintJsonBoard(const BoardCalibration& board) {
  const AccelerometerCalibration& a = board.accelerometer;
  const bool accelUsable = a.usable();
  std::cout << ", \"accelerometer\": {\"status\": " << JsonString(a.status)
            << ", \"min\": " << JsonFloats(a.min, accelUsable)
            << ", \"max\": " << JsonFloats(a.max, accelUsable)
            << ", \"offset\": " << JsonFloats(a.offset, accelUsable)
            << ", \"scale\": " << JsonFloats(a.scale, accelUsable)
            << ", \"residual\": " << JsonNumber(static_cast<float>(a.residual), accelUsable)
            << ", \"expected_residual\": "
            << JsonNumber(static_cast<float>(a.expectedResidual), accelUsable)
            << ", \"cross_axis_deg\": "
            << JsonNumber(static_cast<float>(a.crossAxisDegrees),
                          accelUsable && a.crossAxisMeasured)
            << ", \"cross_axis_uncertainty_deg\": "
            << JsonNumber(static_cast<float>(a.crossAxisUncertainty),
                          accelUsable && a.crossAxisDetermined)
            << ", \"counts_per_g\": " << JsonNumber(static_cast<float>(a.countsPerG))
            << ", \"intervals\": " << a.intervals << ", \"faces\": [";
  for (int face = 0; face < kFaces; ++face) {
    std::cout << (face ? ", " : "") << (a.faces[face] ? "true" : "false");
  }
  std::cout << "], \"verdict\": " << JsonString(VerdictName(a.verdict))
            << ", \"advice\": " << JsonString(a.advice) << "}";
  const GyroscopeCalibration& g = board.gyroscope;
  std::cout << ", \"gyroscope\": {\"status\": " << JsonString(g.status)
            << ", \"offset\": " << JsonFloats(g.offset, g.usable())
            << ", \"still_seconds\": " << JsonNumber(static_cast<float>(g.stillSeconds))
            << ", \"spread\": " << JsonNumber(static_cast<float>(g.spread), g.usable())
            << ", \"cause\": " << JsonString(DisagreementName(g.disagreement))
            << ", \"drift_deg_s_per_min\": "
            << JsonNumber(static_cast<float>(g.driftPerMinute),
                          g.disagreement == GyroDisagreement::kWarmUp)
            << ", \"g_sensitivity_deg_s_per_g\": "
            << JsonNumber(static_cast<float>(g.gSensitivity),
                          g.disagreement == GyroDisagreement::kGSensitivity)
            << ", \"verdict\": " << JsonString(VerdictName(g.verdict))
            << ", \"advice\": " << JsonString(g.advice) << "}";
}

// The heading object of a frame log: null without still moments.
void PrintJsonHeading(const std::optional<HeadingAnalysis>& heading) {
  std::cout << ", \"heading\": ";
  if (!heading) {
    std::cout << "null";
    return;
  }
  const HeadingAnalysis& h = *heading;
  auto number = [](double value, bool known = true) {
    return JsonNumber(static_cast<float>(value), known);
  };
  auto error = [&number](const std::optional<HeadingErrorEstimate>& e) -> std::string {
    if (!e) return "null";
    return "{\"rms_deg\": " + number(e->rmsDegrees) +
           ", \"worst_deg\": " + number(e->worstDegrees) + "}";
  };
  std::cout << "{\"dip_deg\": " << number(h.dipDegrees)
            << ", \"dip_spread_deg\": " << number(h.dipSpreadDegrees)
            << ", \"intervals\": " << h.intervals << ", \"axes\": " << JsonString(h.axes)
            << ", \"alignment_deg\": "
            << number(h.alignmentDegrees.value_or(0.0), h.alignmentDegrees.has_value())
            << ", \"standard\": " << error(h.standard) << ", \"extended\": " << error(h.extended)
            << ", \"refined\": " << error(h.refinedError)
            << ", \"verdict\": " << JsonString(VerdictName(h.verdict))
            << ", \"advice\": " << JsonString(h.advice) << "}";
}

// The picture --plot asked for: its file and why it was not written (empty when it was).
struct PlotOutcome {
  std::string file;
  std::string status;
};

// "model": which magnetometer model the capture determines, why, and each model's figures;
// "field_change": null, or when and by how much the field changed.
void PrintJsonModelAndFieldChange(const CalibrationSession& session) {
  auto number = [](double value) {
    return JsonNumber(static_cast<float>(value), std::isfinite(value));
  };
  std::cout << ", \"model\": ";
  if (const std::optional<ModelChoice>& choice = session.modelChoice()) {
    std::cout << "{\"chosen\": " << JsonString(MagnetometerModelName(choice->chosen))
              << ", \"why\": " << JsonString(choice->why)
              << ", \"held_out_samples\": " << choice->heldOutSamples << ", \"folds\": " << kFolds
              << ", \"candidates\": {";
    for (std::size_t m = 0; m < choice->models.size(); ++m) {
      const ModelFigures& f = choice->models[m];
      const ExtendedCalibration& c = f.calibration;
      std::cout << (m ? ", " : "")
                << JsonString(MagnetometerModelName(static_cast<MagnetometerModel>(m)))
                << ": {\"available\": " << (f.available ? "true" : "false")
                << ", \"held_out\": " << number(f.available ? f.heldOut : NAN)
                << ", \"fitted\": " << number(f.available ? f.fitted : NAN)
                << ", \"centre_uncertainty\": " << number(f.available ? f.centreUncertainty : NAN)
                << ", \"expected_error\": " << number(f.available ? f.expectedError : NAN)
                << ", \"center\": "
                << JsonTriple(c.center[0], c.center[1], c.center[2], f.available) << "}";
    }
    std::cout << "}}";
  } else {
    std::cout << "null";
  }
  std::cout << ", \"field_change\": ";
  if (const std::optional<FieldChange>& change = session.fieldChange()) {
    std::cout << "{\"start_s\": " << number(change->startSeconds.value_or(NAN))
              << ", \"end_s\": " << number(change->endSeconds.value_or(NAN))
              << ", \"start_sample\": " << change->startSample
              << ", \"end_sample\": " << change->endSample << ", \"step\": " << number(change->step)
              << ", \"step_fraction\": " << number(change->stepFraction)
              << ", \"kind\": " << JsonString(change->drift ? "drift" : "step")
              << ", \"cause\": " << JsonString(change->cause)
              << ", \"calibrated_on_part\": " << (change->calibratedOnPart ? "true" : "false")
              << ", \"consistent_samples\": " << change->consistent.size()
              << ", \"summary\": " << JsonString(change->Summary()) << "}";
  } else {
    std::cout << "null";
  }
}

void PrintJson(const CalibrationSession& session, const std::string& status,
               const std::optional<BoardCalibration>& board,
               const std::optional<PlotOutcome>& plot) {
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
  PrintJsonModelAndFieldChange(session);
  if (board) {
    PrintJsonBoard(*board);
    PrintJsonHeading(session.heading());
  }
  if (plot) {
    std::cout << ", \"plot\": {\"file\": " << JsonString(plot->file)
              << ", \"status\": " << JsonString(plot->status) << "}";
  }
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
            << "standard min:       " << triple(s.minX, s.minY, s.minZ) << " counts\n"
            << "standard max:       " << triple(s.maxX, s.maxY, s.maxZ) << " counts\n"
            << "standard offset:    " << triple(s.offsetX, s.offsetY, s.offsetZ) << " counts\n"
            << "standard scale:     " << triple(s.scaleX, s.scaleY, s.scaleZ) << " (factor)\n"
            << "extended center:    " << triple(e.center[0], e.center[1], e.center[2])
            << " counts\n";
  auto printTransform = [&triple](const char* heading, const ExtendedCalibration& c) {
    for (int row = 0; row < 3; ++row) {
      std::cout << (row == 0 ? heading : "                    ")
                << triple(c.transform[row][0], c.transform[row][1], c.transform[row][2])
                << " (factor)\n";
    }
  };
  printTransform("extended transform: ", e);
  if (session.hasRefinedCalibration()) {
    const ExtendedCalibration& f = session.refinedFit().calibration;
    std::cout << "Rmax/Rmin refined:  " << FormatRatio(r.refined, separator) << "\n"
              << "refined center:     " << triple(f.center[0], f.center[1], f.center[2])
              << " counts\n";
    printTransform("refined transform:  ", f);
  } else {
    std::cout << "refined:            not used: " << session.refinedFit().status << "\n";
  }
  const CaptureQuality& q = session.quality();
  std::cout << "coverage:           " << std::lround(q.coverage * 100.0) << " %\n"
            << "spread:             " << FormatPercent(q.spread, separator) << "\n"
            << "shape:              " << FormatRatio(static_cast<float>(q.shape), separator) << "\n"
            << "verdict:            " << VerdictName(q.verdict)
            << (q.advice.empty() ? "" : ": " + CommandLineAdvice(q.advice)) << "\n";
}

// "0.62 +- 0.08 deg", "below 0.30 deg (its uncertainty)", "not determined: ...".
std::string CrossAxisText(const AccelerometerCalibration& a, const std::string& separator) {
  if (!a.crossAxisDetermined) return "not determined: tilt the board between the faces as well";
  const std::string uncertainty = FormatFixed(a.crossAxisUncertainty, 4, 2, separator);
  if (!a.crossAxisMeasured) return "within its uncertainty of " + uncertainty + " deg";
  return FormatFixed(a.crossAxisDegrees, 4, 2, separator) + " +- " + uncertainty + " deg";
}

// The accelerometer and gyroscope sections of a frame log's plain output, in the columns of
// the magnetometer's.
void PrintBoardText(const BoardCalibration& board, const std::string& separator) {
  auto triple = [](const std::array<float, 3>& v) {
    return FormatSourceNumber(v[0]) + "  " + FormatSourceNumber(v[1]) + "  " +
           FormatSourceNumber(v[2]);
  };
  auto verdictLine = [](Verdict verdict, const std::string& advice) {
    return std::string(VerdictName(verdict)) + (advice.empty() ? "" : ": " + advice);
  };
  const AccelerometerCalibration& a = board.accelerometer;
  if (a.usable()) {
    std::string faces;
    for (int face = 0; face < kFaces; ++face) {
      if (a.faces[face]) {
        faces += (faces.empty() ? "" : ", ") + FaceName(face, FaceWording::kLabel);
      }
    }
    std::cout << "accelerometer min:  " << triple(a.min) << " counts\n"
              << "accelerometer max:  " << triple(a.max) << " counts\n"
              << "accel offset:       " << triple(a.offset) << " counts\n"
              << "accel scale:        " << triple(a.scale) << " (factor)\n"
              << "accel residual:     " << FormatPercent(a.residual, separator) << " of g\n"
              << "accel cross-axis:   " << CrossAxisText(a, separator) << "\n"
              << "accel intervals:    " << a.intervals << "\n"
              << "accel faces:        " << (faces.empty() ? "none" : faces) << "\n";
  } else {
    std::cout << "accelerometer:      not calibrated: " << a.status << "\n";
  }
  std::cout << "accel verdict:      " << verdictLine(a.verdict, a.advice) << "\n";
  const GyroscopeCalibration& g = board.gyroscope;
  if (g.usable()) {
    std::cout << "gyroscope offset:   " << triple(g.offset) << " counts\n"
              << "gyro time at rest:  " << FormatFixed(g.stillSeconds, 6, 1, separator) << " s\n"
              << "gyro spread:        " << FormatFixed(g.spread, 6, 3, separator)
              << " counts between the holds' means\n";
  } else {
    std::cout << "gyroscope:          not calibrated: " << g.status << "\n";
  }
  std::cout << "gyro verdict:       " << verdictLine(g.verdict, g.advice) << "\n";
}

// The heading lines of a frame log's plain output.
void PrintHeadingText(const std::optional<HeadingAnalysis>& heading, bool magnetometerCalibrated,
                      const std::string& separator) {
  if (!heading) {
    std::cout << "heading:            not estimated: "
              << (magnetometerCalibrated ? "no still moments"
                                         : "the magnetometer is not calibrated")
              << "\n";
    return;
  }
  const HeadingAnalysis& h = *heading;
  const std::optional<HeadingErrorEstimate>& written = h.refinedError ? h.refinedError : h.extended;
  std::cout << "heading error:      ";
  if (!h.axesOk) {
    std::cout << h.axes << "\n";
  } else if (written) {
    std::cout << FormatFixed(written->rmsDegrees, 6, 2, separator) << " deg RMS, "
              << FormatFixed(written->worstDegrees, 6, 1, separator) << " deg at worst\n";
  } else {
    std::cout << "not estimated\n";
  }
  if (h.alignmentDegrees) {
    std::cout << "alignment:          " << FormatFixed(*h.alignmentDegrees, 6, 2, separator)
              << " deg" << (h.alignmentFolded ? ", in the refined calibration" : ", not folded in")
              << "\n";
  }
  if (h.axesOk) {
    std::cout << "dip:                " << FormatFixed(h.dipDegrees, 6, 1, separator)
              << " deg, spread " << FormatFixed(h.dipSpreadDegrees, 6, 2, separator) << " deg\n";
  }
  std::cout << "heading verdict:    " << VerdictName(h.verdict)
            << (h.advice.empty() ? "" : ": " + h.advice) << "\n";
}

// True when the verdict reaches `required` ("good", "fair"; empty asks for nothing).
bool MeetsRequirement(Verdict verdict, const std::string& required) {
  if (required == "good") return verdict == Verdict::kGood;
  if (required == "fair") return verdict != Verdict::kPoor;
  return true;
}

// Why the file falls short of --require, or nothing. A sample file has one verdict; a frame
// log has one per sensor, and each must reach the requirement.
std::optional<std::string> RequirementMissed(const CalibrationSession& session,
                                             const std::optional<BoardCalibration>& board,
                                             const std::string& required) {
  // A refused sensor's verdict is poor, whatever its capture looked like.
  const Verdict magnetometer =
      session.fitRefusal().empty() ? session.quality().verdict : Verdict::kPoor;
  if (!board) {
    if (MeetsRequirement(magnetometer, required)) return std::nullopt;
    return std::string("the capture is ") + VerdictName(magnetometer) + ", not " + required;
  }
  const std::pair<const char*, Verdict> verdicts[] = {
      {"magnetometer", magnetometer},
      {"accelerometer",
       board->accelerometer.usable() ? board->accelerometer.verdict : Verdict::kPoor},
      {"gyroscope", board->gyroscope.usable() ? board->gyroscope.verdict : Verdict::kPoor}};
  std::string missed;
  for (const auto& [sensor, verdict] : verdicts) {
    if (MeetsRequirement(verdict, required)) continue;
    missed += std::string(missed.empty() ? "" : ", ") + sensor + " " + VerdictName(verdict);
  }
  if (missed.empty()) return std::nullopt;
  return "the capture is not " + required + ": " + missed;
}

// The sensors a frame log calibrated and those it refused. A sample file has the
// magnetometer alone, and its refusal fails the command; in a frame log each sensor stands on
// its own: the command fails only when none could be calibrated.
struct SensorOutcome {
  std::vector<std::string> refusals;  // "magnetometer: why"
  int calibrated = 0;
};

SensorOutcome Outcome(const CalibrationSession& session,
                      const std::optional<BoardCalibration>& board) {
  SensorOutcome outcome;
  auto add = [&outcome](const char* sensor, const std::string& status) {
    if (status.empty()) {
      ++outcome.calibrated;
    } else {
      outcome.refusals.push_back(std::string(sensor) + " not calibrated: " + status);
    }
  };
  add("magnetometer", session.fitRefusal());
  if (board) {
    add("accelerometer", board->accelerometer.status);
    add("gyroscope", board->gyroscope.status);
  }
  return outcome;
}

// Tells the refusals; the exit status when nothing was calibrated, else nothing.
std::optional<int> TellRefusals(const char* command, const CalibrationSession& session,
                                const std::optional<BoardCalibration>& board) {
  const SensorOutcome outcome = Outcome(session, board);
  if (!board) {
    if (outcome.calibrated == 0) return Fail(command, kExitJobFailed, session.fitRefusal());
    return std::nullopt;
  }
  if (outcome.calibrated == 0) {
    std::string all;
    for (const std::string& refusal : outcome.refusals) all += (all.empty() ? "" : "; ") + refusal;
    return Fail(command, kExitJobFailed, "no sensor could be calibrated: " + all);
  }
  for (const std::string& refusal : outcome.refusals) PrintMessage(command, refusal);
  return std::nullopt;
}

// Draws the frame log's timeline into `path` (.png or .svg), through the picture module.
// Answers why it could not be written, empty when it was.
std::string DrawTimeline(const CalibrationSession& session, const BoardCalibration& board,
                         const std::string& path) {
  DropReport drops;
  const CaptureTimeline timeline =
      MakeCaptureTimeline(KeepUsableFrames(session.frames(), drops), board.still);
  return SaveDrawingThroughModule(plot::LayOutTimeline(timeline), QString::fromStdString(path))
      .toStdString();
}

bool IsPictureName(const std::string& path) {
  auto endsWith = [&path](std::string_view tail) {
    if (path.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      const char c = path[path.size() - tail.size() + i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != tail[i]) return false;
    }
    return true;
  };
  return endsWith(".png") || endsWith(".svg");
}

int RunFit(const Arguments& args) {
  const std::string require = args.Value("require");
  if (args.Has("require") && require != "good" && require != "fair") {
    return args.UsageError("--require takes good or fair, not '" + require + "'");
  }
  const bool json = args.Has("json");
  CalibrationSession session(nullptr, FitThreads::kOne);  // one calibration, then the end
  const std::string separator = json ? "." : LocaleDecimalSeparator();
  session.SetDecimalSeparator(separator);
  std::optional<BoardCalibration> board;
  const bool plot = args.Has("plot");
  if (plot && !IsFrameLogName(args.Operand())) {
    return args.UsageError("--plot draws a frame log's timeline: give a .csv file");
  }
  if (plot && !IsPictureName(args.Value("plot"))) {
    return args.UsageError(args.Value("plot") + ": the picture's name must end in .png or .svg");
  }
  if (auto status = LoadAndCalibrate("fit", args, session, board)) return *status;
  // A picture that cannot be written loses nothing else: the calibrations are printed (the
  // JSON object with the picture's failure in it) and the failure is told on stderr.
  std::string plotError;
  if (plot && board) plotError = DrawTimeline(session, *board, args.Value("plot"));
  const std::string& fitStatus = session.fitRefusal();
  if (json) {
    // The object goes out whatever was refused; refusals are also told on stderr.
    PrintJson(session, fitStatus, board,
              plot ? std::optional<PlotOutcome>({args.Value("plot"), plotError}) : std::nullopt);
  } else {
    if (fitStatus.empty()) {
      PrintText(session, separator);
    } else if (board) {
      std::cout << "magnetometer:       not calibrated: " << fitStatus << "\n";
    }
    if (board) {
      PrintBoardText(*board, separator);
      PrintHeadingText(session.heading(), fitStatus.empty(), separator);
    }
  }
  std::cout.flush();
  if (auto status = TellRefusals("fit", session, board)) {
    if (!plotError.empty()) PrintMessage("fit", plotError);
    return *status;
  }
  if (!plotError.empty()) return Fail("fit", kExitUsage, plotError);
  if (auto missed = RequirementMissed(session, board, require)) {
    return Fail("fit", kExitBelowRequirement, *missed);
  }
  return kExitOk;
}

int RunReport(const Arguments& args) {
  const bool extended = args.Has("extended");
  const bool standard = args.Has("standard");
  const bool refined = args.Has("refined");
  // A file that is not there is said first, in fit's words.
  if (std::error_code error; !std::filesystem::exists(args.Operand(), error)) {
    CalibrationSession probe(nullptr, FitThreads::kOne);
    std::optional<BoardCalibration> none;
    if (auto status = LoadAndCalibrate("report", args, probe, none)) return *status;
  }
  if (extended + standard + refined != 1) {
    return args.UsageError("give exactly one of --extended, --standard and --refined");
  }
  FirmwareDialect dialect = FirmwareDialect::kDefine;
  if (args.Has("dialect")) {
    const std::optional<FirmwareDialect> asked = ParseDialect(args.Value("dialect"));
    if (!asked) {
      return args.UsageError("--dialect takes define or variable, not '" + args.Value("dialect") +
                             "'");
    }
    dialect = *asked;
  }
  CalibrationSession session(nullptr, FitThreads::kOne);  // one calibration, then the end
  session.SetDecimalSeparator(LocaleDecimalSeparator());
  session.SelectCalibration(extended   ? SelectedCalibration::kExtended
                            : standard ? SelectedCalibration::kStandard
                                       : SelectedCalibration::kRefined);
  std::optional<BoardCalibration> board;
  if (auto status = LoadAndCalibrate("report", args, session, board)) return *status;
  // Every section that can be written is; a refused one says why where its lines would be.
  const bool magnetometer = session.fitRefusal().empty();
  if (!board) {
    if (!magnetometer) return Fail("report", kExitJobFailed, session.fitRefusal());
    if (refined && !session.hasRefinedCalibration()) {
      return Fail("report", kExitJobFailed,
                  "no refined calibration: " + session.refinedFit().status);
    }
  }
  if (magnetometer) {
    for (const std::string& line : FillReport(session, dialect)) std::cout << line << "\n";
  } else {
    std::cout << "Magnetometer: not calibrated: " << session.fitRefusal() << "\n";
  }
  if (board) {
    for (const std::string& line : BoardReport(*board, dialect)) std::cout << line << "\n";
    std::cout.flush();
    if (auto status = TellRefusals("report", session, board)) return *status;
  }
  if (const std::optional<HeadingAnalysis>& heading = session.heading()) {
    for (const std::string& line :
         HeadingReport(*heading, session.selectedCalibration(), LocaleDecimalSeparator())) {
      std::cout << line << "\n";
    }
  }
  if (MagnetometerAxesCrossed(session)) {
    std::cout.flush();
    return Fail("report", kExitJobFailed, "no magnetometer lines: " + session.heading()->axes);
  }
  if (!magnetometer) return kExitOk;
  // The lines are written all the same; whoever pastes them hears what they are worth.
  const CaptureQuality& quality = session.quality();
  if (quality.verdict != Verdict::kGood) {
    std::cout.flush();
    PrintMessage("report",
                 std::string("the capture is ") + VerdictName(quality.verdict) +
                     (quality.advice.empty() ? "" : ": " + CommandLineAdvice(quality.advice)));
  }
  return kExitOk;
}

constexpr const char* kFilterHelp = "smooth single-sample glitches before fitting";
constexpr const char* kDipHelp =
    "the local magnetic dip from a map (negative south of the\n"
    "magnetic equator): a frame log's measured dip is checked against it";

constexpr Option kFitOptions[] = {
    {"filter", "", kFilterHelp},
    kRateOption,
    {"json", "", "print one JSON object, also when the fit is refused"},
    {"require", "good|fair", "exit with status 3 when the capture's verdict is worse"},
    {"dip", "DEG", kDipHelp},
    {"plot", "FILE.png|FILE.svg",
     "draw a frame log's timeline: |a| and the rate against time, the\n"
     "still intervals with their faces, the refused windows with why"},
};

constexpr Option kReportOptions[] = {
    {"filter", "", kFilterHelp},
    kRateOption,
    {"extended", "", "the extended (ellipsoid) calibration"},
    {"standard", "", "the standard (per-axis minimum and maximum) calibration"},
    {"refined", "", "the refined calibration"},
    {"dialect", "define|variable",
     "write the lines for firmware 1.4 (#define, the default) or\n"
     "1.5.2 and later (variables)"},
    {"dip", "DEG", kDipHelp},
};

}  // namespace

const Command kFitCommand = {
    "fit",
    "fit FILE.float|FILE.csv [--filter] [--rate HZ] [--json] [--require good|fair]\n"
    "[--dip DEG] [--plot FILE.png|FILE.svg]",
    "calibrate a sample file or frame log and print the calibrations and verdicts",
    "Calibrates a sample file and prints the sample count, the Rmax/Rmin of the\n"
    "input, standard, extended and refined sets, the calibrations and the\n"
    "capture's verdict. A frame log (.csv) also gives the accelerometer and\n"
    "gyroscope calibrations, each with its verdict; each sensor stands on its own:\n"
    "a refused one is told on stderr and the others are printed. Exit status 1\n"
    "when no sensor could be calibrated; with --require, status 3 when a verdict\n"
    "(a refused sensor's is poor) is worse than asked. A --plot picture that cannot\n"
    "be written is told on stderr (and in the JSON object's \"plot\") after the\n"
    "calibrations are printed, with status 2 unless no sensor could be calibrated.",
    "sample file or frame log",
    kFitOptions,
    RunFit,
};

const Command kReportCommand = {
    "report",
    "report FILE.float|FILE.csv [--filter] [--rate HZ] (--extended | --standard | --refined)\n"
    "[--dialect define|variable]",
    "print the calibration report with the firmware source lines",
    "Calibrates a sample file and prints the calibration report: the ratios and\n"
    "the firmware source lines of the chosen calibration. A frame log (.csv) adds\n"
    "the accelerometer and gyroscope lines, each under its verdict; a sensor that\n"
    "was refused gets a line saying why, and the status is 1 only when none was\n"
    "calibrated.",
    "sample file or frame log",
    kReportOptions,
    RunReport,
};

}  // namespace ahrs::cli
