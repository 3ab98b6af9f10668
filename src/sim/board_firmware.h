#pragma once
// What the board's firmware does with numbers: the calibration it has flashed (and, from
// generation 1.5.2 on, changed in RAM by "#c" commands), the formulas that turn raw readings
// into calibrated ones, and the way it prints and reads floats. The classic boards run on an
// 8-bit AVR where double is float, so everything here computes in float as the board does.

#include <array>
#include <cstdint>
#include <string>

namespace ahrs::sim {

// The firmware generations that answer differently: 1.4 knows neither "#p" nor "#c"; 1.6
// (1.5.2 and later) prints its calibration on "#p" and takes new values with "#c".
enum class FirmwareVersion { k1_4, k1_6 };

using Triple = std::array<float, 3>;

// The firmware's "1G reference": the accelerometer calibration maps each axis's MIN/MAX to
// -GRAVITY/+GRAVITY.
inline constexpr float kFirmwareGravity = 256.0f;

// One "#c" setting: group 'a' (accelerometer min/max), 'm' (magnetometer min/max), 'c'
// (ellipsoid centre), 't' (ellipsoid transform), 'g' (gyroscope offset); axis 'x', 'y' or
// 'z'; detail 'm'/'M' (min/max) for 'a' and 'm', 'X'/'Y'/'Z' (column) for 't'. Letters the
// firmware does not know leave the values alone, as on the board.
struct CalibrationSetting {
  char group = 0;
  char axis = 0;
  char detail = 0;
  float value = 0;
};

// The calibration values in the firmware's user-setup section. The defaults are the
// firmware's untouched ones.
struct FlashedCalibration {
  Triple accelMin{-250, -250, -250};
  Triple accelMax{250, 250, 250};
  Triple magnMin{-600, -600, -600};
  Triple magnMax{600, 600, 600};
  bool magnExtended = false;
  Triple magnCenter{0, 0, 0};
  std::array<Triple, 3> magnTransform{};
  Triple gyroOffset{0, 0, 0};

  // The firmware's compensation of one raw frame (accelerometer, magnetometer, gyroscope).
  std::array<Triple, 3> Calibrated(const std::array<Triple, 3>& raw) const;
  // Applies a "#c" setting as generation 1.6 does (a magnetometer min/max turns the
  // extended calibration off, a centre or transform value turns it on).
  void Apply(const CalibrationSetting& setting);
  // The answer to "#p", every line ended with "\r\n" as Arduino's println does.
  std::string PrintAnswer() const;

  bool operator==(const FlashedCalibration&) const = default;
};

// Arduino's Print::print(float, digits): rounds by adding half a unit of the last digit,
// then prints the whole part and the digits one by one ("nan", "inf", "ovf" as the core).
std::string ArduinoFloatText(float value, int digits = 2);

// Arduino's Stream::parseFloat, fed one byte at a time: leading bytes other than '-', '.'
// or a digit are skipped, then digits, one '.' and the leading '-' are taken; the first byte
// after that ends the number and is left for the next reader. No exponent, and the digits
// accumulate in a 32-bit long that wraps past ten digits, as on the board.
class ArduinoFloatReader {
 public:
  // Answers false when the byte ends the number; the byte is then not consumed.
  bool Take(char byte);
  // The value read so far: 0 when no digit came (the firmware's answer on a timeout).
  float Value() const;
  bool Started() const { return started_; }

 private:
  bool started_ = false;
  bool negative_ = false;
  bool fraction_ = false;
  std::uint32_t digits_ = 0;  // a long's bits; wraps as the board's arithmetic does
  float scale_ = 1.0f;
};

}  // namespace ahrs::sim
