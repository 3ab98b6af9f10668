// The firmware's DCM, written from its formulas (Premerlani and Bizard's direction cosine
// matrix with proportional-integral drift correction). Every value is a float as on the
// board's 8-bit AVR, where double is float too, and the operations keep the firmware's
// order, so that rounding and the one-step lags (the heading uses the previous pass's pitch
// and roll, the feedback acts on the next pass) are those of the board.

#include "sim/attitude_filter.h"

#include <algorithm>
#include <cmath>

namespace ahrs::sim {

namespace {

constexpr float kRadiansPerDegree = 0.01745329252f;
constexpr float kDegreesPerRadian = 57.2957795131f;

float Dot(const Triple& a, const Triple& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Triple Cross(const Triple& a, const Triple& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Triple Scaled(const Triple& v, float factor) {
  return {v[0] * factor, v[1] * factor, v[2] * factor};
}

Triple Sum(const Triple& a, const Triple& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

}  // namespace

float FirmwareCompassHeading(const Triple& magnetometer, float pitch, float roll) {
  const float cosRoll = std::cos(roll);
  const float sinRoll = std::sin(roll);
  const float cosPitch = std::cos(pitch);
  const float sinPitch = std::sin(pitch);
  // The field tilted back to the horizontal plane: its north and east components.
  const float x = magnetometer[0] * cosPitch + magnetometer[1] * sinRoll * sinPitch +
                  magnetometer[2] * cosRoll * sinPitch;
  const float y = magnetometer[1] * cosRoll - magnetometer[2] * sinRoll;
  return std::atan2(-y, x);
}

void AttitudeFilter::Reset(const std::array<Triple, 3>& raw,
                           const FlashedCalibration& calibration) {
  // Generation 1.4 (and 1.6 before 1.5.7) starts from the frame as read.
  const std::array<Triple, 3> frame =
      firmware_ == FirmwareVersion::k1_4 ? raw : calibration.Calibrated(raw);
  const Triple& accel = frame[0];
  pitch_ = -std::atan2(accel[0], std::sqrt(accel[1] * accel[1] + accel[2] * accel[2]));
  // Gravity with its x part taken out (x cross (a cross x)) gives the roll.
  const Triple xAxis{1, 0, 0};
  const Triple level = Cross(xAxis, Cross(accel, xAxis));
  roll_ = std::atan2(level[1], level[2]);
  yaw_ = FirmwareCompassHeading(frame[1], pitch_, roll_);

  // The body-to-earth matrix of yaw, then pitch, then roll.
  const float cr = std::cos(roll_), sr = std::sin(roll_);
  const float cp = std::cos(pitch_), sp = std::sin(pitch_);
  const float cy = std::cos(yaw_), sy = std::sin(yaw_);
  dcm_ = {{{cp * cy, cy * sr * sp - cr * sy, sr * sy + cr * cy * sp},
           {cp * sy, cr * cy + sr * sp * sy, cr * sp * sy - cy * sr},
           {-sp, cp * sr, cr * cp}}};
  omegaP_ = {};
  omegaI_ = {};
}

void AttitudeFilter::Update(const std::array<Triple, 3>& raw, const FlashedCalibration& calibration,
                            float seconds) {
  const std::array<Triple, 3> frame = calibration.Calibrated(raw);
  const Triple& accel = frame[0];
  const float heading = FirmwareCompassHeading(frame[1], pitch_, roll_);

  // Matrix_update: turn the matrix by the gyroscope's rates plus the feedback terms.
  constexpr float kGyroRadians = kFirmwareGyroGain * kRadiansPerDegree;
  const Triple gyro = Scaled(frame[2], kGyroRadians);
  const Triple omega = Sum(Sum(gyro, omegaI_), omegaP_);
  const float wx = seconds * omega[0], wy = seconds * omega[1], wz = seconds * omega[2];
  const Matrix turn{{{0, -wz, wy}, {wz, 0, -wx}, {-wy, wx, 0}}};
  Matrix step{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      step[i][j] = dcm_[i][0] * turn[0][j] + dcm_[i][1] * turn[1][j] + dcm_[i][2] * turn[2][j];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) dcm_[i][j] += step[i][j];
  }
  Normalize();
  DriftCorrection(accel, heading);
  EulerAngles();
}

// Spreads the two first rows' non-orthogonality over both, makes the third their cross
// product and brings each back to unit length by a first-order Taylor step.
void AttitudeFilter::Normalize() {
  const float error = -Dot(dcm_[0], dcm_[1]) * 0.5f;
  Matrix rows{};
  rows[0] = Sum(Scaled(dcm_[1], error), dcm_[0]);
  rows[1] = Sum(Scaled(dcm_[0], error), dcm_[1]);
  rows[2] = Cross(rows[0], rows[1]);
  for (int i = 0; i < 3; ++i) dcm_[i] = Scaled(rows[i], 0.5f * (3.0f - Dot(rows[i], rows[i])));
}

void AttitudeFilter::DriftCorrection(const Triple& accel, float heading) {
  // Roll and pitch: the accelerometer counts only near 1 g (weight 1 at 1 g, 0 below 0.5 g
  // and above 1.5 g), so a jerk of the hand pulls the attitude less.
  const float magnitude = std::sqrt(Dot(accel, accel)) / kFirmwareGravity;
  const float weight = std::clamp(1.0f - 2.0f * std::fabs(1.0f - magnitude), 0.0f, 1.0f);
  const Triple rollPitchError = Cross(accel, dcm_[2]);
  omegaP_ = Scaled(rollPitchError, kRollPitchP * weight);
  omegaI_ = Sum(omegaI_, Scaled(rollPitchError, kRollPitchI * weight));

  // Yaw: the sine of the angle from the matrix's heading to the compass heading, about the
  // vertical as the board sees it.
  const float course = dcm_[0][0] * std::sin(heading) - dcm_[1][0] * std::cos(heading);
  const Triple yawError = Scaled(dcm_[2], course);
  omegaP_ = Sum(omegaP_, Scaled(yawError, kYawP));
  omegaI_ = Sum(omegaI_, Scaled(yawError, kYawI));
}

void AttitudeFilter::EulerAngles() {
  // The newer firmware keeps the last pitch when rounding has pushed the sine past 1; the
  // older one takes asin of it and sends NaN, as a real board of that generation does.
  const float sinePitch = dcm_[2][0];
  if (firmware_ == FirmwareVersion::k1_4 || (sinePitch >= -1.0f && sinePitch <= 1.0f)) {
    pitch_ = -std::asin(sinePitch);
  }
  roll_ = std::atan2(dcm_[2][1], dcm_[2][2]);
  yaw_ = std::atan2(dcm_[1][0], dcm_[0][0]);
}

std::array<float, 3> AttitudeFilter::AnglesDegrees() const {
  return {yaw_ * kDegreesPerRadian, pitch_ * kDegreesPerRadian, roll_ * kDegreesPerRadian};
}

}  // namespace ahrs::sim
