#include "connection/readout_format.h"

#include <cmath>
#include <cstdio>

#include "maths/calibration.h"

namespace ahrs {

std::string FormatReadoutValue(float value) {
  char buffer[32];
  if (std::isnan(value)) {
    std::snprintf(buffer, sizeof buffer, "NAN");
  } else if (std::isinf(value)) {
    std::snprintf(buffer, sizeof buffer, value < 0 ? "-INF" : "INF");
  } else if (std::fabs(value) >= 9999.5f) {
    std::snprintf(buffer, sizeof buffer, "%.3E", static_cast<double>(value));
  } else {
    double whole = std::round(static_cast<double>(value));  // halves away from zero
    if (whole == 0.0) whole = 0.0;                          // no "-0"
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  }
  std::string text(buffer);
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string AttitudeReadout(float yaw, float pitch, float roll) {
  return "Y:" + FormatReadoutValue(yaw) + "\r\n" + "P:" + FormatReadoutValue(pitch) + "\r\n" +
         "R:" + FormatReadoutValue(roll);
}

std::string MagnetometerReadout(float x, float y, float z) {
  return "MagX:" + FormatReadoutValue(x) + "\r\n" + "MagY:" + FormatReadoutValue(y) + "\r\n" +
         "MagZ:" + FormatReadoutValue(z);
}

std::string CaptureProgressText(int sampleCount) {
  // Computed as a 32-bit float; lrint rounds halves to even in the default rounding mode.
  float percentage =
      static_cast<float>(sampleCount) * 100.0f / static_cast<float>(kMaxSamples);
  long rounded = std::lrint(percentage);
  return "\r\n" + std::to_string(sampleCount) + " " + std::to_string(rounded) + "%";
}

}  // namespace ahrs
