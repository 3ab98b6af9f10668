#pragma once
// Rotations for building test matrices and ellipsoids with known axes.

#include <cmath>

#include "maths/extended.h"

namespace ahrs::testing {

// Rz(az) * Ry(ay) * Rx(ax): a rotation by ax about x, then ay about y, then az about z.
inline ExtMatrix3 Rotation(long double ax, long double ay, long double az) {
  const ExtMatrix3 rx = {
      {{1, 0, 0}, {0, std::cos(ax), -std::sin(ax)}, {0, std::sin(ax), std::cos(ax)}}};
  const ExtMatrix3 ry = {
      {{std::cos(ay), 0, std::sin(ay)}, {0, 1, 0}, {-std::sin(ay), 0, std::cos(ay)}}};
  const ExtMatrix3 rz = {
      {{std::cos(az), -std::sin(az), 0}, {std::sin(az), std::cos(az), 0}, {0, 0, 1}}};
  ExtMatrix3 ryx, q;
  MultiplyMatrix3(ry, rx, ryx);
  MultiplyMatrix3(rz, ryx, q);
  return q;
}

}  // namespace ahrs::testing
