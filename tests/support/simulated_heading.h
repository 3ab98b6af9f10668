#pragma once
// Held captures of the simulated board and the heading error its calibration lines leave,
// measured against the simulator's truth as the firmware computes heading (noise-free sensor
// readings through the lines, roll and pitch from the accelerometer, the tilt-compensated
// field), over pitch and roll within +-45 degrees and every yaw.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "maths/alignment.h"
#include "maths/calibration.h"
#include "sim/board_motion.h"
#include "workflow/frame_log.h"

namespace ahrs::testing {

inline constexpr double kSimulatedDipDegrees = 64.0;  // the simulator's field, by default

// An accelerometer whose axes are square, so that only the magnetometer's lines err.
inline sim::AccelerometerTruth SquareAccelerometer() {
  sim::AccelerometerTruth a = sim::AccelerometerTruth::Typical();
  a.crossAxis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  return a;
}

// `seconds` of the held-poses script at 50 frames per second, in a field dipping by
// `dipDegrees` (negative: pointing up, south of the magnetic equator).
inline FrameLog HeldCapture(const sim::MagnetometerTruth& magnetometer,
                            const sim::AccelerometerTruth& accelerometer, std::uint32_t seed,
                            double seconds = 90.0, double dipDegrees = kSimulatedDipDegrees) {
  sim::BoardMotion motion(magnetometer, seed, sim::MotionKind::kHeldPoses, accelerometer);
  motion.SetFieldDip(dipDegrees);
  FrameLog frames;
  const int count = static_cast<int>(seconds * 50.0);
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double t = i / 50.0;
    const sim::SensorTriples s = motion.SensorsAt(t);
    frames.push_back({t, s.accelerometer, s.magnetometer, s.gyroscope});
  }
  return frames;
}

// The lines a board is given, as the firmware applies them (in float).
struct BoardLines {
  std::array<float, 3> accelOffset{}, accelScale{};
  bool extended = true;
  std::array<float, 3> center{};
  std::array<std::array<float, 3>, 3> transform{};
  std::array<float, 3> magnOffset{}, magnScale{};  // the standard calibration

  std::array<float, 3> Magnetometer(const sim::Vec3& raw) const {
    std::array<float, 3> out{};
    if (extended) {
      float d[3];
      for (std::size_t k = 0; k < 3; ++k) d[k] = static_cast<float>(raw[k]) - center[k];
      for (std::size_t j = 0; j < 3; ++j) {
        out[j] = transform[j][0] * d[0] + transform[j][1] * d[1] + transform[j][2] * d[2];
      }
    } else {
      for (std::size_t k = 0; k < 3; ++k) {
        out[k] = (static_cast<float>(raw[k]) - magnOffset[k]) * magnScale[k];
      }
    }
    return out;
  }
};

inline BoardLines EllipsoidLines(const std::array<float, 3>& accelOffset,
                                 const std::array<float, 3>& accelScale,
                                 const ExtendedCalibration& e) {
  BoardLines lines{accelOffset, accelScale};
  for (std::size_t k = 0; k < 3; ++k) {
    lines.center[k] = e.center[k];
    for (std::size_t j = 0; j < 3; ++j) lines.transform[k][j] = e.transform[k][j];
  }
  return lines;
}

inline BoardLines StandardLines(const std::array<float, 3>& accelOffset,
                                const std::array<float, 3>& accelScale,
                                const StandardCalibration& s) {
  BoardLines lines{accelOffset, accelScale};
  lines.extended = false;
  lines.magnOffset = {s.offsetX, s.offsetY, s.offsetZ};
  lines.magnScale = {s.scaleX, s.scaleY, s.scaleZ};
  return lines;
}

struct TrueHeadingError {
  double rms = 0.0;
  double worst = 0.0;
};

inline TrueHeadingError TruthHeadingError(const sim::MagnetometerTruth& magnetometer,
                                          const sim::AccelerometerTruth& accelerometer,
                                          const BoardLines& lines,
                                          double dipDegrees = kSimulatedDipDegrees) {
  constexpr double kDegree = std::numbers::pi / 180.0;
  double sumSq = 0.0, worst = 0.0;
  const std::vector<JudgedPose> poses = JudgedPoses(dipDegrees);
  for (const JudgedPose& pose : poses) {
    sim::Vec3 g{}, f{};
    for (std::size_t k = 0; k < 3; ++k) {
      g[k] = static_cast<double>(pose.gravity[k]);
      f[k] = static_cast<double>(pose.field[k]);
    }
    const sim::Vec3 rawAccel = accelerometer.ReadingFor(g);
    std::array<float, 3> a{};
    for (std::size_t k = 0; k < 3; ++k) {
      a[k] = (static_cast<float>(rawAccel[k]) - lines.accelOffset[k]) * lines.accelScale[k];
    }
    const float heading = FirmwareHeading(a, lines.Magnetometer(magnetometer.ReadingFor(f)));
    const double error =
        std::fabs(static_cast<double>(HeadingDifference(heading, pose.yaw))) / kDegree;
    sumSq += error * error;
    worst = std::max(worst, error);
  }
  return {std::sqrt(sumSq / static_cast<double>(poses.size())), worst};
}

// The angle of the rotation an exact ellipsoid fit leaves in the simulated magnetometer.
inline double LeftTurnDegrees(const sim::MagnetometerTruth& magnetometer) {
  const sim::Mat3 t = magnetometer.LeftTurn();
  ExtMatrix3 m{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) m[i][j] = t[i][j];
  }
  return static_cast<double>(RotationAngleDegrees(m));
}

}  // namespace ahrs::testing
