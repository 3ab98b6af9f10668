#pragma once
// What a check of the board shows: the calibration the board applies now (recovered from its
// raw and calibrated frames side by side) against the one ahrscope computed, with the
// quality the board's calibration gives and a verdict per measure. After a reflash this is
// how the owner sees whether the pasted lines took.

#include <optional>
#include <string>
#include <vector>

#include "workflow/board_settings.h"
#include "workflow/capture_quality.h"
#include "workflow/firmware_lines.h"
#include "workflow/still_intervals.h"

namespace ahrs {

// Verdict thresholds for the quality the board's calibration gives.
struct CheckLimits {
  // |a| over still moments: a calibrated accelerometer reads GRAVITY in every attitude, so
  // the spread is the attitude error the owner would see (0.5 % of g, about 0.3 degrees).
  double goodAccelSpread = 0.005;
  double fairAccelSpread = 0.015;
  // The gyroscope at rest: what remains is drift of the attitude, in deg/s.
  double goodGyroRest = 0.2;
  double fairGyroRest = 1.0;
  // |m| while turning: as the capture verdict judges a corrected magnetometer.
  double goodMagnSpread = 0.03;
  double fairMagnSpread = 0.05;
  // A centre far off inflates the mean |m| and so hides in its spread; these catch it. Past
  // this Rmax/Rmin the board's field is far from a sphere...
  double poorMagnRadiusRatio = 1.2;
  // ...and past this share of the field's radius its centre is far from ahrscope's.
  double poorMagnCentreShift = 0.10;
};

struct CheckRow {
  std::string what;                // "Accelerometer offset"
  std::string boardNow;            // what the board applies, "firmware defaults" named as such
  std::string ahrscope;            // ahrscope's calibration, or "—"
  std::optional<Verdict> verdict;  // for the quality measures
};

struct CheckComparison {
  std::vector<CheckRow> rows;
  // One line per sensor: whether the board applies ahrscope's calibration.
  std::vector<std::string> summary;
  std::vector<std::string> notes;  // sensors that could not be determined
};

// `units` are the board's (EstimateUnits of the raw frames); `ours` is what ahrscope would
// give the board (its sensors absent when it has none). Numbers use `separator`.
CheckComparison CompareBoardCheck(const BoardCheck& now, const BoardUnits& units,
                                  const FirmwareCalibration& ours, const std::string& separator,
                                  const CheckLimits& limits = {});

}  // namespace ahrs
