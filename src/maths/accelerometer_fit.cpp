#include "maths/accelerometer_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "maths/extended.h"
#include "maths/linear_solver.h"

namespace ahrs {
namespace {

// Levenberg-Marquardt settings as in the refined magnetometer fit: a start close to the
// minimum converges in a handful of steps; the tolerances lie far below float precision,
// the precision the calibration is stored in.
constexpr int kMaxIterations = 200;
constexpr long double kInitialDamping = 1e-3L;
constexpr long double kMinDamping = 1e-12L;
constexpr long double kMaxDamping = 1e12L;
constexpr long double kRelativeCostTolerance = 1e-15L;
constexpr long double kStepTolerance = 1e-13L;

// Points divided by a common scale (their mean length), so every unknown is of order one
// and the damping means the same whatever the board's counts per g.
struct Scaled {
  std::vector<std::array<long double, 3>> u;
  std::vector<long double> w;  // square roots of the weights, normalised to mean 1
  int n = 0;
  long double scale = 0.0L;
};

bool ScalePoints(const WeightedPoint* points, int count, Scaled& s) {
  s.n = count;
  s.u.resize(static_cast<std::size_t>(count));
  s.w.resize(static_cast<std::size_t>(count));
  long double lengthSum = 0.0L;
  long double weightSum = 0.0L;
  for (int i = 0; i < s.n; ++i) {
    const auto& m = points[i].m;
    lengthSum += std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    weightSum += points[i].weight;
  }
  if (!(lengthSum > 0.0L) || !(weightSum > 0.0L)) return false;
  s.scale = lengthSum / s.n;
  for (int i = 0; i < s.n; ++i) {
    if (!(points[i].weight >= 0.0L)) return false;
    for (int k = 0; k < 3; ++k) s.u[i][k] = points[i].m[k] / s.scale;
    s.w[i] = std::sqrt(points[i].weight * s.n / weightSum);
  }
  return true;
}

// Minimises sum_i r_i^2 over `unknowns` parameters; `residual(i, p, row)` returns r_i and
// writes its derivatives. Returns true when the cost settled.
template <typename Residual>
bool LevenbergMarquardt(int n, int unknowns, ExtVector9& p, Residual residual, int& iterations) {
  auto linearise = [&](const ExtVector9& at, ExtMatrix9& jtj, ExtVector9& jtr) {
    jtj = {};
    jtr = {};
    long double cost = 0.0L;
    for (int i = 0; i < n; ++i) {
      long double row[9] = {};
      const long double r = residual(i, at, row);
      cost += r * r;
      for (int j = 0; j < unknowns; ++j) {
        jtr[j] += row[j] * r;
        for (int k = j; k < unknowns; ++k) jtj[j][k] += row[j] * row[k];
      }
    }
    for (int j = 0; j < unknowns; ++j) {
      for (int k = 0; k < j; ++k) jtj[j][k] = jtj[k][j];
    }
    return cost;
  };
  ExtMatrix9 jtj, trialJtj;
  ExtVector9 jtr, trialJtr;
  long double cost = linearise(p, jtj, jtr);
  if (!std::isfinite(cost)) return false;
  long double damping = kInitialDamping;
  for (iterations = 0; iterations < kMaxIterations;) {
    ExtMatrix9 damped = jtj;
    ExtVector9 minusJtr{};
    for (int j = 0; j < unknowns; ++j) {
      damped[j][j] += damping * jtj[j][j];
      minusJtr[j] = -jtr[j];
    }
    ExtVector9 step{};
    SolveLinearSystem(unknowns, damped, minusJtr, step);
    ExtVector9 trial = p;
    long double largestStep = 0.0L;
    for (int j = 0; j < unknowns; ++j) {
      trial[j] += step[j];
      largestStep = std::max(largestStep, std::fabs(step[j]));
    }
    const long double trialCost = linearise(trial, trialJtj, trialJtr);
    if (!(trialCost <= cost)) {  // NaN compares false: such a step is rejected
      damping *= 10.0L;
      if (damping > kMaxDamping) return true;  // no damped step helps: a minimum
      continue;
    }
    const bool settled =
        cost - trialCost <= kRelativeCostTolerance * cost || largestStep <= kStepTolerance;
    p = trial;
    cost = trialCost;
    jtj = trialJtj;
    jtr = trialJtr;
    ++iterations;
    if (settled) return true;
    damping = std::max(damping / 10.0L, kMinDamping);
  }
  return false;
}

bool AllFinite(const ExtVector9& p, int unknowns) {
  for (int j = 0; j < unknowns; ++j) {
    if (!std::isfinite(p[j])) return false;
  }
  return true;
}

// The signed departures from 90 degrees between the sensor's axes (pairs xy, xz, yz) of the
// full fit's unknowns: a raw reading is L^-1 a, so the sensor's axis j responds to gravity
// along row j of L^-1. False for a singular L.
bool PairDepartures(const ExtVector9& p, std::array<long double, 3>& departures) {
  ExtMatrix3 axes = {{{p[3], p[6], p[7]}, {p[6], p[4], p[8]}, {p[7], p[8], p[5]}}};
  if (!(std::fabs(Determinant3(axes)) > kitTolerance)) return false;
  InvertMatrix3(axes);
  std::size_t pair = 0;
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      long double dot = 0.0L, na = 0.0L, nb = 0.0L;
      for (int k = 0; k < 3; ++k) {
        dot += axes[a][k] * axes[b][k];
        na += axes[a][k] * axes[a][k];
        nb += axes[b][k] * axes[b][k];
      }
      const long double cosine = std::clamp(dot / std::sqrt(na * nb), -1.0L, 1.0L);
      departures[pair++] = 90.0L - std::acos(cosine) * 180.0L / 3.14159265358979323846L;
    }
  }
  return true;
}

}  // namespace

AxisAlignedFit FitAxisAlignedEllipsoid(const WeightedPoint* points, int count) {
  AxisAlignedFit fit;
  Scaled s;
  if (count < 6 || !ScalePoints(points, count, s)) return fit;
  // Start: a sphere about the origin. Raw offsets are a few percent of g, well inside the
  // basin of the minimum.
  ExtVector9 p = {0.0L, 0.0L, 0.0L, 1.0L, 1.0L, 1.0L};
  auto residual = [&s](int i, const ExtVector9& q, long double* row) {
    long double v[3];
    long double length = 0.0L;
    for (int k = 0; k < 3; ++k) {
      v[k] = (s.u[i][k] - q[k]) / q[3 + k];
      length += v[k] * v[k];
    }
    length = std::sqrt(length);
    if (length > 0.0L) {
      for (int k = 0; k < 3; ++k) {
        row[k] = -s.w[i] * v[k] / (q[3 + k] * length);
        row[3 + k] = -s.w[i] * v[k] * v[k] / (q[3 + k] * length);
      }
    }
    return s.w[i] * (length - 1.0L);
  };
  fit.converged = LevenbergMarquardt(s.n, 6, p, residual, fit.iterations) && AllFinite(p, 6);
  for (int k = 0; k < 3; ++k) {
    fit.offset[k] = p[k] * s.scale;
    fit.radius[k] = std::fabs(p[3 + k]) * s.scale;
    if (!(fit.radius[k] > 0.0L)) fit.converged = false;
  }
  return fit;
}

FullFit FitFullEllipsoid(const WeightedPoint* points, int count, const AxisAlignedFit& start,
                         long double noise) {
  FullFit fit;
  Scaled s;
  if (count < 9 || !start.converged || !ScalePoints(points, count, s)) return fit;
  // Unknowns: the offset, then the symmetric L by its diagonal (00, 11, 22) and its upper
  // triangle (01, 02, 12), as in the refined magnetometer fit.
  ExtVector9 p = {start.offset[0] / s.scale,
                  start.offset[1] / s.scale,
                  start.offset[2] / s.scale,
                  s.scale / start.radius[0],
                  s.scale / start.radius[1],
                  s.scale / start.radius[2],
                  0.0L,
                  0.0L,
                  0.0L};
  auto residual = [&s](int i, const ExtVector9& q, long double* row) {
    const long double l[3][3] = {{q[3], q[6], q[7]}, {q[6], q[4], q[8]}, {q[7], q[8], q[5]}};
    const long double d[3] = {s.u[i][0] - q[0], s.u[i][1] - q[1], s.u[i][2] - q[2]};
    long double v[3];
    long double length = 0.0L;
    for (int j = 0; j < 3; ++j) {
      v[j] = l[j][0] * d[0] + l[j][1] * d[1] + l[j][2] * d[2];
      length += v[j] * v[j];
    }
    length = std::sqrt(length);
    if (length > 0.0L) {
      long double g[3];
      for (int j = 0; j < 3; ++j) g[j] = v[j] / length;
      for (int k = 0; k < 3; ++k) {
        row[k] = -s.w[i] * (l[0][k] * g[0] + l[1][k] * g[1] + l[2][k] * g[2]);
      }
      row[3] = s.w[i] * g[0] * d[0];
      row[4] = s.w[i] * g[1] * d[1];
      row[5] = s.w[i] * g[2] * d[2];
      row[6] = s.w[i] * (g[0] * d[1] + g[1] * d[0]);
      row[7] = s.w[i] * (g[0] * d[2] + g[2] * d[0]);
      row[8] = s.w[i] * (g[1] * d[2] + g[2] * d[1]);
    }
    return s.w[i] * (length - 1.0L);
  };
  int iterations = 0;
  fit.converged = LevenbergMarquardt(s.n, 9, p, residual, iterations) && AllFinite(p, 9);
  if (!fit.converged) return fit;
  ExtMatrix3 l = {{{p[3], p[6], p[7]}, {p[6], p[4], p[8]}, {p[7], p[8], p[5]}}};
  for (int k = 0; k < 3; ++k) fit.offset[k] = p[k] * s.scale;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) fit.shape[j][k] = l[j][k] / s.scale;
  }
  std::array<long double, 3> departures{};
  if (!PairDepartures(p, departures)) {
    fit.converged = false;
    return fit;
  }
  // The uncertainty of each pair's departure: sigma^2 = s^2 g^T (J^T J)^-1 g with g its
  // gradient in the unknowns (by central differences) and s^2 the residuals' variance.
  ExtMatrix9 jtj{};
  long double cost = 0.0L;
  for (int i = 0; i < s.n; ++i) {
    long double row[9] = {};
    const long double r = residual(i, p, row);
    cost += r * r;
    for (int j = 0; j < 9; ++j) {
      for (int k = 0; k < 9; ++k) jtj[j][k] += row[j] * row[k];
    }
  }
  const int freedom = s.n - 9;
  const long double variance = freedom > 0 ? std::max(cost / freedom, noise * noise) : 0.0L;
  std::array<long double, 3> uncertainty{};
  constexpr long double kDelta = 1e-7L;
  std::array<ExtVector9, 3> gradients{};
  for (int j = 3; j < 9; ++j) {
    ExtVector9 up = p, down = p;
    up[j] += kDelta;
    down[j] -= kDelta;
    std::array<long double, 3> dUp{}, dDown{};
    if (!PairDepartures(up, dUp) || !PairDepartures(down, dDown)) {
      uncertainty.fill(std::numeric_limits<long double>::infinity());
      break;
    }
    for (std::size_t pair = 0; pair < 3; ++pair) {
      gradients[pair][j] = (dUp[pair] - dDown[pair]) / (2.0L * kDelta);
    }
  }
  for (std::size_t pair = 0; pair < 3 && freedom > 0; ++pair) {
    if (std::isinf(uncertainty[pair])) continue;
    ExtVector9 solved{};
    SolveLinearSystem(9, jtj, gradients[pair], solved);
    long double spread = 0.0L;
    for (int j = 0; j < 9; ++j) spread += gradients[pair][j] * solved[j];
    uncertainty[pair] = variance * spread >= 0.0L && std::isfinite(spread)
                            ? std::sqrt(variance * spread)
                            : std::numeric_limits<long double>::infinity();
  }
  if (freedom <= 0) uncertainty.fill(std::numeric_limits<long double>::infinity());
  std::size_t worst = 0;
  for (std::size_t pair = 1; pair < 3; ++pair) {
    if (std::fabs(departures[pair]) > std::fabs(departures[worst])) worst = pair;
  }
  fit.crossAxisDegrees = std::fabs(departures[worst]);
  // The angle reported is the largest; it is known no better than the least known pair.
  fit.crossAxisUncertainty = std::max({uncertainty[0], uncertainty[1], uncertainty[2]});
  return fit;
}

}  // namespace ahrs
