#include "maths/refined_fit.h"

#include <algorithm>
#include <cmath>

#include "maths/extended.h"
#include "maths/linear_solver.h"
#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

// The nine unknowns of the geometric fit: the centre, then the symmetric L by its
// diagonal (00, 11, 22) and its upper triangle (01, 02, 12).
constexpr int kUnknowns = 9;
using Parameters = ExtVector9;

// A start from the algebraic fit is within a few steps of the minimum; far more steps
// than that mean the cost surface is flat (a partial capture) and the result is not
// trusted anyway.
constexpr int kMaxIterations = 100;
// Damping: start mild, as the algebraic start is already close; give up once a step of
// this damping still cannot lower the cost, since then the cost is flat to working
// precision at the current point.
constexpr long double kInitialDamping = 1e-3L;
constexpr long double kMinDamping = 1e-12L;
constexpr long double kMaxDamping = 1e12L;
// Converged when an accepted step lowers the cost by less than this share of it, or moves
// no unknown by more than this (normalised units, where the field's radius is about 1).
// Both far below float precision, the precision the result is stored in.
constexpr long double kRelativeCostTolerance = 1e-14L;
constexpr long double kStepTolerance = 1e-12L;
// The fitted centre must stay within this many times the samples' largest distance from
// their mean, and so must the longest semi-axis: a cap of directions lets a free
// geometric fit slide the centre out along the cap's axis while the radius grows with it.
constexpr long double kReach = 1.0L;
constexpr long double kSemiAxisReach = 2.0L;

struct Normalisation {
  ExtVector3 mean{};
  long double scale = 0.0L;  // RMS distance from the mean
  long double inverseScale = 0.0L;
  long double maxDistance = 0.0L;  // largest distance from the mean, normalised
};

Normalisation Normalise(const MagSample* samples, int n) {
  Normalisation norm;
  long double sum[3] = {0.0L, 0.0L, 0.0L};
  for (int i = 0; i < n; ++i) {
    sum[0] += samples[i].x;
    sum[1] += samples[i].y;
    sum[2] += samples[i].z;
  }
  for (int k = 0; k < 3; ++k) norm.mean[k] = sum[k] / n;
  long double sumSq = 0.0L;
  long double maxSq = 0.0L;
  for (int i = 0; i < n; ++i) {
    const long double dx = samples[i].x - norm.mean[0];
    const long double dy = samples[i].y - norm.mean[1];
    const long double dz = samples[i].z - norm.mean[2];
    const long double sq = dx * dx + dy * dy + dz * dz;
    sumSq += sq;
    maxSq = std::max(maxSq, sq);
  }
  norm.scale = std::sqrt(sumSq / n);
  norm.inverseScale = 1.0L / norm.scale;
  norm.maxDistance = norm.scale > 0.0L ? std::sqrt(maxSq) / norm.scale : 0.0L;
  return norm;
}

ExtVector3 NormalisedSample(const MagSample& s, const Normalisation& norm) {
  return {(s.x - norm.mean[0]) * norm.inverseScale, (s.y - norm.mean[1]) * norm.inverseScale,
          (s.z - norm.mean[2]) * norm.inverseScale};
}

ExtMatrix3 SymmetricFromParameters(const Parameters& p) {
  return {{{p[3], p[6], p[7]}, {p[6], p[4], p[8]}, {p[7], p[8], p[5]}}};
}

// Square root of a positive-definite symmetric matrix from its eigensystem, or false when
// an eigenvalue is not positive (not an ellipsoid).
bool SymmetricSquareRoot(const ExtMatrix3& m, ExtMatrix3& root) {
  ExtVector3 values;
  ExtMatrix3 vectors;  // row k: eigenvector k
  SymmetricEigen3(m, values, vectors);
  if (!(values[2] > 0.0L)) return false;  // descending order; NaN fails too
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      long double sum = 0.0L;
      for (int e = 0; e < 3; ++e) sum += vectors[e][j] * std::sqrt(values[e]) * vectors[e][k];
      root[j][k] = sum;
    }
  }
  return true;
}

// Algebraic start on the normalised samples: the quadric u'Au + 2b'u = 1, its centre
// c = -A^-1 b and shape S = A / (1 + c'Ac), then L = S^(1/2).
bool AlgebraicStart(const MagSample* samples, int n, const Normalisation& norm, Parameters& start) {
  // A start needs no more than double sums; normalised terms are all of order 1.
  double sums[kUnknowns][kUnknowns + 1] = {};  // column kUnknowns: the right-hand side
  for (int i = 0; i < n; ++i) {
    const ExtVector3 v = NormalisedSample(samples[i], norm);
    const double u[3] = {static_cast<double>(v[0]), static_cast<double>(v[1]),
                         static_cast<double>(v[2])};
    const double t[kUnknowns + 1] = {
        u[0] * u[0],       u[1] * u[1], u[2] * u[2], 2.0 * u[0] * u[1], 2.0 * u[0] * u[2],
        2.0 * u[1] * u[2], 2.0 * u[0],  2.0 * u[1],  2.0 * u[2],        1.0};
    for (int j = 0; j < kUnknowns; ++j) {
      for (int k = j; k <= kUnknowns; ++k) sums[j][k] += t[j] * t[k];
    }
  }
  ExtMatrix9 normal;
  ExtVector9 rhs;
  for (int j = 0; j < kUnknowns; ++j) {
    rhs[j] = sums[j][kUnknowns];
    for (int k = j; k < kUnknowns; ++k) normal[j][k] = normal[k][j] = sums[j][k];
  }
  ExtVector9 q{};
  SolveLinearSystem(kUnknowns, normal, rhs, q);

  const ExtMatrix3 a = {{{q[0], q[3], q[4]}, {q[3], q[1], q[5]}, {q[4], q[5], q[2]}}};
  ExtMatrix3 inverse = a;
  if (!(std::fabs(Determinant3(a)) > kitTolerance)) return false;
  InvertMatrix3(inverse);
  ExtVector3 centre;
  for (int j = 0; j < 3; ++j) {
    centre[j] = -(inverse[j][0] * q[6] + inverse[j][1] * q[7] + inverse[j][2] * q[8]);
  }
  long double constant = 1.0L;  // 1 + c'Ac
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) constant += centre[j] * a[j][k] * centre[k];
  }
  ExtMatrix3 shape = a;
  ScaleMatrix3(shape, 1.0L / constant);
  ExtMatrix3 root;
  if (!SymmetricSquareRoot(shape, root)) return false;
  start = {centre[0],  centre[1],  centre[2],  root[0][0], root[1][1],
           root[2][2], root[0][1], root[0][2], root[1][2]};
  for (long double v : start) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// One sample's residual r = |L (u - c)| - 1, with d = u - c and g = L d / |L d| for the
// derivatives. The residual is formed in extended precision; d and g only steer the step,
// so double is ample for them.
struct Residual {
  long double r = 0.0L;
  double d[3] = {0.0, 0.0, 0.0};
  double g[3] = {0.0, 0.0, 0.0};
  bool hasDirection = false;  // false for a sample exactly at the centre
};

Residual ResidualAt(const MagSample& s, const Normalisation& norm, const Parameters& p,
                    const ExtMatrix3& l) {
  const long double d[3] = {(s.x - norm.mean[0]) * norm.inverseScale - p[0],
                            (s.y - norm.mean[1]) * norm.inverseScale - p[1],
                            (s.z - norm.mean[2]) * norm.inverseScale - p[2]};
  long double w[3];
  for (int j = 0; j < 3; ++j) w[j] = l[j][0] * d[0] + l[j][1] * d[1] + l[j][2] * d[2];
  const long double length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  Residual out;
  out.r = length - 1.0L;
  if (length == 0.0L) return out;
  out.hasDirection = true;
  const double inverse = 1.0 / static_cast<double>(length);
  for (int j = 0; j < 3; ++j) {
    out.d[j] = static_cast<double>(d[j]);
    out.g[j] = static_cast<double>(w[j]) * inverse;
  }
  return out;
}

// The Gauss-Newton system at p: jtj = J'J, jtr = J'r, and the cost. With g = L d / |L d|:
//   dr/dc = -L g,  dr/dL_jj = g_j d_j,  dr/dL_jk = g_j d_k + g_k d_j  (j < k).
// The residuals and the cost are extended; the derivatives only steer the step, so they,
// J'J and the partial sums of J'r over blocks of samples are double, which keeps the inner
// loop in registers instead of 80-bit loads and stores. The blocks are added up extended.
long double Linearise(const MagSample* samples, int n, const Normalisation& norm,
                      const Parameters& p, ExtMatrix9& jtj, ExtVector9& jtr) {
  constexpr int kBlock = 256;
  const ExtMatrix3 l = SymmetricFromParameters(p);
  double lDouble[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) lDouble[j][k] = static_cast<double>(l[j][k]);
  }
  double curvature[kUnknowns][kUnknowns] = {};
  long double gradient[kUnknowns] = {};
  long double cost = 0.0L;
  for (int blockStart = 0; blockStart < n; blockStart += kBlock) {
    const int blockEnd = std::min(n, blockStart + kBlock);
    double blockGradient[kUnknowns] = {};
    for (int i = blockStart; i < blockEnd; ++i) {
      const Residual res = ResidualAt(samples[i], norm, p, l);
      cost += res.r * res.r;
      if (!res.hasDirection) continue;  // no direction to move such a sample along
      const double* d = res.d;
      const double* g = res.g;
      const double r = static_cast<double>(res.r);
      const double row[kUnknowns] = {
          -(lDouble[0][0] * g[0] + lDouble[1][0] * g[1] + lDouble[2][0] * g[2]),
          -(lDouble[0][1] * g[0] + lDouble[1][1] * g[1] + lDouble[2][1] * g[2]),
          -(lDouble[0][2] * g[0] + lDouble[1][2] * g[1] + lDouble[2][2] * g[2]),
          g[0] * d[0],
          g[1] * d[1],
          g[2] * d[2],
          g[0] * d[1] + g[1] * d[0],
          g[0] * d[2] + g[2] * d[0],
          g[1] * d[2] + g[2] * d[1]};
      for (int j = 0; j < kUnknowns; ++j) {
        blockGradient[j] += row[j] * r;
        for (int k = j; k < kUnknowns; ++k) curvature[j][k] += row[j] * row[k];
      }
    }
    for (int j = 0; j < kUnknowns; ++j) gradient[j] += blockGradient[j];
  }
  for (int j = 0; j < kUnknowns; ++j) {
    jtr[j] = gradient[j];
    for (int k = j; k < kUnknowns; ++k) jtj[j][k] = jtj[k][j] = curvature[j][k];
  }
  return cost;
}

// The centre and the longest semi-axis stay within reach of the samples (see kReach).
bool WithinReach(const Parameters& p, const Normalisation& norm) {
  const long double centreOffset = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(SymmetricFromParameters(p), values, axes);
  // Semi-axes are 1 / eigenvalue of L; the longest belongs to the smallest eigenvalue.
  return centreOffset <= kReach * norm.maxDistance &&
         values[2] * kSemiAxisReach * norm.maxDistance >= 1.0L;
}

enum class Outcome { kConverged, kNotConverged, kOutOfReach };

// Levenberg-Marquardt from p; p ends at the last accepted point and iterations counts the
// accepted steps. A centre that leaves reach ends the search at once: on a cap of
// directions the cost falls ever more slowly as the centre slides away, so waiting for
// convergence there would only burn time.
Outcome Refine(const MagSample* samples, int n, const Normalisation& norm, Parameters& p,
               int& iterations) {
  long double damping = kInitialDamping;
  ExtMatrix9 jtj;
  ExtVector9 jtr;
  long double cost = Linearise(samples, n, norm, p, jtj, jtr);
  ExtMatrix9 trialJtj;
  ExtVector9 trialJtr;
  for (iterations = 0; iterations < kMaxIterations;) {
    // Solve (J'J + damping diag(J'J)) step = -J'r. The trial point is linearised at once:
    // steps are nearly always accepted, so its system is the next one.
    ExtMatrix9 damped = jtj;
    ExtVector9 minusJtr;
    for (int j = 0; j < kUnknowns; ++j) {
      damped[j][j] += damping * jtj[j][j];
      minusJtr[j] = -jtr[j];
    }
    ExtVector9 step{};
    SolveLinearSystem(kUnknowns, damped, minusJtr, step);
    Parameters trial;
    long double largestStep = 0.0L;
    for (int j = 0; j < kUnknowns; ++j) {
      trial[j] = p[j] + step[j];
      largestStep = std::max(largestStep, std::fabs(step[j]));
    }
    const long double trialCost = Linearise(samples, n, norm, trial, trialJtj, trialJtr);
    if (!(trialCost <= cost)) {  // NaN compares false: such a step is rejected
      damping *= 10.0L;
      // No damped step lowers the cost: p is a minimum to working precision.
      if (damping > kMaxDamping) return Outcome::kConverged;
      continue;
    }
    const bool settled =
        cost - trialCost <= kRelativeCostTolerance * cost || largestStep <= kStepTolerance;
    p = trial;
    cost = trialCost;
    jtj = trialJtj;
    jtr = trialJtr;
    ++iterations;
    if (!WithinReach(p, norm)) return Outcome::kOutOfReach;
    if (settled) return Outcome::kConverged;
    damping = std::max(damping / 10.0L, kMinDamping);
  }
  return Outcome::kNotConverged;
}

}  // namespace

long double CorrectedSpread(const MagSample* samples, int count, const ExtendedCalibration& c) {
  if (count < 2) return 0.0L;
  // A measure for comparing fits, not part of one: double is ample and keeps it cheap.
  double sum = 0.0;
  double sumSq = 0.0;
  for (int i = 0; i < count; ++i) {
    const double d[3] = {static_cast<double>(samples[i].x) - c.center[0],
                         static_cast<double>(samples[i].y) - c.center[1],
                         static_cast<double>(samples[i].z) - c.center[2]};
    double sq = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double w =
          c.transform[j][0] * d[0] + c.transform[j][1] * d[1] + c.transform[j][2] * d[2];
      sq += w * w;
    }
    sum += std::sqrt(sq);
    sumSq += sq;
  }
  const double mean = sum / count;
  const double variance = std::max(0.0, sumSq / count - mean * mean);
  return std::sqrt(variance) / mean;
}

RefinedFit FitRefinedCalibration(const MagSample* samples, int count,
                                 const ExtendedCalibration& extended) {
  RefinedFit fit;
  const int n = std::min(count, kMaxSamples);
  if (n < kUnknowns) {
    fit.status = kTooFewSamplesMessage;
    return fit;
  }
  const Normalisation norm = Normalise(samples, n);
  Parameters p{};
  if (!(norm.scale > 0.0L) || !AlgebraicStart(samples, n, norm, p)) {
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  switch (Refine(samples, n, norm, p, fit.iterations)) {
    case Outcome::kConverged:
      break;
    case Outcome::kNotConverged:
      fit.status = kRefinedNotConverged;
      return fit;
    case Outcome::kOutOfReach:
      fit.status = kRefinedOutOfReach;
      return fit;
  }

  ExtVector3 values;
  ExtMatrix3 axes;
  const ExtMatrix3 l = SymmetricFromParameters(p);
  SymmetricEigen3(l, values, axes);
  if (!(values[2] > 0.0L)) {  // L must stay positive definite; NaN fails too
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  if (!WithinReach(p, norm)) {
    fit.status = kRefinedOutOfReach;
    return fit;
  }

  // Back to raw units: |(L / scale)(v - centre)| = 1 with centre = mean + scale c. Scaled
  // to the shortest semi-axis, scale / sigma_max, the transform is L / sigma_max.
  ExtendedCalibration result;
  bool finite = true;
  for (int j = 0; j < 3; ++j) {
    result.center[j] = static_cast<float>(norm.mean[j] + norm.scale * p[j]);
    finite = finite && std::isfinite(result.center[j]);
    for (int k = 0; k < 3; ++k) {
      result.transform[j][k] = static_cast<float>(l[j][k] / values[0]);
      finite = finite && std::isfinite(result.transform[j][k]);
    }
  }
  if (!finite) {
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  fit.spread = CorrectedSpread(samples, n, result);
  if (!(fit.spread <= CorrectedSpread(samples, n, extended))) {
    fit.status = kRefinedNoBetter;
    return fit;
  }
  fit.calibration = result;
  return fit;
}

}  // namespace ahrs
