#include "workflow/report.h"

#include "workflow/number_format.h"

namespace ahrs {
namespace {

// The lines before the source lines: title, both ratios, and where the source lines go.
void AddReportHead(std::vector<std::string>& lines, const CalibrationSession& session,
                   const char* title, const SampleStore::SampleSet& corrected,
                   const char* firmwareSection, const std::string& replaceLine) {
  const std::string& separator = session.decimalSeparator();
  lines.push_back(title);
  const float inputRatio = session.MeasureRatio(session.store().inputSamples).ratio;
  lines.push_back("Input  Rmax/Rmin = " + FormatRatio(inputRatio, separator));
  const float outputRatio = session.MeasureRatio(corrected).ratio;
  lines.push_back("Output Rmax/Rmin = " + FormatRatio(outputRatio, separator));
  lines.push_back("");
  lines.push_back("if this you approach then do next:");
  lines.push_back("");
  lines.push_back(
      std::string(
          "In the Razor_AHRS.ino, under 'SENSOR CALIBRATION' find the section that reads '") +
      firmwareSection + "'");
  lines.push_back(replaceLine);
  lines.push_back("");
}

// The magnetometer's source lines in `dialect`. The `#define` lines replace only the
// section of the chosen calibration; the declarations of the 1.5.2+ firmware name every
// magnetometer value, so the standard min/max go along with an ellipsoid (they stay in
// force when the ellipsoid is switched off).
std::vector<std::string> MagnetometerLines(const CalibrationSession& session,
                                           FirmwareDialect dialect,
                                           const ExtendedCalibration* ellipsoid) {
  FirmwareCalibration calibration;
  if (ellipsoid) calibration.magnetometerEllipsoid = *ellipsoid;
  if (!ellipsoid || dialect == FirmwareDialect::kVariable) {
    calibration.magnetometerStandard = session.standardCalibration();
  }
  return MakeFirmwareLines(dialect, calibration).magnetometer;
}

// Where the lines go and how many there are.
std::string ReplaceLine(FirmwareDialect dialect, bool ellipsoid, std::size_t count) {
  if (dialect == FirmwareDialect::kVariable) {
    return "Replace the existing magnetometer declarations with these " + std::to_string(count) +
           " lines:";
  }
  return ellipsoid ? "Replace the existing 3 lines with these 7 lines:"
                   : "Replace the existing 6 lines with these:";
}

// The extended and the refined calibration go into the same firmware lines.
void AddEllipsoidReport(std::vector<std::string>& lines, const CalibrationSession& session,
                        FirmwareDialect dialect, const char* title, const ExtendedCalibration& c,
                        const SampleStore::SampleSet& corrected) {
  const std::vector<std::string> source = MagnetometerLines(session, dialect, &c);
  AddReportHead(lines, session, title, corrected, "Magnetometer (extended calibration)",
                ReplaceLine(dialect, true, source.size()));
  lines.insert(lines.end(), source.begin(), source.end());
  lines.push_back("");
}

void AddStandardReport(std::vector<std::string>& lines, const CalibrationSession& session,
                       FirmwareDialect dialect) {
  const std::vector<std::string> source = MagnetometerLines(session, dialect, nullptr);
  AddReportHead(lines, session, "Standart Calibration", session.store().standardSamples,
                "Magnetometer (standard calibration mode)",
                ReplaceLine(dialect, false, source.size()));
  lines.insert(lines.end(), source.begin(), source.end());
  lines.push_back("");
}

// "Accelerometer: good", "Gyroscope: fair: let the board warm up for five minutes".
std::string VerdictLine(const char* sensor, Verdict verdict, const std::string& advice) {
  return std::string(sensor) + ": " + VerdictName(verdict) + (advice.empty() ? "" : ": " + advice);
}

void AddSensorLines(std::vector<std::string>& lines, const char* sensor, const char* section,
                    const std::string& status, Verdict verdict, const std::string& advice,
                    const std::vector<std::string>& source) {
  lines.push_back("");
  if (!status.empty()) {
    lines.push_back(std::string(sensor) + ": not calibrated: " + status);
    return;
  }
  lines.push_back(VerdictLine(sensor, verdict, advice));
  lines.push_back(std::string("Under 'SENSOR CALIBRATION' replace the section '") + section +
                  "' with these lines:");
  lines.insert(lines.end(), source.begin(), source.end());
}

}  // namespace

std::vector<std::string> BoardReport(const BoardCalibration& board, FirmwareDialect dialect) {
  FirmwareCalibration calibration;
  calibration.accelerometer = board.accelerometer;
  calibration.gyroscope = board.gyroscope;
  const FirmwareLines source = MakeFirmwareLines(dialect, calibration);
  std::vector<std::string> lines;
  const AccelerometerCalibration& a = board.accelerometer;
  AddSensorLines(lines, "Accelerometer", "Accelerometer", a.status, a.verdict, a.advice,
                 source.accelerometer);
  const GyroscopeCalibration& g = board.gyroscope;
  AddSensorLines(lines, "Gyroscope", "Gyroscope", g.status, g.verdict, g.advice, source.gyroscope);
  return lines;
}

std::vector<std::string> FillReport(const CalibrationSession& session, FirmwareDialect dialect) {
  std::vector<std::string> lines;
  const SelectedCalibration selected = session.selectedCalibration();
  if (selected == SelectedCalibration::kNone) {
    lines.push_back(kNoCalibrationSelectedLine);
  } else if (!session.hasCalibration()) {
    // Fewer lines than the clipboard takes: a refusal leaves nothing to paste.
    if (session.phase() == CalibrationPhase::kFitRefused) {
      lines.push_back(kFitRefusedLine);
      lines.push_back(session.fitRefusal());
    } else if (session.store().sampleCount > 0) {
      lines.push_back(kCaptureNotCalibratedLine);  // a capture that ended with the board lost
    } else {
      lines.push_back(kNoSamplesCalibratedLine);
    }
  } else if (MagnetometerAxesCrossed(session)) {
    // Lines with crossed axes would turn the heading: none to paste.
    lines.push_back(kAxesCrossedLine);
    lines.push_back(session.heading()->axes);
  } else if (selected == SelectedCalibration::kExtended) {
    AddEllipsoidReport(lines, session, dialect, "Extended Calibration",
                       session.extendedCalibration(), session.store().extendedSamples);
  } else if (selected == SelectedCalibration::kRefined) {
    if (session.hasRefinedCalibration()) {
      AddEllipsoidReport(lines, session, dialect, "Refined Calibration",
                         session.refinedFit().calibration, session.store().refinedSamples);
    } else {
      lines.push_back("Refined Calibration");
      lines.push_back("not available: " + session.refinedFit().status);
    }
  } else {
    AddStandardReport(lines, session, dialect);
  }
  return lines;
}

FirmwareCalibration CalibrationToSend(const CalibrationSession& session,
                                      const BoardCalibration* board, SelectedCalibration selected) {
  FirmwareCalibration calibration;
  if (board) {
    calibration.accelerometer = board->accelerometer;
    calibration.gyroscope = board->gyroscope;
  }
  if (MagnetometerAxesCrossed(session)) return calibration;
  calibration.magnetometerStandard = session.standardCalibration();
  if (selected == SelectedCalibration::kExtended) {
    calibration.magnetometerEllipsoid = session.extendedCalibration();
  } else if (selected == SelectedCalibration::kRefined) {
    calibration.magnetometerEllipsoid = session.refinedFit().calibration;
  }
  return calibration;
}

std::optional<std::string> ReportClipboardText(const CalibrationSession& session,
                                               FirmwareDialect dialect,
                                               const BoardCalibration* board) {
  std::vector<std::string> source;
  const std::vector<std::string> report = FillReport(session, dialect);
  // Fewer lines: no magnetometer calibration to paste (none selected, refused, not available).
  if (report.size() >= kClipboardLineCount) {
    if (dialect == FirmwareDialect::kDefine) {
      source.assign(report.end() - kClipboardLineCount, report.end());
    } else {
      const SelectedCalibration selected = session.selectedCalibration();
      const ExtendedCalibration* ellipsoid =
          selected == SelectedCalibration::kExtended  ? &session.extendedCalibration()
          : selected == SelectedCalibration::kRefined ? &session.refinedFit().calibration
                                                      : nullptr;
      source = MagnetometerLines(session, dialect, ellipsoid);
      source.emplace_back();
    }
  }
  if (board) {
    FirmwareCalibration calibration;
    calibration.accelerometer = board->accelerometer;
    calibration.gyroscope = board->gyroscope;
    const FirmwareLines lines = MakeFirmwareLines(dialect, calibration);
    for (const std::vector<std::string>* group : {&lines.accelerometer, &lines.gyroscope}) {
      if (group->empty()) continue;
      source.insert(source.end(), group->begin(), group->end());
      source.emplace_back();
    }
  }
  if (source.empty()) return std::nullopt;
  std::string text;
  for (const std::string& line : source) text += line + "\r\n";
  return text;
}

bool MagnetometerAxesCrossed(const CalibrationSession& session) {
  return session.hasCalibration() && session.heading() && !session.heading()->axesOk;
}

std::vector<std::string> HeadingReport(const HeadingAnalysis& h, SelectedCalibration selected,
                                       const std::string& separator) {
  auto degrees = [&separator](double value, int decimals) {
    return FormatFixed(value, 9, decimals, separator) + " deg";
  };
  std::vector<std::string> lines{"", "Heading: " + std::string(VerdictName(h.verdict)) +
                                         (h.advice.empty() ? "" : ": " + h.advice)};
  if (!h.axesOk) return lines;
  lines.push_back("Measured dip: " + degrees(h.dipDegrees, 1) + ", varying by " +
                  degrees(h.dipSpreadDegrees, 2) + " over " + std::to_string(h.intervals) +
                  " still moments");
  if (!h.alignmentDegrees) {
    lines.push_back("Alignment: not determined by the poses");
  } else if (h.alignmentFolded) {
    lines.push_back("Alignment: the magnetometer is turned by " + degrees(*h.alignmentDegrees, 2) +
                    " against the accelerometer; the refined lines include the turn");
  } else {
    lines.push_back("Alignment: the magnetometer is turned by " + degrees(*h.alignmentDegrees, 2) +
                    " against the accelerometer, not folded into the lines");
  }
  const std::optional<HeadingErrorEstimate>& written =
      selected == SelectedCalibration::kStandard   ? h.standard
      : selected == SelectedCalibration::kExtended ? h.extended
                                                   : h.refinedError;
  if (written) {
    lines.push_back("Heading error of these lines: " + degrees(written->rmsDegrees, 2) + " RMS, " +
                    degrees(written->worstDegrees, 1) + " at worst (pitch and roll within 45 deg)");
  }
  if (selected == SelectedCalibration::kStandard) {
    lines.push_back("The standard calibration cannot hold the alignment: use the refined one");
  }
  return lines;
}

std::optional<std::string> ClipboardText(const std::vector<std::string>& memoLines) {
  if (memoLines.size() < kClipboardLineCount) return std::nullopt;
  std::string text;
  for (auto it = memoLines.end() - kClipboardLineCount; it != memoLines.end(); ++it) {
    text += *it;
    text += "\r\n";
  }
  return text;
}

}  // namespace ahrs
