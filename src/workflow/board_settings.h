#pragma once
// The calibration a 1.5.2+ board holds in RAM, as protocol text: its `#p` answer read into
// a settings record, the `#c` commands that set a calibration, and the comparison of a
// read-back with what was sent. And, for any generation, the calibration a board uses now
// recovered from its raw and calibrated frames side by side (`#osbb`).
//
// The firmware reads `#c` numbers with the Arduino float parser: it knows no exponent,
// accumulates every digit in a 32-bit integer (so more than 9 digits overflow) and skips
// whatever precedes a number (so a command without one swallows the next). Commands are
// therefore written in fixed notation with at most 9 significant digits and end with '\n'.
// `#p` prints with 2 decimals (4 for the ellipsoid centre, 7 for the transform) from
// float32, so a read-back is compared at that resolution.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/firmware_lines.h"
#include "workflow/frame_log.h"

namespace ahrs {

struct BoardSettings {
  std::array<float, 3> accelMin{kDefaultAccelMin, kDefaultAccelMin, kDefaultAccelMin};
  std::array<float, 3> accelMax{kDefaultAccelMax, kDefaultAccelMax, kDefaultAccelMax};
  std::array<float, 3> magnMin{kDefaultMagnMin, kDefaultMagnMin, kDefaultMagnMin};
  std::array<float, 3> magnMax{kDefaultMagnMax, kDefaultMagnMax, kDefaultMagnMax};
  bool magnUseExtended = false;
  std::array<float, 3> center{};
  std::array<std::array<float, 3>, 3> transform{};
  std::array<float, 3> gyroOffset{};
};

enum class SettingsParseStatus { kOk, kIncomplete, kMalformed };

struct SettingsParse {
  SettingsParseStatus status = SettingsParseStatus::kIncomplete;
  std::string error;  // one line: the first malformed entry, or the names still missing
  BoardSettings settings;
  int entries = 0;  // entries of the calibration read so far
};

// Reads a `#p` answer (lines ended by "\r\n" or "\n"). Text before the first entry and lines
// it does not know are skipped; kIncomplete until the last entry has arrived, so a link can
// call it on what it has read so far. A value the board holds that is not a number is
// printed by its firmware as "nan", "inf" or "ovf" (beyond +-4294967040): it is read as NaN,
// infinity or a float of that size, so that it prints the same again (BoardValueText).
SettingsParse ParseBoardSettings(std::string_view answer);

// A value as the board's `#p` prints it when it is not a number ("nan", "inf", "ovf"); a
// number with `decimals` decimals otherwise.
std::string BoardValueText(float value, int decimals);

// The entries of `settings` that are not numbers, one line each: "GYRO_AVERAGE_OFFSET_X: nan".
std::vector<std::string> NotNumberEntries(const BoardSettings& settings);

// A number for a `#c` command: fixed notation, at most 9 significant digits, no exponent,
// no sign on zero. Nothing for a value the firmware cannot read back (not finite, or 1e9
// and beyond).
std::optional<std::string> FormatBoardNumber(float value);

struct BoardCommands {
  std::string error;                  // empty when every value can be sent
  std::vector<std::string> commands;  // each ended by '\n', in sending order
  BoardSettings expected;             // what `#p` should print afterwards
};

// The commands that put `calibration` into a board now holding `now`. The magnetometer's
// min/max go first (they switch the ellipsoid off), the ellipsoid after (it switches it on).
BoardCommands MakeCalibrationCommands(const BoardSettings& now,
                                      const FirmwareCalibration& calibration);

// The values of a read-back that differ from the expected ones by more than the print's
// resolution, one line each: "ACCEL_X_MIN: sent -251.73, the board has -250.00". A value that
// was not sent and is not a number on either side is not a mismatch (NotNumberEntries names it).
std::vector<std::string> SettingsMismatches(const BoardSettings& expected,
                                            const BoardSettings& readBack);
// How many of SettingsMismatches' lines are values sent with "#c": the line on the
// ellipsoid switch (MAGN_USE_EXTENDED), which the board sets by itself, is not one.
std::size_t CountValueMismatches(const std::vector<std::string>& mismatches);

// One `#osbb` frame: 72 bytes, the raw frame's 36 then the calibrated frame's 36, each nine
// little-endian float32 (accelerometer, magnetometer, gyroscope).
inline constexpr int kBothFrameBytes = 72;
void DecodeBothFrame(const unsigned char* bytes, double t, RawFrame& raw, RawFrame& calibrated);

// The calibration a board applies, recovered from its raw and calibrated frames: per axis a
// least-squares line of calibrated on raw (the magnetometer also as a 12-term affine map).
struct BoardCheck {
  bool accelDetermined = false;  // every axis turned enough to fit a line
  std::array<float, 3> accelOffset{}, accelScale{}, accelMin{}, accelMax{};
  bool accelDefaults = false;  // MIN -250, MAX 250: never calibrated
  double accelSpread = 0.0;    // std/mean of |a| calibrated, over still frames

  std::array<float, 3> gyroOffset{};
  bool gyroDetermined = false;             // there were still frames to measure the mean at rest
  std::array<double, 3> gyroMeanAtRest{};  // calibrated, board units
  bool gyroDefaults = false;               // offsets 0

  bool magnDetermined = false;
  bool magnExtended = false;  // the map has cross terms: an ellipsoid calibration
  std::array<float, 3> center{};
  std::array<std::array<float, 3>, 3> transform{};
  std::array<float, 3> magnMin{}, magnMax{};  // the per-axis lines as min/max
  bool magnDefaults = false;                  // MIN -600, MAX 600, no ellipsoid
  double magnSpread = 0.0;                    // std/mean of |m| calibrated
  double magnRadiusRatio = 1.0;               // longest over shortest |m| calibrated

  // One line per sensor that could not be determined or holds the firmware's defaults.
  std::vector<std::string> notes;
};

// `raw[i]` and `calibrated[i]` come from the same frame.
BoardCheck CheckBoard(const FrameLog& raw, const FrameLog& calibrated);

}  // namespace ahrs
