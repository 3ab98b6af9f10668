#include "maths/restricted_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "maths/linear_solver.h"

namespace ahrs {
namespace {

// Parameters: the centre in 0..2, then the model's gains or matrix entries.
using Parameters = ExtVector9;

int ParameterCount(FieldModel model) {
  switch (model) {
    case FieldModel::kSphere:
      return 4;
    case FieldModel::kAxisAligned:
      return 6;
    case FieldModel::kEllipsoid:
      return 9;
  }
  return 9;
}

// M of the parameters: entries 3.. are k (sphere), k0..k2 (axis-aligned) or the upper
// triangle m00 m11 m22 m01 m02 m12 (ellipsoid).
ExtMatrix3 ModelMatrix(FieldModel model, const Parameters& p) {
  ExtMatrix3 m{};
  switch (model) {
    case FieldModel::kSphere:
      m[0][0] = m[1][1] = m[2][2] = p[3];
      break;
    case FieldModel::kAxisAligned:
      m[0][0] = p[3];
      m[1][1] = p[4];
      m[2][2] = p[5];
      break;
    case FieldModel::kEllipsoid:
      m[0][0] = p[3];
      m[1][1] = p[4];
      m[2][2] = p[5];
      m[0][1] = m[1][0] = p[6];
      m[0][2] = m[2][0] = p[7];
      m[1][2] = m[2][1] = p[8];
      break;
  }
  return m;
}

// The residual |M d| - 1 of one sample and its derivatives by the parameters (row[0..P-1]).
long double Residual(FieldModel model, const Parameters& p, const ExtMatrix3& m, const MagSample& s,
                     long double* row) {
  const ExtVector3 d = {s.x - p[0], s.y - p[1], s.z - p[2]};
  ExtVector3 e{};
  for (int i = 0; i < 3; ++i) e[i] = m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2];
  const long double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  if (!row) return length - 1.0L;
  const long double inv = length > 0.0L ? 1.0L / length : 0.0L;
  // d|Md|/dc = -M' e / |Md| (M symmetric).
  for (int j = 0; j < 3; ++j) {
    row[j] = -(m[0][j] * e[0] + m[1][j] * e[1] + m[2][j] * e[2]) * inv;
  }
  switch (model) {
    case FieldModel::kSphere:
      row[3] = (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) * inv;
      break;
    case FieldModel::kAxisAligned:
      for (int j = 0; j < 3; ++j) row[3 + j] = e[j] * d[j] * inv;
      break;
    case FieldModel::kEllipsoid:
      for (int j = 0; j < 3; ++j) row[3 + j] = e[j] * d[j] * inv;
      row[6] = (e[0] * d[1] + e[1] * d[0]) * inv;
      row[7] = (e[0] * d[2] + e[2] * d[0]) * inv;
      row[8] = (e[1] * d[2] + e[2] * d[1]) * inv;
      break;
  }
  return length - 1.0L;
}

// J'J and J'r over the samples; returns the sum of squared residuals.
long double NormalEquations(FieldModel model, const Parameters& p, const MagSample* samples,
                            int count, ExtMatrix9& jtj, ExtVector9& jtr) {
  const int n = ParameterCount(model);
  const ExtMatrix3 m = ModelMatrix(model, p);
  jtj = {};
  jtr = {};
  long double cost = 0.0L;
  long double row[9];
  for (int i = 0; i < count; ++i) {
    const long double r = Residual(model, p, m, samples[i], row);
    cost += r * r;
    for (int a = 0; a < n; ++a) {
      jtr[a] += row[a] * r;
      for (int b = a; b < n; ++b) jtj[a][b] += row[a] * row[b];
    }
  }
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < a; ++b) jtj[a][b] = jtj[b][a];
  }
  return cost;
}

long double Cost(FieldModel model, const Parameters& p, const MagSample* samples, int count) {
  const ExtMatrix3 m = ModelMatrix(model, p);
  long double cost = 0.0L;
  for (int i = 0; i < count; ++i) {
    const long double r = Residual(model, p, m, samples[i], nullptr);
    cost += r * r;
  }
  return cost;
}

bool AllFinite(const Parameters& p, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(p[i])) return false;
  }
  return true;
}

// The algebraic sphere: |v|^2 = 2 c.v + b by least squares; false when degenerate.
bool AlgebraicSphere(const MagSample* samples, int count, Parameters& p) {
  ExtMatrix9 a{};
  ExtVector9 rhs{};
  for (int i = 0; i < count; ++i) {
    const long double row[4] = {2.0L * samples[i].x, 2.0L * samples[i].y, 2.0L * samples[i].z,
                                1.0L};
    const long double target = row[0] * row[0] / 4 + row[1] * row[1] / 4 + row[2] * row[2] / 4;
    for (int j = 0; j < 4; ++j) {
      rhs[j] += row[j] * target;
      for (int k = 0; k < 4; ++k) a[j][k] += row[j] * row[k];
    }
  }
  ExtVector9 x{};
  SolveLinearSystem(4, a, rhs, x);
  const long double r2 = x[3] + x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  if (!AllFinite(x, 4) || !(r2 > 0.0L)) return false;
  p = {x[0], x[1], x[2], 1.0L / std::sqrt(r2), 0.0L, 0.0L, 0.0L, 0.0L, 0.0L};
  return true;
}

// Levenberg-Marquardt on the geometric residual from p (Madsen, Nielsen, Tingleff 2004).
bool Minimise(FieldModel model, const MagSample* samples, int count, Parameters& p) {
  const int n = ParameterCount(model);
  long double lambda = 1e-3L;
  ExtMatrix9 jtj{};
  ExtVector9 jtr{};
  long double cost = NormalEquations(model, p, samples, count, jtj, jtr);
  for (int iteration = 0; iteration < 200; ++iteration) {
    ExtMatrix9 damped = jtj;
    for (int a = 0; a < n; ++a) damped[a][a] += lambda * jtj[a][a];
    ExtVector9 minus{};
    for (int a = 0; a < n; ++a) minus[a] = -jtr[a];
    ExtVector9 step{};
    SolveLinearSystem(n, damped, minus, step);
    if (!AllFinite(step, n)) return false;
    Parameters trial = p;
    long double stepSize = 0.0L, size = 0.0L;
    for (int a = 0; a < n; ++a) {
      trial[a] += step[a];
      stepSize += step[a] * step[a];
      size += p[a] * p[a];
    }
    const long double trialCost = Cost(model, trial, samples, count);
    if (trialCost < cost) {
      p = trial;
      const long double gain = cost - trialCost;
      cost = NormalEquations(model, p, samples, count, jtj, jtr);
      lambda = std::max(lambda / 3.0L, 1e-12L);
      if (gain <= 1e-14L * cost || stepSize <= 1e-24L * size) break;
    } else {
      lambda *= 4.0L;
      if (lambda > 1e12L) break;
    }
  }
  return AllFinite(p, n);
}

// The largest eigenvalue of a diagonal or scaled identity M is its largest diagonal entry.
ExtendedCalibration DiagonalCalibration(const Parameters& p, const ExtMatrix3& m) {
  ExtendedCalibration c;
  const long double largest = std::max({m[0][0], m[1][1], m[2][2]});
  for (int i = 0; i < 3; ++i) {
    c.center[i] = static_cast<float>(p[i]);
    c.transform[i][i] = static_cast<float>(m[i][i] / largest);
  }
  return c;
}

}  // namespace

const char* FieldModelName(FieldModel model) {
  switch (model) {
    case FieldModel::kSphere:
      return "sphere";
    case FieldModel::kAxisAligned:
      return "axis-aligned";
    case FieldModel::kEllipsoid:
      return "ellipsoid";
  }
  return "?";
}

RestrictedFit FitRestrictedModel(FieldModel model, const MagSample* samples, int count) {
  RestrictedFit fit;
  const int n = ParameterCount(model);
  if (model == FieldModel::kEllipsoid || count <= n) return fit;
  Parameters p{};
  if (!AlgebraicSphere(samples, count, p) || !Minimise(FieldModel::kSphere, samples, count, p)) {
    return fit;
  }
  if (model == FieldModel::kAxisAligned) {
    p[4] = p[5] = p[3];
    if (!Minimise(model, samples, count, p)) return fit;
  }
  const ExtMatrix3 m = ModelMatrix(model, p);
  if (!(m[0][0] > 0.0L && m[1][1] > 0.0L && m[2][2] > 0.0L)) return fit;
  fit.ok = true;
  fit.calibration = DiagonalCalibration(p, m);
  fit.radius = 3.0L / (m[0][0] + m[1][1] + m[2][2]);
  fit.rms = std::sqrt(Cost(model, p, samples, count) / count);
  return fit;
}

long double CentreUncertainty(FieldModel model, const MagSample* samples, int count,
                              const ExtendedCalibration& c) {
  constexpr long double kUnknown = std::numeric_limits<long double>::infinity();
  const int n = ParameterCount(model);
  if (count <= n) return kUnknown;
  // The model's M is the calibration's transform over the corrected field's mean length.
  long double sumLength = 0.0L;
  for (int i = 0; i < count; ++i) {
    const long double d[3] = {samples[i].x - static_cast<long double>(c.center[0]),
                              samples[i].y - static_cast<long double>(c.center[1]),
                              samples[i].z - static_cast<long double>(c.center[2])};
    long double sq = 0.0L;
    for (int r = 0; r < 3; ++r) {
      const long double e =
          c.transform[r][0] * d[0] + c.transform[r][1] * d[1] + c.transform[r][2] * d[2];
      sq += e * e;
    }
    sumLength += std::sqrt(sq);
  }
  const long double mean = sumLength / count;
  if (!(mean > 0.0L)) return kUnknown;
  ExtMatrix3 m{};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      m[r][k] = (static_cast<long double>(c.transform[r][k]) + c.transform[k][r]) / (2 * mean);
    }
  }
  Parameters p = {c.center[0], c.center[1], c.center[2], 0, 0, 0, 0, 0, 0};
  if (model == FieldModel::kSphere) {
    p[3] = (m[0][0] + m[1][1] + m[2][2]) / 3;
  } else {
    p[3] = m[0][0];
    p[4] = m[1][1];
    p[5] = m[2][2];
    p[6] = m[0][1];
    p[7] = m[0][2];
    p[8] = m[1][2];
  }
  ExtMatrix9 jtj{};
  ExtVector9 jtr{};
  const long double cost = NormalEquations(model, p, samples, count, jtj, jtr);
  const long double variance = cost / (count - n);
  long double centreVariance = 0.0L;
  for (int j = 0; j < 3; ++j) {
    ExtVector9 unit{};
    unit[j] = 1.0L;
    ExtVector9 column{};
    SolveLinearSystem(n, jtj, unit, column);
    if (!std::isfinite(column[j]) || column[j] < 0.0L) return kUnknown;
    centreVariance += column[j];
  }
  // In raw units the centre's variance is variance * (J'J)^-1; in parts of the radius 1/k.
  const long double radius = 3.0L / (m[0][0] + m[1][1] + m[2][2]);
  return std::sqrt(variance * centreVariance / 3.0L) / radius;
}

}  // namespace ahrs
