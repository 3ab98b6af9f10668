#pragma once
// The refined ellipsoid calibration: a geometric least-squares fit in 80-bit extended
// precision that reaches the noise floor where the plain algebraic fit is biased.
//
// Method. The samples are centred on their mean and scaled by their RMS distance from it,
// so the start is invariant to translation and scale. An algebraic fit of the general
// quadric (D q = 1) on the normalised samples gives a starting centre c and shape S; the
// start is L = S^(1/2). Levenberg-Marquardt then minimises the geometric cost
//   sum_i (|L (u_i - c)| - 1)^2
// over c and the symmetric L (nine unknowns). Unlike the algebraic residual, this one is
// the distance from the unit sphere after correction, so noise does not pull the centre
// towards the samples when the hard-iron offset is large against the field.
// Reference: W. Gander, G. H. Golub, R. Strebel, "Least-squares fitting of circles and
// ellipses", BIT 34 (1994); K. Madsen, H. B. Nielsen, O. Tingleff, "Methods for
// non-linear least squares problems" (2004) for the damping strategy.
//
// Output convention as the extended calibration: corrected = W (v - center) with W
// symmetric, scaled so corrected samples lie on the sphere whose radius is the shortest
// semi-axis, in raw units (the largest eigenvalue of W is 1).

#include <string>

#include "maths/calibration.h"

namespace ahrs {

class TwoWaySplit;

struct RefinedFit {
  // Empty when the refined calibration may be used; otherwise one line saying why not.
  std::string status;
  ExtendedCalibration calibration;  // zero unless status is empty
  int iterations = 0;               // accepted Levenberg-Marquardt steps
  long double spread = 0.0L;        // std/mean of the corrected field magnitude
};

// Refuse reasons, one line each.
inline constexpr const char* kRefinedNoExtended = "no extended calibration to refine";
inline constexpr const char* kRefinedNotAnEllipsoid = "the samples do not determine an ellipsoid";
inline constexpr const char* kRefinedNotConverged = "the refinement did not converge";
inline constexpr const char* kRefinedOutOfReach =
    "the refined centre runs away from the samples (too few directions captured)";
inline constexpr const char* kRefinedNoBetter = "the refined fit is no better than Extended";

// std/mean of |W (v - c)| over samples[0..count-1], with the calibration's float values.
// 0 for fewer than two samples; NaN when the mean is zero.
long double CorrectedSpread(const MagSample* samples, int count, const ExtendedCalibration& c);

// Refines the fit of samples[0..count-1] (at most kMaxSamples are used). `extended` is the
// extended calibration of the same samples, the yardstick the result must not fall behind.
// Never returns a calibration with a non-finite value. A large capture's passes run on two
// threads (two_way_split.h: `threads`, or a helper of its own when null) with room for the
// rows the helper produces, allocated once per call; each sum still runs from sample 0
// upward, so the result does not depend on it.
RefinedFit FitRefinedCalibration(const MagSample* samples, int count,
                                 const ExtendedCalibration& extended,
                                 TwoWaySplit* threads = nullptr);

}  // namespace ahrs
