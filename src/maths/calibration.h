#pragma once
// Magnetometer samples and the two calibrations fitted to them.
// Samples and results are 32-bit floats; everything in between is computed in
// 80-bit long double.

#include <string>

namespace ahrs {

// One magnetometer reading in the board's raw units, exactly as the board sent it.
struct MagSample {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline constexpr int kMaxSamples = 10000;  // capacity of a capture, a file and the fit

// Per-axis minimum/maximum calibration ("Standart" on screen). Field order is the record order.
struct StandardCalibration {
  float minX = 0.0f, maxX = 0.0f;
  float minY = 0.0f, maxY = 0.0f;
  float minZ = 0.0f, maxZ = 0.0f;
  float offsetX = 0.0f, scaleX = 0.0f;
  float offsetY = 0.0f, scaleY = 0.0f;
  float offsetZ = 0.0f, scaleZ = 0.0f;
};

// Ellipsoid calibration ("Extended" on screen): corrected = transform * (v - center).
struct ExtendedCalibration {
  float center[3] = {0.0f, 0.0f, 0.0f};
  float transform[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
};

inline constexpr const char* kTooFewSamplesMessage =
    "not enough magnetometer samples. We need at least 9 points.";
inline constexpr const char* kNotAnEllipsoidMessage =
    "the samples do not determine an ellipsoid: turn the board through all directions and "
    "capture again.";

}  // namespace ahrs
