#pragma once
// Gauss-Jordan elimination with partial pivoting in 80-bit extended precision, for the
// 9x9 normal equations of the ellipsoid fit and the 3x3 system of its centre.

#include <array>

#include "maths/extended.h"

namespace ahrs {

using ExtVector9 = std::array<long double, 9>;
using ExtMatrix9 = std::array<std::array<long double, 9>, 9>;  // [row][column]

// Entries of a surplus equation larger than this (or NaN) mean the system has no solution.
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
