#include "workflow/radius_ratio.h"

#include <cmath>

namespace ahrs {

RadiusRange MeasureRadiusRatio(const MagSample* samples, int count) {
  RadiusRange result;
  if (count < 1) return result;
  long double maxSq = 0.0L;
  long double minSq = 1e99L;
  for (int i = 1; i <= count - 2; ++i) {
    const long double x = samples[i].x, y = samples[i].y, z = samples[i].z;
    const long double sq = x * x + y * y + z * z;
    if (sq < minSq) {
      minSq = sq;
      result.shortest = i;
    }
    if (sq > maxSq) {
      maxSq = sq;
      result.longest = i;
    }
  }
  result.ratio = minSq == 0.0L ? 1.0f : static_cast<float>(std::sqrt(maxSq) / std::sqrt(minSq));
  return result;
}

}  // namespace ahrs
