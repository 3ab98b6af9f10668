#include "workflow/report.h"

#include "workflow/number_format.h"

namespace ahrs {
namespace {

// The lines before the source lines: title, both ratios, and where the source lines go.
void AddReportHead(std::vector<std::string>& lines, const CalibrationSession& session,
                   const char* title, const SampleStore::SampleSet& corrected,
                   const char* firmwareSection, const char* replaceLine) {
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

// The extended and the refined calibration go into the same firmware lines.
void AddEllipsoidReport(std::vector<std::string>& lines, const CalibrationSession& session,
                        const char* title, const ExtendedCalibration& c,
                        const SampleStore::SampleSet& corrected) {
  AddReportHead(lines, session, title, corrected, "Magnetometer (extended calibration)",
                "Replace the existing 3 lines with these 7 lines:");
  lines.push_back("#define CALIBRATION__MAGN_USE_EXTENDED true");
  lines.push_back("const float magn_ellipsoid_center[3] =");
  lines.push_back("\t{ " + FormatSourceNumber(c.center[0]) + ", " +
                  FormatSourceNumber(c.center[1]) + ", " + FormatSourceNumber(c.center[2]) + " };");
  lines.push_back("const float magn_ellipsoid_transform[3][3] =   {");
  const char* rowEnds[3] = {" },", " },", " } };"};
  for (int row = 0; row < 3; ++row) {
    lines.push_back("\t{ " + FormatSourceNumber(c.transform[row][0]) + ",   " +
                    FormatSourceNumber(c.transform[row][1]) + ",   " +
                    FormatSourceNumber(c.transform[row][2]) + rowEnds[row]);
  }
  lines.push_back("");
}

void AddStandardReport(std::vector<std::string>& lines, const CalibrationSession& session) {
  const StandardCalibration& c = session.standardCalibration();
  AddReportHead(lines, session, "Standart Calibration", session.store().standardSamples,
                "Magnetometer (standard calibration mode)",
                "Replace the existing 6 lines with these:");
  const std::pair<const char*, float> defines[6] = {{"MAGN_X_MIN", c.minX}, {"MAGN_X_MAX", c.maxX},
                                                    {"MAGN_Y_MIN", c.minY}, {"MAGN_Y_MAX", c.maxY},
                                                    {"MAGN_Z_MIN", c.minZ}, {"MAGN_Z_MAX", c.maxZ}};
  for (const auto& [name, value] : defines) {
    lines.push_back(std::string("#define ") + name + " ((float) " + FormatSourceNumber(value) +
                    ")");
  }
  lines.push_back("");
}

}  // namespace

std::vector<std::string> FillReport(const CalibrationSession& session) {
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
  } else if (selected == SelectedCalibration::kExtended) {
    AddEllipsoidReport(lines, session, "Extended Calibration", session.extendedCalibration(),
                       session.store().extendedSamples);
  } else if (selected == SelectedCalibration::kRefined) {
    if (session.hasRefinedCalibration()) {
      AddEllipsoidReport(lines, session, "Refined Calibration", session.refinedFit().calibration,
                         session.store().refinedSamples);
    } else {
      lines.push_back("Refined Calibration");
      lines.push_back("not available: " + session.refinedFit().status);
    }
  } else {
    AddStandardReport(lines, session);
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
