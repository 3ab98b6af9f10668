#pragma once
// The board's attitude filter as its firmware runs it: a direction cosine matrix (DCM) that
// integrates the gyroscope and is pulled towards the accelerometer's gravity (roll, pitch) and
// the tilt-compensated compass heading (yaw) by proportional-integral feedback. Everything is
// in float, in the firmware's order of operations, on the calibrated sensors that the
// calibration in RAM gives; the board streams the Euler angles in degrees. docs/methods.md
// ("The board's own angles") gives the gains and how long the yaw takes to settle.

#include <array>

#include "sim/board_firmware.h"

namespace ahrs::sim {

// The main loop's period (OUTPUT__DATA_INTERVAL): the filter's integration step.
inline constexpr float kFirmwareLoopSeconds = 0.02f;
// The firmware's feedback gains. The roll/pitch error is a cross product with the
// accelerometer in counts (about GRAVITY long), the yaw error a sine, so the effective
// roll/pitch gain is kRollPitchP * GRAVITY per second.
inline constexpr float kRollPitchP = 0.02f;
inline constexpr float kRollPitchI = 0.00002f;
inline constexpr float kYawP = 1.2f;
inline constexpr float kYawI = 0.00002f;
// Degrees per second per gyroscope count (ITG-3200, both generations on the classic boards).
inline constexpr float kFirmwareGyroGain = 0.06957f;

// Compass_Heading: the heading in radians of the calibrated magnetometer reading, tilted back
// by the pitch and roll (radians), as atan2(-m_y', m_x').
float FirmwareCompassHeading(const Triple& magnetometer, float pitch, float roll);

class AttitudeFilter {
 public:
  explicit AttitudeFilter(FirmwareVersion firmware) : firmware_(firmware) {}

  // reset_sensor_fusion at power-on: pitch and roll from the accelerometer, yaw from the
  // compass, the matrix set from them, the feedback terms cleared. Generation 1.4 takes the
  // frame as read (raw); 1.6 (from 1.5.7) compensates it first.
  void Reset(const std::array<Triple, 3>& raw, const FlashedCalibration& calibration);
  // One pass of the main loop in an angle output mode: compensate the frame, Compass_Heading,
  // Matrix_update, Normalize, Drift_correction, Euler_angles.
  void Update(const std::array<Triple, 3>& raw, const FlashedCalibration& calibration,
              float seconds = kFirmwareLoopSeconds);
  // Yaw, pitch and roll in degrees, as the board sends them.
  std::array<float, 3> AnglesDegrees() const;

 private:
  using Matrix = std::array<Triple, 3>;
  void Normalize();
  void DriftCorrection(const Triple& accel, float heading);
  void EulerAngles();

  FirmwareVersion firmware_;
  Matrix dcm_{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Triple omegaP_{};
  Triple omegaI_{};
  float yaw_ = 0;
  float pitch_ = 0;
  float roll_ = 0;
};

}  // namespace ahrs::sim
