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
// The same with the report's lines pasted into the user-setup section as it says.
namespace firmware_1_4_pasted_ellipsoid {
void Correct(float* reading);
}
namespace firmware_1_4_pasted_standard {
void Correct(float* reading);
}
namespace firmware_1_5_pasted_ellipsoid {
void Correct(float* reading);
}
namespace firmware_1_5_pasted_standard {
void Correct(float* reading);
}
