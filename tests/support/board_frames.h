#pragma once
// What a board sends, as bytes: binary frames of little-endian binary32 floats (12 bytes of
// yaw, pitch, roll; 36 bytes of accelerometer, magnetometer, gyroscope) and its banner.

#include <string>

namespace ahrs::testing {

// Appends value as the board writes it: four bytes, least significant first.
void AppendFloat(std::string& out, float value);
std::string AngleFrame(float yaw, float pitch, float roll);
// Fixed accelerometer and gyroscope triples around the magnetometer; the link skips them.
std::string RawFrame(float magX, float magY, float magZ);
// The identification text the board sends after its port is opened (at least 50 bytes).
std::string Banner();

}  // namespace ahrs::testing
