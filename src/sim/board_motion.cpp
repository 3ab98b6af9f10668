#include "sim/board_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ahrs::sim {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Earth's field points north and down, dipping by this angle (mid latitudes).
constexpr double kFieldDip = 64.0 * kDegree;
// Sensor scales of the board: accelerometer counts per g, gyroscope counts per degree/s.
constexpr double kAccelCountsPerG = 256.0;
constexpr double kGyroCountsPerDegPerSecond = 14.375;

// Periods of the tumbling motion, chosen without common factors so that a minute of
// motion visits every direction without retracing itself.
constexpr double kYawTurnSeconds = 19.0;
constexpr double kPitchPeriodSeconds = 23.0;
constexpr double kRollPeriodSeconds = 13.0;

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 product{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        product[i][j] += a[i][k] * b[k][j];
      }
    }
  }
  return product;
}

Vec3 Apply(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Vec3 ApplyTransposed(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2],
          m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
          m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

// Board-to-world rotation for yaw, pitch, roll in radians (z-y-x order, north-east-down).
Mat3 Rotation(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cr = std::cos(roll), sr = std::sin(roll);
  const Mat3 z{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
  const Mat3 y{{{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}}};
  const Mat3 x{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
  return Multiply(Multiply(z, y), x);
}

Mat3 RotationAt(double seconds) {
  const double tau = 2.0 * std::numbers::pi;
  const double yaw = tau * seconds / kYawTurnSeconds + 20.0 * kDegree;
  const double pitch = 80.0 * kDegree * std::sin(tau * seconds / kPitchPeriodSeconds + 0.4);
  const double roll = 175.0 * kDegree * std::sin(tau * seconds / kRollPeriodSeconds);
  return Rotation(yaw, pitch, roll);
}

double WrapDegrees(double angle) {
  double wrapped = std::fmod(angle + 180.0, 360.0);
  if (wrapped < 0) {
    wrapped += 360.0;
  }
  return wrapped - 180.0;
}

}  // namespace

MagnetometerTruth MagnetometerTruth::Typical() {
  MagnetometerTruth truth{};
  truth.center = {-42.0, 87.0, 31.0};
  truth.semiAxes = {530.0, 470.0, 445.0};
  truth.axisDirections = Rotation(25.0 * kDegree, -15.0 * kDegree, 10.0 * kDegree);
  truth.noiseSigma = 1.5;
  truth.wholeCounts = true;
  return truth;
}

Mat3 MagnetometerTruth::Shape() const {
  // axisDirections * diag(semiAxes) * axisDirections^T
  Mat3 shape{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        shape[i][j] += axisDirections[i][k] * semiAxes[k] * axisDirections[j][k];
      }
    }
  }
  return shape;
}

Vec3 MagnetometerTruth::ReadingFor(const Vec3& unitField) const {
  const Vec3 scaled = Apply(Shape(), unitField);
  return {center[0] + scaled[0], center[1] + scaled[1], center[2] + scaled[2]};
}

BoardMotion::BoardMotion(const MagnetometerTruth& truth, std::uint32_t seed)
    : truth_(truth), random_(seed) {}

Attitude BoardMotion::AttitudeAt(double seconds) const {
  // Read the angles back from the rotation so that they always lie in the usual ranges
  // (yaw and roll within +-180, pitch within +-90), as the board reports them.
  const Mat3 r = RotationAt(seconds);
  const double pitch = std::asin(std::clamp(-r[2][0], -1.0, 1.0));
  const double yaw = std::atan2(r[1][0], r[0][0]);
  const double roll = std::atan2(r[2][1], r[2][2]);
  return {WrapDegrees(yaw / kDegree), pitch / kDegree, WrapDegrees(roll / kDegree)};
}

Vec3 BoardMotion::FieldDirectionAt(double seconds) const {
  const Vec3 north{std::cos(kFieldDip), 0.0, std::sin(kFieldDip)};
  return ApplyTransposed(RotationAt(seconds), north);
}

double BoardMotion::Noise(double sigma) { return sigma > 0 ? sigma * gauss_(random_) : 0.0; }

SensorTriples BoardMotion::SensorsAt(double seconds, double timeScale) {
  const Mat3 r = RotationAt(seconds);
  auto finish = [this](double value, double sigma, bool wholeCounts) {
    const double noisy = value + Noise(sigma);
    return static_cast<float>(wholeCounts ? std::round(noisy) : noisy);
  };

  SensorTriples triples{};
  // The accelerometer feels the reaction to gravity: "up" in the board's frame.
  const Vec3 up = ApplyTransposed(r, {0.0, 0.0, -1.0});
  const Vec3 field = FieldDirectionAt(seconds);
  const Vec3 mag = truth_.ReadingFor(field);
  // Body rates from the change of attitude over one millisecond.
  constexpr double dt = 1e-3;
  const Mat3 next = RotationAt(seconds + dt);
  Mat3 step{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        step[i][j] += r[k][i] * next[k][j];
      }
    }
  }
  const double perSecond = timeScale / (2 * dt);
  const Vec3 rate{(step[2][1] - step[1][2]) * perSecond, (step[0][2] - step[2][0]) * perSecond,
                  (step[1][0] - step[0][1]) * perSecond};
  for (int i = 0; i < 3; ++i) {
    triples.accelerometer[i] = finish(up[i] * kAccelCountsPerG, 2.0, true);
    triples.magnetometer[i] = finish(mag[i], truth_.noiseSigma, truth_.wholeCounts);
    triples.gyroscope[i] = finish(rate[i] / kDegree * kGyroCountsPerDegPerSecond, 1.0, true);
  }
  return triples;
}

}  // namespace ahrs::sim
