#pragma once
// Rmax/Rmin: how far a sample set is from a sphere about the origin, as the length of its
// longest sample over that of its shortest. 1 is a perfect sphere.

#include "maths/calibration.h"

namespace ahrs {

struct RadiusRange {
  float ratio = 1.0f;
  int shortest = -1;  // index of the shortest sample measured, -1 when none was
  int longest = -1;   // index of the longest, -1 when none was longer than zero
};

// Over samples[1..count-2]: the first and the last sample are left out, as a capture's
// ends are often taken while the board is still being picked up or put down. The earliest
// sample wins a tie. The ratio is 1 for an empty set and for a shortest length of zero,
// and 0 when there is no inner sample (one or two samples).
RadiusRange MeasureRadiusRatio(const MagSample* samples, int count);

}  // namespace ahrs
