#pragma once
// Magnetometer models with fewer unknowns than the full ellipsoid, and the uncertainty of a
// model's parameters, for captures that do not determine all nine.
//
// Each model maps a raw sample v onto the unit sphere, r(v) = |M (v - c)| - 1:
//   sphere        M = k I          4 unknowns: the centre and one gain;
//   axis-aligned  M = diag(k)      6 unknowns: the centre and a gain per axis;
//   ellipsoid     M symmetric      9 unknowns: the centre and six entries of M.
// The sphere and the axis-aligned ellipsoid are fitted by Levenberg-Marquardt on that
// geometric residual, started from the algebraic sphere |v|^2 = 2 c.v + b (linear least
// squares). Every result is written as an extended calibration (corrected = W (v - c),
// largest eigenvalue of W 1, so the corrected field has the length of the shortest
// semi-axis in raw units): the sphere's W is the identity.
//
// Uncertainty: at the fitted parameters, cov = s^2 (J'J)^-1 with J the Jacobian of the
// residuals and s^2 = sum r^2 / (n - p). The centre's standard error is reported in parts
// of the fitted field radius, so it reads the same for any sensor gain. Gaussian noise
// makes this a lower bound; correlated neighbouring samples make it optimistic, which is
// why the choice between models also predicts held-out samples (model_choice.h).

#include <string>

#include "maths/calibration.h"

namespace ahrs {

enum class FieldModel { kSphere, kAxisAligned, kEllipsoid };
const char* FieldModelName(FieldModel model);  // "sphere", "axis-aligned", "ellipsoid"

struct RestrictedFit {
  bool ok = false;                  // false: the samples do not determine the model
  ExtendedCalibration calibration;  // zero unless ok
  long double radius = 0.0L;        // the fitted field's length in raw units (mean semi-axis)
  long double rms = 0.0L;           // RMS of the residuals, in parts of the field
};

// Fits `model` (kSphere or kAxisAligned) to samples[0..count-1].
RestrictedFit FitRestrictedModel(FieldModel model, const MagSample* samples, int count);

// The centre's standard error of `model` at the calibration `c` over samples[0..count-1],
// in parts of the field radius (the RMS over the three axes). Infinity when the samples do
// not determine the model's parameters.
long double CentreUncertainty(FieldModel model, const MagSample* samples, int count,
                              const ExtendedCalibration& c);

}  // namespace ahrs
