#pragma once
// Gauss-Jordan elimination with partial pivoting in 80-bit extended precision, for the
// 9x9 normal equations of the ellipsoid fit and the 3x3 system of its centre.
//
// Method: for each column in turn, the row with the largest magnitude in it (the
// uppermost among equals) becomes the pivot row, is divided by the pivot and eliminated
// from every other row, above and below (G. H. Golub, C. F. Van Loan, "Matrix
// Computations", 4th ed., section 3.4; W. H. Press et al., "Numerical Recipes", 3rd ed.,
// section 2.1). The order of operations is fixed, so results are reproducible bit for bit.
// Invariants: only whole rows are exchanged; the pivot's size is not tested, so a singular
// system shows as infinities or NaN in the solution, which callers check.

#include <array>

#include "maths/extended.h"

namespace ahrs {

using ExtVector9 = std::array<long double, 9>;
using ExtMatrix9 = std::array<std::array<long double, 9>, 9>;  // [row][column]

// Entries of a surplus equation larger than this (or NaN) mean the system has no solution:
// after elimination a consistent surplus row holds only rounding, far below 1e-10 for
// equations scaled to order one.
inline constexpr long double kSurplusRowTolerance = 1e-10L;

// Solves the n x n system in the upper-left corner of matrix (n from 1 to 9) with
// right-hand side rhs[0..n-1]. Writes solution[0..n-1] and nothing else. A singular
// system is not detected: its solution holds infinities or NaN.
void SolveLinearSystem(int n, const ExtMatrix9& matrix, const ExtVector9& rhs,
                       ExtVector9& solution);

// Eliminates in place the m x (n + 1) augmented matrix (row-major, rows packed with
// n + 1 entries, column n the right-hand side) and writes the n unknowns to solution.
// Returns 0, or -1 when a surplus equation (m > n) is not satisfied, in which case
// solution is left as it was. m < n is a programming error: the process stops with
// "Invalid start data".
int GaussJordanSolve(int m, int n, long double* augmented, long double* solution);

}  // namespace ahrs
