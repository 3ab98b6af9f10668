#pragma once
// Eigen decomposition of a symmetric 3x3 matrix in 80-bit extended precision.
//
// Method. The regular path is closed form: the eigenvalues are the roots of the
// characteristic cubic by the trigonometric (Viete) formula (O. K. Smith, "Eigenvalues of a
// symmetric 3 x 3 matrix", Comm. ACM 4 (1961) 168), and each eigenvector is the null vector
// of the matrix shifted by its eigenvalue, found by a two-step row reduction. Where that
// path is not defined -- repeated eigenvalues, an eigenvector along a coordinate axis or in
// a coordinate plane, a cubic whose discriminant rounding pushed out of range -- or where
// its result is not an orthonormal eigensystem, cyclic Jacobi rotations in extended
// precision take over (G. H. Golub, C. F. Van Loan, "Matrix Computations", 4th ed., section
// 8.5; W. H. Press et al., "Numerical Recipes", 3rd ed., section 11.1).
//
// Invariants: three real eigenvalues in descending order and orthonormal eigenvectors with
// m v = lambda v to extended precision, whichever path ran.
//
// Sign convention: on the regular path every raw null vector has -1 as its z component;
// the middle eigenvector (row 1) is then negated, so rows 0 and 2 point to negative z and
// row 1 to positive z. The negation is kept from the original formulation so that stored
// results stay reproducible; callers must not rely on signs (the fit uses e e' only).
//
// Constants: kNullVectorTolerance 1e-5 decides, in a matrix scaled to largest entry 1,
// which entries count as pivots; below it a pivot would amplify rounding of the eigenvalue
// (about 1e-19 relative) beyond 1e-14. kEigenCheckTolerance 1e-12 accepts the closed form
// only when it is an eigensystem to far better than float, the precision results are
// stored in. kMaxJacobiSweeps 50: cyclic Jacobi converges quadratically and a 3x3 matrix
// needs at most about 6 sweeps in extended precision; the bound only guards the loop.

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
