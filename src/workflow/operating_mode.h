#pragma once
// The program's two modes. One type for the link, the control states and the scene, so a
// mode passes between them without conversion. Plain C++: every layer may include it.

namespace ahrs {

// The values are the items of the mode box.
enum class OperatingMode { Test = 0, Calibration = 1 };

}  // namespace ahrs
