#pragma once
// The calibration report: the ratios and the firmware source lines of the selected
// calibration, and the part of it that goes to the clipboard.

#include <optional>
#include <string>
#include <vector>

#include "workflow/board_calibration.h"
#include "workflow/calibration_session.h"
#include "workflow/firmware_lines.h"

namespace ahrs {

inline constexpr const char* kNoCalibrationSelectedLine =
    "Select Standard or Extended calibration then click Report";
inline constexpr const char* kFitRefusedLine = "The fit was refused:";
inline constexpr const char* kNoSamplesCalibratedLine =
    "No calibration yet: capture or load samples first";
inline constexpr const char* kCaptureNotCalibratedLine =
    "The capture ended without a calibration: save the samples and load them to calibrate";
inline constexpr int kClipboardLineCount = 8;
inline constexpr const char* kAxesCrossedLine = "No magnetometer lines are written:";

// The memo lines for the calibration selected in the session's options: 17 lines for the
// extended or refined calibration, 16 for the standard one, one line when none is
// selected, and a line or two saying why there is nothing to paste when the samples in
// the store have no calibration. The source lines are written in the firmware's `dialect`
// (the `#define` lines of generation 1.4 unless asked otherwise).
std::vector<std::string> FillReport(const CalibrationSession& session,
                                    FirmwareDialect dialect = FirmwareDialect::kDefine);

// Where the magnetometer's lines go and the lines, section by section as the firmware's
// source lays them out: for each section the line that names it, the line that says which of
// its lines to replace, the source lines in `dialect` and an empty line. In the `#define`
// dialect these are the last lines of the report as it has always been (one section); the
// variable dialect declares the min/max and the ellipsoid in two sections. Nothing without a
// magnetometer calibration.
std::vector<std::string> MagnetometerInstructions(FirmwareDialect dialect,
                                                  const FirmwareCalibration& calibration);

// The accelerometer's and the gyroscope's part of the report, after the magnetometer's: for
// each sensor an empty line, its verdict with the advice, then the section its lines go to
// (named as the magnetometer's are) and its source lines in `dialect`; a refused calibration
// has the reason instead of lines.
std::vector<std::string> BoardReport(const BoardCalibration& board, FirmwareDialect dialect);

// The values a board is given for the report of `selected`: that magnetometer calibration
// and, from a whole-board capture, the accelerometer and gyroscope. The standard min/max go
// along with an ellipsoid: they are what the board falls back to when the ellipsoid is
// switched off.
FirmwareCalibration CalibrationToSend(const CalibrationSession& session,
                                      const BoardCalibration* board, SelectedCalibration selected);

// The source lines shown by FillReport and BoardReport in `dialect`, for the clipboard, each
// followed by "\r\n": in the `#define` dialect the magnetometer's part is the last eight
// lines of its report as it has always been copied; in the variable dialect the declarations
// of its two sections, each group followed by an empty line; then each of the
// accelerometer's and the gyroscope's groups with an empty line. Nothing when no part has
// source lines.
std::optional<std::string> ReportClipboardText(const CalibrationSession& session,
                                               FirmwareDialect dialect,
                                               const BoardCalibration* board);

// Whether the heading analysis found the magnetometer's axes crossed against the
// accelerometer's: then no magnetometer lines are written or sent.
bool MagnetometerAxesCrossed(const CalibrationSession& session);

// The heading section of the report for the calibration `selected`: the verdict, the measured
// dip, the alignment and whether the lines hold it, and the heading error of the lines.
std::vector<std::string> HeadingReport(const HeadingAnalysis& heading, SelectedCalibration selected,
                                       const std::string& separator);

// The text for the clipboard: the last eight lines, each followed by "\r\n". Nothing when
// there are fewer than eight lines (no calibration selected): the clipboard is left alone.
std::optional<std::string> ClipboardText(const std::vector<std::string>& memoLines);

}  // namespace ahrs
