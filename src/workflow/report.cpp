#include "workflow/report.h"

#include "workflow/number_format.h"

namespace ahrs {
namespace {

constexpr const char* kFindFirstSection =
    "In the Razor_AHRS.ino, under 'SENSOR CALIBRATION' find the section that reads '";

// A section of the firmware's user setup as its source lays it out: the comment that heads
// it and the first and last of the names it declares.
struct FirmwareSection {
  const char* heading;
  const char* firstName;
  const char* lastName;
};
constexpr FirmwareSection kAccelerometerSection = {"Accelerometer", "ACCEL_X_MIN", "ACCEL_Z_MAX"};
constexpr FirmwareSection kStandardMagnetometerSection = {
    "Magnetometer (standard calibration mode)", "MAGN_X_MIN", "MAGN_Z_MAX"};
constexpr FirmwareSection kExtendedMagnetometerSection = {
    "Magnetometer (extended calibration mode)", "CALIBRATION__MAGN_USE_EXTENDED",
    "magn_ellipsoid_transform"};
constexpr FirmwareSection kGyroscopeSection = {"Gyroscope", "GYRO_AVERAGE_OFFSET_X",
                                               "GYRO_AVERAGE_OFFSET_Z"};

// Where `source` goes: the section to find (after `find`), which of its lines the source
// replaces, the source lines and an empty line. Each section declares one line per name, so
// the lines replaced are as many as the lines written.
void AddSection(std::vector<std::string>& lines, const std::string& find,
                const FirmwareSection& section, std::vector<std::string>::const_iterator begin,
                std::vector<std::string>::const_iterator end) {
  lines.push_back(find + section.heading + "'");
  lines.push_back("Replace its " + std::to_string(end - begin) + " lines, " + section.firstName +
                  " to " + section.lastName + ", with these:");
  lines.insert(lines.end(), begin, end);
  lines.push_back("");
}

// The lines before the paste instructions: title and both ratios.
void AddReportHead(std::vector<std::string>& lines, const CalibrationSession& session,
                   const char* title, const SampleStore::SampleSet& corrected) {
  const std::string& separator = session.decimalSeparator();
  lines.push_back(title);
  const float inputRatio = session.MeasureRatio(session.store().inputSamples).ratio;
  lines.push_back("Input  Rmax/Rmin = " + FormatRatio(inputRatio, separator));
  const float outputRatio = session.MeasureRatio(corrected).ratio;
  lines.push_back("Output Rmax/Rmin = " + FormatRatio(outputRatio, separator));
  lines.push_back("");
  lines.push_back("if this you approach then do next:");
  lines.push_back("");
}

// The magnetometer calibration of the report: the standard one alone, or an ellipsoid with
// the standard min/max that go along in the variable dialect (the firmware falls back to
// them when the ellipsoid is switched off).
FirmwareCalibration MagnetometerCalibration(const CalibrationSession& session,
                                            const ExtendedCalibration* ellipsoid) {
  FirmwareCalibration calibration;
  calibration.magnetometerStandard = session.standardCalibration();
  if (ellipsoid) calibration.magnetometerEllipsoid = *ellipsoid;
  return calibration;
}

// The extended and the refined calibration go into the same firmware lines.
void AddEllipsoidReport(std::vector<std::string>& lines, const CalibrationSession& session,
                        FirmwareDialect dialect, const char* title, const ExtendedCalibration& c,
                        const SampleStore::SampleSet& corrected) {
  AddReportHead(lines, session, title, corrected);
  const std::vector<std::string> instructions =
      MagnetometerInstructions(dialect, MagnetometerCalibration(session, &c));
  lines.insert(lines.end(), instructions.begin(), instructions.end());
}

void AddStandardReport(std::vector<std::string>& lines, const CalibrationSession& session,
                       FirmwareDialect dialect) {
  AddReportHead(lines, session, "Standart Calibration", session.store().standardSamples);
  const std::vector<std::string> instructions =
      MagnetometerInstructions(dialect, MagnetometerCalibration(session, nullptr));
  lines.insert(lines.end(), instructions.begin(), instructions.end());
}

// "Accelerometer: good", "Gyroscope: fair: let the board warm up for five minutes".
std::string VerdictLine(const char* sensor, Verdict verdict, const std::string& advice) {
  return std::string(sensor) + ": " + VerdictName(verdict) + (advice.empty() ? "" : ": " + advice);
}

void AddSensorLines(std::vector<std::string>& lines, const char* sensor,
                    const FirmwareSection& section, const std::string& status, Verdict verdict,
                    const std::string& advice, const std::vector<std::string>& source) {
  lines.push_back("");
  if (!status.empty()) {
    lines.push_back(std::string(sensor) + ": not calibrated: " + status);
    return;
  }
  lines.push_back(VerdictLine(sensor, verdict, advice));
  AddSection(lines, kFindFirstSection, section, source.begin(), source.end());
  lines.pop_back();  // the next sensor's part begins with its own empty line
}

}  // namespace

std::vector<std::string> MagnetometerInstructions(FirmwareDialect dialect,
                                                  const FirmwareCalibration& calibration) {
  const std::vector<std::string> source = MakeFirmwareLines(dialect, calibration).magnetometer;
  std::vector<std::string> lines;
  if (source.empty()) return lines;
  if (dialect == FirmwareDialect::kDefine) {
    // The 1.4 report's lines, as owners have always followed them: the ellipsoid goes into
    // the section of its three commented-out lines, the min/max replace theirs.
    const bool ellipsoid = calibration.magnetometerEllipsoid.has_value();
    lines.push_back(std::string(kFindFirstSection) +
                    (ellipsoid ? "Magnetometer (extended calibration)'"
                               : "Magnetometer (standard calibration mode)'"));
    lines.push_back(ellipsoid ? "Replace the existing 3 lines with these 7 lines:"
                              : "Replace the existing 6 lines with these:");
    lines.push_back("");
    lines.insert(lines.end(), source.begin(), source.end());
    lines.push_back("");
    return lines;
  }
  // 1.5.2 and later declare the min/max and the ellipsoid in two sections, six names and three.
  AddSection(lines, kFindFirstSection, kStandardMagnetometerSection, source.begin(),
             source.begin() + 6);
  AddSection(lines, "Then find the section that reads '", kExtendedMagnetometerSection,
             source.begin() + 6, source.end());
  return lines;
}

std::vector<std::string> BoardReport(const BoardCalibration& board, FirmwareDialect dialect) {
  FirmwareCalibration calibration;
  calibration.accelerometer = board.accelerometer;
  calibration.gyroscope = board.gyroscope;
  const FirmwareLines source = MakeFirmwareLines(dialect, calibration);
  std::vector<std::string> lines;
  const AccelerometerCalibration& a = board.accelerometer;
  AddSensorLines(lines, "Accelerometer", kAccelerometerSection, a.status, a.verdict, a.advice,
                 source.accelerometer);
  const GyroscopeCalibration& g = board.gyroscope;
  AddSensorLines(lines, "Gyroscope", kGyroscopeSection, g.status, g.verdict, g.advice,
                 source.gyroscope);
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
      source = MakeFirmwareLines(dialect, MagnetometerCalibration(session, ellipsoid)).magnetometer;
      // One group per section: the min/max, then the ellipsoid.
      source.insert(source.begin() + 6, "");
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
  if (h.alignmentDegrees && !h.accelerometerCalibrated) {
    lines.push_back(
        "Accelerometer: not calibrated; the alignment and the heading error are against the "
        "values the board keeps (the firmware's defaults unless it was calibrated before)");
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
