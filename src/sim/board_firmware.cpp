#include "sim/board_firmware.h"

#include <cmath>

namespace ahrs::sim {

namespace {

constexpr float kMagnetometerStandardRange = 100.0f;  // the firmware's standard scale target

int AxisIndex(char axis) {
  switch (axis) {
    case 'x':
      return 0;
    case 'y':
      return 1;
    case 'z':
      return 2;
    default:
      return -1;
  }
}

int ColumnIndex(char column) {
  switch (column) {
    case 'X':
      return 0;
    case 'Y':
      return 1;
    case 'Z':
      return 2;
    default:
      return -1;
  }
}

void SetMinOrMax(Triple& mins, Triple& maxes, int axis, char detail, float value) {
  if (axis < 0) return;
  if (detail == 'm') mins[axis] = value;
  if (detail == 'M') maxes[axis] = value;
}

}  // namespace

std::array<Triple, 3> FlashedCalibration::Calibrated(const std::array<Triple, 3>& raw) const {
  std::array<Triple, 3> out{};
  const Triple& accel = raw[0];
  const Triple& magn = raw[1];
  const Triple& gyro = raw[2];
  for (int i = 0; i < 3; ++i) {
    const float offset = (accelMin[i] + accelMax[i]) / 2.0f;
    const float scale = kFirmwareGravity / (accelMax[i] - offset);
    out[0][i] = (accel[i] - offset) * scale;
  }
  if (magnExtended) {
    Triple centred{};
    for (int i = 0; i < 3; ++i) centred[i] = magn[i] - magnCenter[i];
    for (int i = 0; i < 3; ++i) {
      out[1][i] = magnTransform[i][0] * centred[0] + magnTransform[i][1] * centred[1] +
                  magnTransform[i][2] * centred[2];
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      const float offset = (magnMin[i] + magnMax[i]) / 2.0f;
      const float scale = kMagnetometerStandardRange / (magnMax[i] - offset);
      out[1][i] = (magn[i] - offset) * scale;
    }
  }
  for (int i = 0; i < 3; ++i) out[2][i] = gyro[i] - gyroOffset[i];
  return out;
}

void FlashedCalibration::Apply(const CalibrationSetting& setting) {
  const int axis = AxisIndex(setting.axis);
  switch (setting.group) {
    case 'a':
      SetMinOrMax(accelMin, accelMax, axis, setting.detail, setting.value);
      break;
    case 'm':
      magnExtended = false;
      SetMinOrMax(magnMin, magnMax, axis, setting.detail, setting.value);
      break;
    case 'c':
      magnExtended = true;
      if (axis >= 0) magnCenter[axis] = setting.value;
      break;
    case 't':
      magnExtended = true;
      if (const int column = ColumnIndex(setting.detail); axis >= 0 && column >= 0) {
        magnTransform[axis][column] = setting.value;
      }
      break;
    case 'g':
      if (axis >= 0) gyroOffset[axis] = setting.value;
      break;
    default:
      break;
  }
}

std::string FlashedCalibration::PrintAnswer() const {
  static constexpr const char* kAxes[] = {"X", "Y", "Z"};
  std::string out;
  const auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  for (int i = 0; i < 3; ++i) {
    line(std::string("ACCEL_") + kAxes[i] + "_MIN:" + ArduinoFloatText(accelMin[i]));
    line(std::string("ACCEL_") + kAxes[i] + "_MAX:" + ArduinoFloatText(accelMax[i]));
  }
  line("");
  for (int i = 0; i < 3; ++i) {
    line(std::string("MAGN_") + kAxes[i] + "_MIN:" + ArduinoFloatText(magnMin[i]));
    line(std::string("MAGN_") + kAxes[i] + "_MAX:" + ArduinoFloatText(magnMax[i]));
  }
  line("");
  line(std::string("MAGN_USE_EXTENDED:") + (magnExtended ? "true" : "false"));
  line("magn_ellipsoid_center:[" + ArduinoFloatText(magnCenter[0], 4) + "," +
       ArduinoFloatText(magnCenter[1], 4) + "," + ArduinoFloatText(magnCenter[2], 4) + "]");
  std::string transform = "magn_ellipsoid_transform:[";
  for (int i = 0; i < 3; ++i) {
    transform += "[";
    for (int j = 0; j < 3; ++j) {
      transform += ArduinoFloatText(magnTransform[i][j], 7);
      if (j < 2) transform += ",";
    }
    transform += "]";
    if (i < 2) transform += ",";
  }
  line(transform + "]");
  line("");
  for (int i = 0; i < 3; ++i) {
    line(std::string("GYRO_AVERAGE_OFFSET_") + kAxes[i] + ":" + ArduinoFloatText(gyroOffset[i]));
  }
  return out;
}

std::string ArduinoFloatText(float value, int digits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return "inf";
  if (value > 4294967040.0f || value < -4294967040.0f) return "ovf";
  std::string out;
  if (value < 0.0f) {
    out += '-';
    value = -value;
  }
  float rounding = 0.5f;
  for (int i = 0; i < digits; ++i) rounding /= 10.0f;
  value += rounding;
  const auto whole = static_cast<std::uint32_t>(value);
  float remainder = value - static_cast<float>(whole);
  out += std::to_string(whole);
  if (digits > 0) out += '.';
  for (int i = 0; i < digits; ++i) {
    remainder *= 10.0f;
    const auto digit = static_cast<unsigned>(remainder);
    out += static_cast<char>('0' + digit);
    remainder -= static_cast<float>(digit);
  }
  return out;
}

bool ArduinoFloatReader::Take(char byte) {
  const bool digit = byte >= '0' && byte <= '9';
  if (!started_) {
    // Leading bytes are skipped until the number can begin.
    if (!digit && byte != '-' && byte != '.') return true;
    started_ = true;
  } else if (!digit && !(byte == '.' && !fraction_)) {
    return false;
  }
  if (byte == '-') {
    negative_ = true;
  } else if (byte == '.') {
    fraction_ = true;
  } else {
    digits_ = digits_ * 10u + static_cast<std::uint32_t>(byte - '0');
    if (fraction_) scale_ *= 0.1f;
  }
  return true;
}

float ArduinoFloatReader::Value() const {
  const std::uint32_t bits = negative_ ? 0u - digits_ : digits_;
  const auto value = static_cast<std::int32_t>(bits);
  return fraction_ ? static_cast<float>(value) * scale_ : static_cast<float>(value);
}

}  // namespace ahrs::sim
