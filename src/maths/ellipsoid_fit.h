#pragma once
// The two magnetometer calibrations fitted to a set of samples: per-axis min/max
// ("Standart") and a least-squares ellipsoid ("Extended"), in 80-bit extended precision.

#include <string>
#include <vector>

#include "maths/calibration.h"
#include "maths/extended.h"
#include "maths/linear_solver.h"

namespace ahrs {

// Holds the work storage of the fit, allocated once for kMaxSamples samples, so that a
// run allocates nothing. Not reentrant: one fitter per thread.
class CalibrationFitter {
 public:
  CalibrationFitter();

  // Fits both calibrations to samples[0..count-1]. Returns "" and writes both records on
  // success; otherwise returns the message for the operator and changes neither record.
  std::string FitCalibration(const MagSample* samples, int count,
                             StandardCalibration& standard, ExtendedCalibration& extended);

  // q0..q8 of the last solved quadric q0 x^2 + q1 y^2 + q2 z^2 + 2 q3 xy + 2 q4 xz +
  // 2 q5 yz + 2 q6 x + 2 q7 y + 2 q8 z = 1 (also kept when the fit was refused as not an
  // ellipsoid; unchanged when there were too few samples).
  const ExtVector9& quadricCoefficients() const { return coefficients_; }

 private:
  static constexpr int kTerms = 9;  // unknowns of the general quadric

  // Sample coordinates in extended precision.
  std::vector<long double> x_, y_, z_;
  // Design matrix: one row of kTerms per sample, and its transpose (one contiguous
  // column of kMaxSamples per term) for the normal-matrix sums.
  std::vector<long double> designRows_;
  std::vector<long double> designColumns_;
  ExtMatrix9 normal_{};
  ExtVector9 rhs_{};
  ExtVector9 coefficients_{};
};

}  // namespace ahrs
