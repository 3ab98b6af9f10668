#pragma once
// Eigen decomposition of a symmetric 3x3 matrix in 80-bit extended precision.
//
// The regular path is closed form: the eigenvalues are the roots of the characteristic
// cubic (trigonometric formula) and each eigenvector is the null vector of the matrix
// shifted by its eigenvalue, found by a two-step row reduction. Where that path is not
// defined -- repeated eigenvalues, an eigenvector along a coordinate axis or in a
// coordinate plane, a cubic whose discriminant rounding pushed out of range -- or where
// its result is not an orthonormal eigensystem, cyclic Jacobi rotations in extended
// precision take over. Either way the caller gets three real eigenvalues in descending
// order and orthonormal eigenvectors with m * v = lambda * v.

#include "maths/extended.h"

namespace ahrs {

// An entry of the scaled shifted matrix counts as nonzero above this magnitude.
inline constexpr long double kNullVectorTolerance = 1e-5L;

// m is read only and assumed symmetric. values receives the eigenvalues in descending
// order; row k of vectors is the unit eigenvector of values[k]. A matrix with an
// infinite or NaN entry has no eigensystem: values are NaN and vectors the identity.
void SymmetricEigen3(const ExtMatrix3& m, ExtVector3& values, ExtMatrix3& vectors);

// The three real roots of x^3 + c2*x^2 + c1*x + c0, largest first. For a cubic with a
// triple root (Q <= 0) all three are -c2/3; a ratio R/sqrt(Q^3) that rounding pushed
// past +-1 is clamped. NaN coefficients give NaN roots.
ExtVector3 CubicRoots(long double c2, long double c1, long double c0);

// A unit vector spanning the null space of the (nearly) singular matrix b, which is
// read only. Where the row reduction has no regular outcome, the cross product of the
// two most independent rows is used (or, for rank one, a vector orthogonal to the
// largest row; for a zero matrix the x axis).
void NullVector3(const ExtMatrix3& b, ExtVector3& out);

}  // namespace ahrs
