#pragma once
// The calibration the firmware transcriptions are compiled with: uneven values that do not
// survive a careless rounding.

#include "workflow/firmware_lines.h"

namespace ahrs::testing {

inline FirmwareCalibration FirmwareFixture(bool ellipsoid) {
  FirmwareCalibration c;
  AccelerometerCalibration a;
  a.min = {-251.734375f, -263.517f, -250.123456f};
  a.max = {262.25f, 249.87f, 259.987654f};
  c.accelerometer = a;
  GyroscopeCalibration g;
  g.offset = {-42.05f, 96.2f, -0.3719f};
  c.gyroscope = g;
  c.magnetometerStandard = StandardCalibration{-511.3f, 581.7f, -516.25f, 568.0f, -489.9f, 486.1f};
  if (ellipsoid) {
    ExtendedCalibration e;
    const float center[3] = {91.5123f, -13.4567f, -48.1f};
    const float transform[3][3] = {{0.902317f, -0.00354f, 0.000636f},
                                   {-0.00354f, 0.9f, -0.00599f},
                                   {0.000636f, -0.00599f, 1.0f}};
    for (int j = 0; j < 3; ++j) {
      e.center[j] = center[j];
      for (int k = 0; k < 3; ++k) e.transform[j][k] = transform[j][k];
    }
    c.magnetometerEllipsoid = e;
  }
  return c;
}

}  // namespace ahrs::testing
