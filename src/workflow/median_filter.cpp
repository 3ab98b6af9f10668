#include "workflow/median_filter.h"

namespace ahrs {
namespace {

long double SquaredLength(const MagSample& s) {
  const long double x = s.x, y = s.y, z = s.z;
  return x * x + y * y + z * z;
}

}  // namespace

void ApplyMedianFilter(const SampleStore::SampleSet& raw, SampleStore::SampleSet& filtered,
                       int count) {
  if (count < 3) return;
  for (int i = 0; i <= count - 3; ++i) {
    const long double q0 = SquaredLength(raw[i]);
    const long double q1 = SquaredLength(raw[i + 1]);
    const long double q2 = SquaredLength(raw[i + 2]);
    if (q0 < q1 && q2 < q1) {
      // Middle is the strict longest: take the longer neighbour (the first on a tie).
      filtered[i + 1] = q0 >= q2 ? raw[i] : raw[i + 2];
    } else if (q0 > q1 && q2 > q1) {
      // Middle is the strict shortest: take the shorter neighbour (the first on a tie).
      filtered[i + 1] = q0 <= q2 ? raw[i] : raw[i + 2];
    }
  }
}

}  // namespace ahrs
