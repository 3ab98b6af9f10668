#include "support/board_frames.h"

#include <cstdint>
#include <cstring>

namespace ahrs::testing {

void AppendFloat(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

std::string AngleFrame(float yaw, float pitch, float roll) {
  std::string frame;
  for (float v : {yaw, pitch, roll}) AppendFloat(frame, v);
  return frame;
}

std::string RawFrame(float magX, float magY, float magZ) {
  std::string frame;
  // Accelerometer and gyroscope triples around the magnetometer; the link skips them.
  for (float v : {0.5f, -0.25f, 250.0f, magX, magY, magZ, 1.0f, 2.0f, 3.0f}) {
    AppendFloat(frame, v);
  }
  return frame;
}

std::string Banner() { return "#YPR=12.34,-5.67,89.01\r\n#YPR=12.35,-5.66,89.02\r\n#YPR=12.36,"; }

}  // namespace ahrs::testing
