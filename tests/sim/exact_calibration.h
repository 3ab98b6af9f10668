#pragma once
// The calibration that undoes the simulated sensors exactly, as far as the firmware's model
// reaches: the accelerometer's offsets and gains (not its cross-axis terms), the
// magnetometer's ellipsoid as an extended calibration (centre and the inverse of its field
// map, scaled to about one unit per count of field), the gyroscope's offsets.

#include <array>

#include "sim/board_firmware.h"
#include "sim/board_motion.h"

namespace ahrs::sim {

inline Mat3 Inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 inverse{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      inverse[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return inverse;
}

inline FlashedCalibration ExactCalibration(const MagnetometerTruth& magnetometer,
                                           const AccelerometerTruth& accelerometer,
                                           const GyroscopeTruth& gyroscope) {
  constexpr double kFieldCounts = 500;
  FlashedCalibration calibration;
  for (int i = 0; i < 3; ++i) {
    calibration.accelMin[i] =
        static_cast<float>(accelerometer.offset[i] - accelerometer.countsPerG[i]);
    calibration.accelMax[i] =
        static_cast<float>(accelerometer.offset[i] + accelerometer.countsPerG[i]);
    calibration.magnCenter[i] = static_cast<float>(magnetometer.center[i]);
    calibration.gyroOffset[i] = static_cast<float>(gyroscope.offset[i]);
  }
  const Mat3 inverse = Inverse(magnetometer.FieldMap());
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      calibration.magnTransform[i][j] = static_cast<float>(kFieldCounts * inverse[i][j]);
    }
  }
  calibration.magnExtended = true;
  return calibration;
}

}  // namespace ahrs::sim
