#include "maths/ellipsoid_fit.h"

#include <cmath>
#include <limits>

#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

// Per-axis minimum and maximum of the samples as stored, offsets and scales mapping each
// axis's range onto -100..+100.
StandardCalibration FitStandard(const MagSample* samples, int count) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  StandardCalibration s;
  s.minX = s.minY = s.minZ = kInf;
  s.maxX = s.maxY = s.maxZ = -kInf;
  for (int i = 0; i < count; ++i) {
    const MagSample& v = samples[i];
    if (v.x < s.minX) s.minX = v.x;
    if (v.x > s.maxX) s.maxX = v.x;
    if (v.y < s.minY) s.minY = v.y;
    if (v.y > s.maxY) s.maxY = v.y;
    if (v.z < s.minZ) s.minZ = v.z;
    if (v.z > s.maxZ) s.maxZ = v.z;
  }
  auto offset = [](float min, float max) {
    return static_cast<float>((static_cast<long double>(min) + max) / 2.0L);
  };
  auto scale = [](float max, float storedOffset) {
    return static_cast<float>(100.0L / (static_cast<long double>(max) - storedOffset));
  };
  s.offsetX = offset(s.minX, s.maxX);
  s.offsetY = offset(s.minY, s.maxY);
  s.offsetZ = offset(s.minZ, s.maxZ);
  s.scaleX = scale(s.maxX, s.offsetX);
  s.scaleY = scale(s.maxY, s.offsetY);
  s.scaleZ = scale(s.maxZ, s.offsetZ);
  return s;
}

}  // namespace

CalibrationFitter::CalibrationFitter()
    : x_(kMaxSamples),
      y_(kMaxSamples),
      z_(kMaxSamples),
      designRows_(static_cast<size_t>(kMaxSamples) * kTerms),
      designColumns_(static_cast<size_t>(kMaxSamples) * kTerms) {}

std::string CalibrationFitter::FitCalibration(const MagSample* samples, int count,
                                              StandardCalibration& standard,
                                              ExtendedCalibration& extended) {
  if (count < kTerms) return kTooFewSamplesMessage;
  const int n = count < kMaxSamples ? count : kMaxSamples;

  const StandardCalibration newStandard = FitStandard(samples, n);

  for (int i = 0; i < n; ++i) {
    x_[i] = samples[i].x;
    y_[i] = samples[i].y;
    z_[i] = samples[i].z;
  }

  // Design matrix: row i holds the nine terms of the quadric at sample i.
  for (int i = 0; i < n; ++i) {
    const long double x = x_[i], y = y_[i], z = z_[i];
    long double* row = &designRows_[static_cast<size_t>(i) * kTerms];
    row[0] = x * x;
    row[1] = y * y;
    row[2] = z * z;
    row[3] = x * y * 2.0L;
    row[4] = x * z * 2.0L;
    row[5] = y * z * 2.0L;
    row[6] = x * 2.0L;
    row[7] = y * 2.0L;
    row[8] = z * 2.0L;
  }
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < kTerms; ++k) {
      designColumns_[static_cast<size_t>(k) * kMaxSamples + i] =
          designRows_[static_cast<size_t>(i) * kTerms + k];
    }
  }

  // Normal equations of D q = (1, ..., 1), every sum taken from sample 0 upward. The
  // product D[i][k] * D[i][j] is the same either way round, so the upper half is
  // computed and mirrored.
  for (int j = 0; j < kTerms; ++j) {
    const long double* columnJ = &designColumns_[static_cast<size_t>(j) * kMaxSamples];
    for (int k = j; k < kTerms; ++k) {
      const long double* columnK = &designColumns_[static_cast<size_t>(k) * kMaxSamples];
      long double sum = 0.0L;
      for (int i = 0; i < n; ++i) sum += columnK[i] * columnJ[i];
      normal_[j][k] = sum;
      normal_[k][j] = sum;
    }
  }
  for (int k = 0; k < kTerms; ++k) {
    const long double* columnK = &designColumns_[static_cast<size_t>(k) * kMaxSamples];
    long double sum = 0.0L;
    for (int i = 0; i < n; ++i) sum += columnK[i];
    rhs_[k] = sum;
  }

  SolveLinearSystem(kTerms, normal_, rhs_, coefficients_);
  const ExtVector9& q = coefficients_;

  // Algebraic matrix of the quadric: (x, y, z, 1) A (x, y, z, 1)^T = 0.
  const ExtMatrix4 a = {{{q[0], q[3], q[4], q[6]},
                         {q[3], q[1], q[5], q[7]},
                         {q[4], q[5], q[2], q[8]},
                         {q[6], q[7], q[8], -1.0L}}};

  // Centre: -A3 o = (q6, q7, q8), A3 the upper-left 3x3 block.
  ExtMatrix9 centreSystem{};
  ExtVector9 centreRhs{};
  ExtVector9 centre{};
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) centreSystem[j][k] = -a[j][k];
    centreRhs[j] = q[6 + j];
  }
  SolveLinearSystem(3, centreSystem, centreRhs, centre);

  // Translate the quadric to its centre: R = (T A) T^T.
  ExtMatrix4 t = kIdentity4;
  t[3][0] = centre[0];
  t[3][1] = centre[1];
  t[3][2] = centre[2];
  ExtMatrix4 tTransposed = kIdentity4;
  tTransposed[0][3] = centre[0];
  tTransposed[1][3] = centre[1];
  tTransposed[2][3] = centre[2];
  ExtMatrix4 ta;
  ExtMatrix4 r;
  MultiplyMatrix4(t, a, ta);
  MultiplyMatrix4(ta, tTransposed, r);

  // Shape matrix: (p - o)^T S (p - o) = 1.
  ExtMatrix3 shape;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) shape[j][k] = -r[j][k] / r[3][3];
  }
  ExtVector3 eigenvalues;
  ExtMatrix3 axes;  // row k: direction of principal axis k
  SymmetricEigen3(shape, eigenvalues, axes);

  // An ellipsoid has a nonzero constant term after translation and three positive
  // eigenvalues; anything else (hyperboloid, cylinder, plane, NaN) is no calibration.
  const bool ellipsoid = r[3][3] != 0.0L && eigenvalues[0] > 0.0L && eigenvalues[1] > 0.0L &&
                         eigenvalues[2] > 0.0L;
  if (!ellipsoid) return kNotAnEllipsoidMessage;

  ExtVector3 radii;
  for (int k = 0; k < 3; ++k) radii[k] = std::sqrt(1.0L / eigenvalues[k]);

  // Scale every principal axis to the shortest semi-axis rho: diag(rho / r_k).
  ExtMatrix3 scaling = {{{radii[0], 0.0L, 0.0L}, {0.0L, radii[1], 0.0L}, {0.0L, 0.0L, radii[2]}}};
  InvertMatrix3(scaling);
  long double rho = radii[0];
  if (radii[1] < rho) rho = radii[1];
  if (radii[2] < rho) rho = radii[2];
  ScaleMatrix3(scaling, rho);

  // W = E^T diag E = sum_k (rho / r_k) e_k e_k^T, symmetric.
  ExtMatrix3 axesTransposed = axes;
  TransposeMatrix3(axesTransposed);
  ExtMatrix3 product;
  MultiplyMatrix3(axesTransposed, scaling, product);
  ExtMatrix3 transform;
  MultiplyMatrix3(product, axes, transform);

  ExtendedCalibration newExtended;
  bool finite = true;
  for (int j = 0; j < 3; ++j) {
    newExtended.center[j] = static_cast<float>(centre[j]);
    finite = finite && std::isfinite(newExtended.center[j]);
    for (int k = 0; k < 3; ++k) {
      newExtended.transform[j][k] = static_cast<float>(transform[j][k]);
      finite = finite && std::isfinite(newExtended.transform[j][k]);
    }
  }
  finite = finite && std::isfinite(newStandard.scaleX) && std::isfinite(newStandard.scaleY) &&
           std::isfinite(newStandard.scaleZ);
  if (!finite) return kNotAnEllipsoidMessage;

  standard = newStandard;
  extended = newExtended;
  return "";
}

}  // namespace ahrs
