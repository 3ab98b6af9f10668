#include "maths/linear_solver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ahrs {
namespace {

// A broken precondition is a programming error; stop in every build type.
void RequireOrAbort(bool condition, const char* message) {
  if (!condition) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace

void SolveLinearSystem(int n, const ExtMatrix9& matrix, const ExtVector9& rhs,
                       ExtVector9& solution) {
  RequireOrAbort(n >= 1 && n <= 9, "SolveLinearSystem: the system size must be 1 to 9");
  // At most 9 x 10 entries: the work areas live on the stack.
  std::array<long double, 9 * 10> augmented;
  std::array<long double, 9> buffer;
  const int width = n + 1;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) augmented[i * width + j] = matrix[i][j];
    augmented[i * width + n] = rhs[i];
  }
  if (GaussJordanSolve(n, n, augmented.data(), buffer.data()) == 0) {
    for (int i = 0; i < n; ++i) solution[i] = buffer[i];
  }
}

int GaussJordanSolve(int m, int n, long double* augmented, long double* solution) {
  RequireOrAbort(m >= n, "Invalid start data");
  const int width = n + 1;
  auto at = [augmented, width](int row, int column) -> long double& {
    return augmented[row * width + column];
  };

  for (int i = 0; i < n; ++i) {
    // Partial pivoting: a later row wins only when strictly larger, so among equal
    // magnitudes the uppermost row stays the pivot row.
    int pivotRow = i;
    long double best = std::fabs(at(i, i));
    for (int r = i + 1; r < m; ++r) {
      const long double magnitude = std::fabs(at(r, i));
      if (magnitude > best) {
        best = magnitude;
        pivotRow = r;
      }
    }
    const long double pivot = at(pivotRow, i);
    if (pivotRow != i) {
      for (int k = 0; k <= n; ++k) std::swap(at(i, k), at(pivotRow, k));
    }
    // No test of the pivot's size: a zero pivot yields infinities or NaN, which the
    // caller sees in the solution.
    for (int k = 0; k <= n; ++k) at(i, k) = at(i, k) / pivot;
    for (int j = 0; j < m; ++j) {
      if (j == i) continue;
      const long double f = at(j, i);
      for (int k = 0; k <= n; ++k) at(j, k) = at(j, k) - f * at(i, k);
    }
  }

  for (int r = n; r < m; ++r) {
    for (int k = 0; k <= n; ++k) {
      const long double entry = at(r, k);
      if (std::fabs(entry) > kSurplusRowTolerance || std::isnan(entry)) return -1;
    }
  }
  for (int r = 0; r < n; ++r) solution[r] = at(r, n);
  return 0;
}

}  // namespace ahrs
