#include "maths/symmetric_eigen.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ahrs {
namespace {

constexpr long double kTwoPiOverThree = 2.0943951023931954923084289221863353L;

// A closed-form result is accepted only if it is an eigensystem to this relative accuracy.
constexpr long double kEigenCheckTolerance = 1e-12L;
// Never reached for a finite matrix (about 6 sweeps suffice); it only bounds the loop.
constexpr int kMaxJacobiSweeps = 50;

// CubicRoots that also tells whether the trigonometric formula was defined (Q > 0 and
// |R / sqrt(Q^3)| <= 1) without clamping.
bool CubicRootsChecked(long double c2, long double c1, long double c0, ExtVector3& roots) {
  const long double q = (c2 * c2 - 3.0L * c1) / 9.0L;
  const long double r = (2.0L * c2 * c2 * c2 - 9.0L * c2 * c1 + 27.0L * c0) / 54.0L;
  bool regular = true;
  long double s = 0.0L;
  long double theta = 0.0L;
  if (q > 0.0L) {
    long double ratio = r / std::sqrt(q * q * q);
    if (ratio > 1.0L) {
      ratio = 1.0L;
      regular = false;
    } else if (ratio < -1.0L) {
      ratio = -1.0L;
      regular = false;
    }
    theta = std::acos(ratio) / 3.0L;
    s = -2.0L * std::sqrt(q);
  } else if (q <= 0.0L) {
    // Q is never negative in exact arithmetic for a symmetric matrix; zero means a
    // triple root, which is -c2/3 (s = 0).
    regular = false;
  } else {
    // NaN coefficients: let the NaN reach the roots.
    s = q;
    regular = false;
  }
  long double t1 = s * std::cos(theta) - c2 / 3.0L;
  long double t2 = s * std::cos(theta + kTwoPiOverThree) - c2 / 3.0L;
  long double t3 = s * std::cos(theta - kTwoPiOverThree) - c2 / 3.0L;
  if (t3 > t1) std::swap(t1, t3);
  if (t2 > t1) std::swap(t1, t2);
  if (t3 > t2) std::swap(t2, t3);
  roots = {t1, t2, t3};
  return regular && std::isfinite(t1) && std::isfinite(t2) && std::isfinite(t3);
}

long double LargestMagnitude(const ExtMatrix3& m) {
  long double g = 0.0L;
  for (const auto& row : m) {
    for (long double entry : row) {
      if (std::fabs(entry) > g) g = std::fabs(entry);
    }
  }
  return g;
}

// The two-step row reduction. Returns false when its outcome is not the regular case
// (no first pivot, no second pivot, or the second pivot in column 2); out is then unset.
bool NullVectorRegular(const ExtMatrix3& b, ExtVector3& out) {
  ExtMatrix3 w = b;
  const long double g = LargestMagnitude(w);
  if (!(g > 0.0L) || !std::isfinite(g)) return false;
  ScaleMatrix3(w, 1.0L / g);

  int first = 0;
  while (first < 3 && !(std::fabs(w[first][0]) > kNullVectorTolerance)) ++first;
  if (first == 3) return false;
  std::swap(w[0], w[first]);
  {
    const long double p = w[0][0];
    for (int k = 0; k < 3; ++k) w[0][k] = w[0][k] / p;
    for (int r = 1; r < 3; ++r) {
      const long double f = w[r][0];
      for (int k = 0; k < 3; ++k) w[r][k] = w[r][k] - f * w[0][k];
    }
  }

  int pivotRow = -1;
  int pivotColumn = -1;
  for (int j = 1; j < 3 && pivotRow < 0; ++j) {
    for (int i = 1; i < 3; ++i) {
      if (std::fabs(w[i][j]) > kNullVectorTolerance) {
        pivotRow = i;
        pivotColumn = j;
        break;
      }
    }
  }
  if (pivotRow < 0) return false;
  std::swap(w[1], w[pivotRow]);
  {
    const long double p = w[1][pivotColumn];
    w[1][1] = w[1][1] / p;
    w[1][2] = w[1][2] / p;
    for (int r : {0, 2}) {
      const long double f = w[r][pivotColumn];
      for (int k = 0; k < 3; ++k) w[r][k] = w[r][k] - f * w[1][k];
    }
  }
  if (!(std::fabs(w[1][1]) >= kNullVectorTolerance)) return false;

  const ExtVector3 v = {w[0][2] - w[2][2], w[1][2] - w[2][2], -1.0L};
  NormalizeVector3(v, out);
  return true;
}

ExtVector3 Cross(const ExtVector3& a, const ExtVector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

long double Dot(const ExtVector3& a, const ExtVector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Null vector of a singular matrix from cross products of its rows, for the cases the
// row reduction leaves open.
void NullVectorFromRows(const ExtMatrix3& b, ExtVector3& out) {
  ExtMatrix3 w = b;
  const long double g = LargestMagnitude(w);
  if (!(g > 0.0L)) {
    out = {1.0L, 0.0L, 0.0L};  // every vector is a null vector of the zero matrix
    return;
  }
  ScaleMatrix3(w, 1.0L / g);
  const ExtVector3 rows[3] = {
      {w[0][0], w[0][1], w[0][2]}, {w[1][0], w[1][1], w[1][2]}, {w[2][0], w[2][1], w[2][2]}};
  const ExtVector3 candidates[3] = {Cross(rows[0], rows[1]), Cross(rows[0], rows[2]),
                                    Cross(rows[1], rows[2])};
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (Dot(candidates[i], candidates[i]) > Dot(candidates[best], candidates[best])) best = i;
  }
  // Rows scaled to at most 1: a cross product this small means rank one.
  if (Dot(candidates[best], candidates[best]) > 1e-24L) {
    NormalizeVector3(candidates[best], out);
    return;
  }
  int longest = 0;
  for (int i = 1; i < 3; ++i) {
    if (Dot(rows[i], rows[i]) > Dot(rows[longest], rows[longest])) longest = i;
  }
  const ExtVector3& row = rows[longest];
  int axis = 0;  // the coordinate axis least aligned with the row
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(row[i]) < std::fabs(row[axis])) axis = i;
  }
  ExtVector3 unit = {0.0L, 0.0L, 0.0L};
  unit[axis] = 1.0L;
  NormalizeVector3(Cross(row, unit), out);
}

// Whether values/vectors form an orthonormal eigensystem of m, eigenvalues descending.
bool IsEigensystem(const ExtMatrix3& m, const ExtVector3& values, const ExtMatrix3& vectors) {
  for (long double value : values) {
    if (!std::isfinite(value)) return false;
  }
  if (values[0] < values[1] || values[1] < values[2]) return false;
  long double scale = LargestMagnitude(m);
  if (!(scale > 0.0L)) scale = 1.0L;
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const long double expected = i == j ? 1.0L : 0.0L;
      const long double dot = Dot(vectors[i], vectors[j]);
      if (!(std::fabs(dot - expected) <= kEigenCheckTolerance)) return false;
    }
    for (int r = 0; r < 3; ++r) {
      const long double residual = Dot(m[r], vectors[i]) - values[i] * vectors[i][r];
      if (!(std::fabs(residual) <= kEigenCheckTolerance * scale)) return false;
    }
  }
  return true;
}

// Cyclic Jacobi rotations: always converges for a finite symmetric matrix and keeps the
// eigenvectors orthonormal to rounding, also for repeated eigenvalues.
void JacobiEigen3(const ExtMatrix3& m, ExtVector3& values, ExtMatrix3& vectors) {
  ExtMatrix3 a = m;
  ExtMatrix3 v = kIdentity3;  // column k is the eigenvector of a[k][k]
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < kMaxJacobiSweeps; ++sweep) {
    if (a[0][1] == 0.0L && a[0][2] == 0.0L && a[1][2] == 0.0L) break;
    for (const auto& pair : kPairs) {
      const int p = pair[0];
      const int q = pair[1];
      const long double apq = a[p][q];
      if (apq == 0.0L) continue;
      // An off-diagonal entry below the rounding of both diagonal entries is zero (the
      // factor 100 is Numerical Recipes' test: it lies below their last digit).
      const long double negligible = 100.0L * std::fabs(apq);
      if (std::fabs(a[p][p]) + negligible == std::fabs(a[p][p]) &&
          std::fabs(a[q][q]) + negligible == std::fabs(a[q][q])) {
        a[p][q] = a[q][p] = 0.0L;
        continue;
      }
      const long double theta = (a[q][q] - a[p][p]) / (2.0L * apq);
      long double t = 1.0L / (std::fabs(theta) + std::sqrt(theta * theta + 1.0L));
      if (std::isinf(theta * theta)) t = 1.0L / (2.0L * std::fabs(theta));
      if (theta < 0.0L) t = -t;
      const long double c = 1.0L / std::sqrt(t * t + 1.0L);
      const long double s = t * c;
      a[p][p] = a[p][p] - t * apq;
      a[q][q] = a[q][q] + t * apq;
      a[p][q] = a[q][p] = 0.0L;
      const int r = 3 - p - q;  // the third index
      const long double arp = a[r][p];
      const long double arq = a[r][q];
      a[r][p] = a[p][r] = c * arp - s * arq;
      a[r][q] = a[q][r] = s * arp + c * arq;
      for (int k = 0; k < 3; ++k) {
        const long double vkp = v[k][p];
        const long double vkq = v[k][q];
        v[k][p] = c * vkp - s * vkq;
        v[k][q] = s * vkp + c * vkq;
      }
    }
  }
  int order[3] = {0, 1, 2};
  if (a[order[2]][order[2]] > a[order[0]][order[0]]) std::swap(order[0], order[2]);
  if (a[order[1]][order[1]] > a[order[0]][order[0]]) std::swap(order[0], order[1]);
  if (a[order[2]][order[2]] > a[order[1]][order[1]]) std::swap(order[1], order[2]);
  for (int k = 0; k < 3; ++k) {
    values[k] = a[order[k]][order[k]];
    for (int i = 0; i < 3; ++i) vectors[k][i] = v[i][order[k]];
  }
}

}  // namespace

ExtVector3 CubicRoots(long double c2, long double c1, long double c0) {
  ExtVector3 roots;
  CubicRootsChecked(c2, c1, c0, roots);
  return roots;
}

void NullVector3(const ExtMatrix3& b, ExtVector3& out) {
  if (!NullVectorRegular(b, out)) NullVectorFromRows(b, out);
}

void SymmetricEigen3(const ExtMatrix3& m, ExtVector3& values, ExtMatrix3& vectors) {
  for (const auto& row : m) {
    for (long double entry : row) {
      if (!std::isfinite(entry)) {
        const long double nan = std::numeric_limits<long double>::quiet_NaN();
        values = {nan, nan, nan};
        vectors = kIdentity3;
        return;
      }
    }
  }

  const long double c2 = -(m[0][0] + m[1][1] + m[2][2]);
  const long double c1 = (m[0][0] * m[1][1] + m[0][0] * m[2][2] + m[1][1] * m[2][2]) -
                         (m[1][2] * m[2][1] + m[0][1] * m[1][0] + m[0][2] * m[2][0]);
  const long double c0 = -Determinant3(m);

  ExtVector3 closedValues;
  ExtMatrix3 closedVectors;
  bool regular = CubicRootsChecked(c2, c1, c0, closedValues);
  for (int k = 0; k < 3 && regular; ++k) {
    ExtMatrix3 shifted = m;
    for (int i = 0; i < 3; ++i) shifted[i][i] = m[i][i] - closedValues[k];
    regular = NullVectorRegular(shifted, closedVectors[k]);
  }
  if (regular) {
    // The middle eigenvector's sign is flipped (see the header's sign convention).
    for (long double& component : closedVectors[1]) component = -component;
    if (IsEigensystem(m, closedValues, closedVectors)) {
      values = closedValues;
      vectors = closedVectors;
      return;
    }
  }
  JacobiEigen3(m, values, vectors);
}

}  // namespace ahrs
