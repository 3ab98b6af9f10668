#pragma once
// The firmware's correction step compiled with generated lines: raw holds the nine readings
// (accelerometer, magnetometer, gyroscope) and receives the corrected ones.

namespace firmware_1_4_ellipsoid {
void Correct(float* reading);
}
namespace firmware_1_4_standard {
void Correct(float* reading);
}
namespace firmware_1_5_ellipsoid {
void Correct(float* reading);
}
namespace firmware_1_5_standard {
void Correct(float* reading);
}
