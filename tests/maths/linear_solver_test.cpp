/*
 * Two entry points are exercised: SolveLinearSystem, which uses the upper left n x n part of fixed
 * 9x9 storage, and GaussJordanSolve, which reduces a flat row-major array of equations with the
 * right-hand side as last column. The latter works in place and returns 0 or -1. The cases settle
 * how pivots are chosen, when surplus equations are rejected, what stays untouched on failure and
 * how a singular square system shows itself.
 */
#include "maths/linear_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ahrs {
namespace {

TEST(SolveLinearSystem, ExchangesRowsWhenTheFirstPivotIsZero) {
  ExtMatrix9 matrix{};
  matrix[0][0] = 0, matrix[0][1] = 1;  // 0x + 1y = 2
  matrix[1][0] = 1, matrix[1][1] = 0;  // 1x + 0y = 3
  ExtVector9 rhs{2, 3};
  ExtVector9 solution{};
  // Without a row exchange the first step would divide by zero. The right-hand side has to move
  // along with its row, or the two results would be swapped.
  SolveLinearSystem(2, matrix, rhs, solution);
  EXPECT_EQ(solution[0], 3.0L);
  EXPECT_EQ(solution[1], 2.0L);
}

TEST(SolveLinearSystem, SolvesTheFullNineByNineSystem) {
  // A well-conditioned system with the known solution 1, 2, ..., 9.
  ExtMatrix9 matrix{};
  ExtVector9 expected{};
  for (int i = 0; i < 9; ++i) {
    expected[i] = i + 1;
    // The diagonal is 10 and the other entries of a row add up to less than 2.6, so the system is
    // strictly diagonally dominant and has exactly one solution.
    for (int j = 0; j < 9; ++j) matrix[i][j] = 1.0L / (1 + std::abs(i - j)) + (i == j ? 9 : 0);
  }
  ExtVector9 rhs{};
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) rhs[i] += matrix[i][j] * expected[j];
  }
  ExtVector9 solution{};
  SolveLinearSystem(9, matrix, rhs, solution);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(static_cast<double>(solution[i]), i + 1.0, 1e-15);
}

TEST(SolveLinearSystem, UsesOnlyTheUpperLeftCorner) {
  const long double nan = NAN;
  ExtMatrix9 matrix;
  // A NaN spreads through arithmetic, so using an entry outside the 3x3 corner would spoil the
  // results.
  for (auto& row : matrix) row.fill(nan);
  ExtVector9 rhs;
  rhs.fill(nan);
  // Reads 2x = 2, 4y = 8 and x + z = 4, which gives 1, 2 and 3.
  const ExtMatrix3 corner = {{{2, 0, 0}, {0, 4, 0}, {1, 0, 1}}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) matrix[i][j] = corner[i][j];
  }
  rhs[0] = 2, rhs[1] = 8, rhs[2] = 4;
  ExtVector9 solution;
  solution.fill(-7.0L);
  SolveLinearSystem(3, matrix, rhs, solution);
  EXPECT_EQ(solution[0], 1.0L);
  EXPECT_EQ(solution[1], 2.0L);
  EXPECT_EQ(solution[2], 3.0L);
  for (int i = 3; i < 9; ++i) EXPECT_EQ(solution[i], -7.0L) << i;
}

TEST(SolveLinearSystem, ZeroColumnGivesNonFiniteSolution) {
  ExtMatrix9 matrix{};
  matrix[0][0] = 1, matrix[0][1] = 0;
  matrix[1][0] = 2, matrix[1][1] = 0;
  ExtVector9 rhs{1, 2};
  ExtVector9 solution{};
  SolveLinearSystem(2, matrix, rhs, solution);
  // No usable pivot exists for the second unknown, so the division by zero leaves an infinity or a
  // NaN. Callers recognise a singular system by this.
  EXPECT_FALSE(std::isfinite(solution[0]) && std::isfinite(solution[1]));

  // The square elimination itself still reports success.
  std::vector<long double> augmented = {1, 0, 1, 2, 0, 2};
  long double out[2] = {5, 5};
  // With as many equations as unknowns there is no surplus row to contradict the solution, so a
  // status of 0 does not mean that the values are finite.
  EXPECT_EQ(GaussJordanSolve(2, 2, augmented.data(), out), 0);
}

TEST(GaussJordanSolve, PivotMovesToALaterRowOnlyWhenStrictlyLarger) {
  // One unknown, two inconsistent equations: the pivot row ends up in row 0, so its
  // right-hand side shows which equation was chosen.
  struct Case {
    const char* name;
    long double rows[4];  // (coefficient, rhs) x 2
    long double pivotRhs;
  };
  // The pivot row is divided by its coefficient: keeping the upper row gives 4 / 2 = 2, taking the
  // lower one gives -9 / -3 = 3.
  const Case cases[] = {
      {"equal magnitudes keep the upper row", {2, 4, -2, -6}, 2},
      {"larger later row is taken", {2, 4, -3, -9}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    long double augmented[4] = {c.rows[0], c.rows[1], c.rows[2], c.rows[3]};
    long double solution[1] = {-1};
    EXPECT_EQ(GaussJordanSolve(2, 1, augmented, solution), -1);
    EXPECT_EQ(augmented[0], 1.0L);
    EXPECT_EQ(augmented[1], c.pivotRhs);
    // On failure the solution keeps its old content, although the augmented array has already been
    // reduced.
    EXPECT_EQ(solution[0], -1.0L);
  }
}

TEST(GaussJordanSolve, SurplusEquationsMustAgree) {
  // x + y = 2, x - y = 0, 2x + y = third
  struct Case {
    long double third;
    int status;
  };
  // The first two equations give x = y = 1, so the third holds for 3 and is off by 0.5 for 3.5.
  for (const Case c : {Case{3.0L, 0}, Case{3.5L, -1}}) {
    long double augmented[9] = {1, 1, 2, 1, -1, 0, 2, 1, c.third};
    long double solution[2] = {-5, -5};
    EXPECT_EQ(GaussJordanSolve(3, 2, augmented, solution), c.status) << c.third;
    if (c.status == 0) {
      EXPECT_NEAR(static_cast<double>(solution[0]), 1.0, 1e-18);
      EXPECT_NEAR(static_cast<double>(solution[1]), 1.0, 1e-18);
    } else {
      EXPECT_EQ(solution[0], -5.0L);
      EXPECT_EQ(solution[1], -5.0L);
    }
  }
}

// Every ordered comparison with NaN is false, so the consistency check must not let a remainder
// pass merely because it is not greater than a limit.
TEST(GaussJordanSolve, NanInASurplusEquationFails) {
  long double augmented[6] = {1, 1, 2, 2, 1, NAN};
  long double solution[1] = {-5};
  EXPECT_EQ(GaussJordanSolve(3, 1, augmented, solution), -1);
  EXPECT_EQ(solution[0], -5.0L);
}

TEST(GaussJordanSolveDeathTest, FewerEquationsThanUnknownsStops) {
  // This style runs the binary again for the child process instead of continuing from a plain
  // fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two rows of three coefficients plus a right-hand side make eight entries.
  long double augmented[8] = {};
  long double solution[3] = {};
  EXPECT_DEATH(GaussJordanSolve(2, 3, augmented, solution), "Invalid start data");
}

}  // namespace
}  // namespace ahrs
