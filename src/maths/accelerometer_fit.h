#pragma once
// Fits of the accelerometer to still readings: each still reading is gravity, so after
// calibration all of them have the same length GRAVITY.
//
// Axis-aligned fit (what the firmware can apply): per axis an offset o and a radius r,
// a_cal = (m - o) * GRAVITY / r, found geometrically by Levenberg-Marquardt on
//   sum_i w_i (|(m_i - o) / r| - 1)^2
// in long double (weights: the still intervals' durations). The firmware's MIN = o - r and
// MAX = o + r then give back OFFSET = o and SCALE = GRAVITY / r exactly.
//
// Full fit (what the firmware cannot apply): a_cal = L (m - o) with L symmetric, nine
// unknowns, fitted the same way from the axis-aligned result. Its axes tell how far the
// sensor's axes are from orthogonal.

#include <array>
#include <string>

namespace ahrs {

struct WeightedPoint {
  std::array<long double, 3> m{};  // mean reading, raw counts
  long double weight = 1.0L;       // e.g. seconds of stillness
};

struct AxisAlignedFit {
  bool converged = false;
  std::array<long double, 3> offset{};
  std::array<long double, 3> radius{};
  int iterations = 0;
};

struct FullFit {
  bool converged = false;
  std::array<long double, 3> offset{};
  std::array<std::array<long double, 3>, 3> shape{};  // symmetric L, in 1/counts
  // The largest departure from 90 degrees between two of the sensor's axes, in degrees,
  // and its standard uncertainty from the fit's covariance (the residuals' variance times
  // (J^T J)^-1, propagated to the angle). Readings held only along the axes leave the
  // angles free: the uncertainty is then infinite.
  long double crossAxisDegrees = 0.0L;
  long double crossAxisUncertainty = 0.0L;
};

// Fits points[0..count-1]. Needs at least six points; fewer (or a degenerate set) gives
// converged = false.
AxisAlignedFit FitAxisAlignedEllipsoid(const WeightedPoint* points, int count);

// Fits the nine-term model starting from `start`. Needs at least nine points; the angles'
// uncertainty needs more than nine.
// `noise` is what the points' own noise makes of a residual (a fraction of the points'
// length): the residuals' variance is taken as at least its square, since a handful of
// surplus points can agree by chance far better than their noise lets them.
FullFit FitFullEllipsoid(const WeightedPoint* points, int count, const AxisAlignedFit& start,
                         long double noise = 0.0L);

}  // namespace ahrs
