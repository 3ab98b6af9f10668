/*
 * Fixed-size matrix and vector arithmetic, with each result written through a reference the caller
 * supplies. Inversion chains three of the other functions: determinant, then adjugate, then
 * scaling by the reciprocal. The rest stand alone, and no state is kept between calls.
 */
#include "maths/extended.h"

#include <cmath>
#include <utility>

namespace ahrs {

void MultiplyMatrix4(const ExtMatrix4& a, const ExtMatrix4& b, ExtMatrix4& out) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Entries are stored while later ones still read a and b, so a shared out would corrupt the
      // rest.
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    }
  }
}

void MultiplyMatrix3(const ExtMatrix3& a, const ExtMatrix3& b, ExtMatrix3& out) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
}

long double Determinant3(const ExtMatrix3& m) {
  // Expands along the first row: diagonal 2, 3, 4 gives 2 * (3 * 4) = 24.
  return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
         m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
         m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
}

void Adjugate3(ExtMatrix3& m) {
  const ExtMatrix3 c = m;  // every result entry reads the matrix as passed
  m[0][0] = c[1][1] * c[2][2] - c[2][1] * c[1][2];
  // Cofactors land transposed: this is the one of [1][0], hence the minus sign.
  m[0][1] = -(c[0][1] * c[2][2] - c[2][1] * c[0][2]);
  m[0][2] = c[0][1] * c[1][2] - c[1][1] * c[0][2];
  m[1][0] = -(c[1][0] * c[2][2] - c[2][0] * c[1][2]);
  m[1][1] = c[0][0] * c[2][2] - c[2][0] * c[0][2];
  m[1][2] = -(c[0][0] * c[1][2] - c[1][0] * c[0][2]);
  m[2][0] = c[1][0] * c[2][1] - c[2][0] * c[1][1];
  m[2][1] = -(c[0][0] * c[2][1] - c[2][0] * c[0][1]);
  m[2][2] = c[0][0] * c[1][1] - c[1][0] * c[0][1];
}

void ScaleMatrix3(ExtMatrix3& m, long double f) {
  for (auto& row : m) {
    for (auto& entry : row) entry *= f;
  }
}

void InvertMatrix3(ExtMatrix3& m) {
  // Must come before Adjugate3, which overwrites m.
  const long double d = Determinant3(m);
  if (std::fabs(d) < kitTolerance) {
    m = kIdentity3;
    return;
  }
  const long double reciprocal = 1.0L / d;
  Adjugate3(m);
  ScaleMatrix3(m, reciprocal);
}

void TransposeMatrix3(ExtMatrix3& m) {
  // Swaps each off-diagonal pair once; a second swap would undo it.
  std::swap(m[0][1], m[1][0]);
  std::swap(m[0][2], m[2][0]);
  std::swap(m[1][2], m[2][1]);
}

void NormalizeVector3(const ExtVector3& v, ExtVector3& out) {
  const long double x = v[0], y = v[1], z = v[2];
  const long double s = x * x + y * y + z * z;
  // Compares the squared length, so the cutoff is a length of 1e-20.
  if (s < kitTolerance) {
    out = {0.0L, 0.0L, 0.0L};
    return;
  }
  const long double r = 1.0L / std::sqrt(s);
  // For (3, 0, 4), s = 25 and r = 0.2, giving (0.6, 0, 0.8).
  out = {x * r, y * r, z * r};
}

}  // namespace ahrs
