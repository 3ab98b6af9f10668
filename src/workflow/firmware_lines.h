#pragma once
// The calibration as source lines for the board's firmware, in the dialect of its
// generation. Generation 1.4 takes `#define` lines (the magnetometer's exactly as the
// report has always written them); 1.5.2 and later declare the same names as variables
// (`float ACCEL_X_MIN = -250;`) and assign to them at run time, so `#define` lines break
// its build: there every name is declared as the firmware declares it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maths/calibration.h"
#include "workflow/board_calibration.h"

namespace ahrs {

enum class FirmwareDialect { kDefine, kVariable };
const char* DialectName(FirmwareDialect dialect);  // "define", "variable"
std::optional<FirmwareDialect> ParseDialect(std::string_view name);

// What goes into the lines. A refused accelerometer or gyroscope calibration (status not
// empty) is left out like a missing one.
struct FirmwareCalibration {
  std::optional<StandardCalibration> magnetometerStandard;
  // The extended or the refined calibration; when present the magnetometer uses it.
  std::optional<ExtendedCalibration> magnetometerEllipsoid;
  std::optional<AccelerometerCalibration> accelerometer;
  std::optional<GyroscopeCalibration> gyroscope;

  bool hasAccelerometer() const { return accelerometer && accelerometer->usable(); }
  bool hasGyroscope() const { return gyroscope && gyroscope->usable(); }
};

// The firmware's values before anyone calibrates (both generations).
inline constexpr float kDefaultAccelMin = -250.0f;
inline constexpr float kDefaultAccelMax = 250.0f;
inline constexpr float kDefaultMagnMin = -600.0f;
inline constexpr float kDefaultMagnMax = 600.0f;

// One group per section of the firmware's user setup; a group is empty when there is
// nothing to write for it.
struct FirmwareLines {
  std::vector<std::string> magnetometer;
  std::vector<std::string> accelerometer;
  std::vector<std::string> gyroscope;

  // The groups in firmware order (accelerometer, magnetometer, gyroscope), each followed
  // by an empty line.
  std::vector<std::string> All() const;
};

FirmwareLines MakeFirmwareLines(FirmwareDialect dialect, const FirmwareCalibration& calibration);

}  // namespace ahrs
