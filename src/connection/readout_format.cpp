#include "connection/readout_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maths/calibration.h"

namespace ahrs {
namespace {

// Four significant digits with an exponent ("1.235E+04"), halves rounded away from zero
// like the fixed form. glibc prints the exact binary value, so the fifth digit and the
// ones after it decide the rounding without a second rounding step.
std::string ExponentForm(float value) {
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.30e", std::fabs(static_cast<double>(value)));
  // exact: "d.ddd...e+XX"
  int digits =
      (exact[0] - '0') * 1000 + (exact[2] - '0') * 100 + (exact[3] - '0') * 10 + (exact[4] - '0');
  int exponent = std::atoi(std::strchr(exact, 'e') + 1);
  if (exact[5] >= '5') ++digits;
  if (digits == 10000) {
    digits = 1000;
    ++exponent;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%s%d.%03dE%c%02d", value < 0 ? "-" : "", digits / 1000,
                digits % 1000, exponent < 0 ? '-' : '+', std::abs(exponent));
  return text;
}

}  // namespace

std::string FormatReadoutValue(float value) {
  char buffer[32];
  if (std::isnan(value)) {
    std::snprintf(buffer, sizeof buffer, "NAN");
  } else if (std::isinf(value)) {
    std::snprintf(buffer, sizeof buffer, value < 0 ? "-INF" : "INF");
  } else if (std::fabs(value) >= 9999.5f) {
    return ExponentForm(value);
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
  float percentage = static_cast<float>(sampleCount) * 100.0f / static_cast<float>(kMaxSamples);
  long rounded = std::lrint(percentage);
  return "\r\n" + std::to_string(sampleCount) + " " + std::to_string(rounded) + "%";
}

std::string CoverageText(double coverage) {
  return std::to_string(std::lround(coverage * 100.0)) + " % covered";
}

std::string CaptureProgressText(int sampleCount, double coverage) {
  return CaptureProgressText(sampleCount) + ", " + CoverageText(coverage);
}

std::string CaptureStoppedText(int sampleCount) {
  return "Capture stopped" + CaptureProgressText(sampleCount);
}

}  // namespace ahrs
