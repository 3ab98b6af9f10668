#include "maths/symmetric_eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "rotation.h"

namespace ahrs {
namespace {

const long double kSqrt2 = std::sqrt(2.0L);

void ExpectNear(const ExtVector3& actual, const ExtVector3& expected, long double tolerance) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(static_cast<double>(actual[i] - expected[i]), 0.0, static_cast<double>(tolerance))
        << "component " << i;
  }
}

// Eigenvalues descending, rows orthonormal and m v = lambda v (residual relative to the
// largest entry of m).
void ExpectEigensystem(const ExtMatrix3& m, const ExtVector3& values, const ExtMatrix3& vectors,
                       long double tolerance = 1e-16L) {
  long double scale = 0.0L;
  for (const auto& row : m) {
    for (long double entry : row) scale = std::fmax(scale, std::fabs(entry));
  }
  if (scale == 0.0L) scale = 1.0L;
  EXPECT_GE(values[0], values[1]);
  EXPECT_GE(values[1], values[2]);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      long double dot = 0;
      for (int k = 0; k < 3; ++k) dot += vectors[i][k] * vectors[j][k];
      EXPECT_NEAR(static_cast<double>(dot), i == j ? 1.0 : 0.0, static_cast<double>(tolerance))
          << "rows " << i << "," << j;
    }
    for (int r = 0; r < 3; ++r) {
      long double mv = 0;
      for (int k = 0; k < 3; ++k) mv += m[r][k] * vectors[i][k];
      EXPECT_NEAR(static_cast<double>(mv - values[i] * vectors[i][r]), 0.0,
                  static_cast<double>(tolerance * scale))
          << "eigenvector " << i << " component " << r;
    }
  }
}

// Q diag(values) Q^T with Q a rotation by the given angles about x, y and z.
ExtMatrix3 RotatedDiagonal(const ExtVector3& values, long double ax, long double ay,
                           long double az) {
  const ExtMatrix3 q = testing::Rotation(ax, ay, az);
  ExtMatrix3 result{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) result[i][j] += q[i][k] * values[k] * q[j][k];
    }
  }
  // Exactly symmetric, as the fit's shape matrix is.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) result[i][j] = result[j][i];
  }
  return result;
}

TEST(SymmetricEigen3, WorkedExampleFollowsTheClosedForm) {
  const ExtMatrix3 m = {{{2, 1, 0}, {1, 2, 1}, {0, 1, 2}}};
  const ExtVector3 roots = CubicRoots(-6, 10, -4);
  ExpectNear(roots, {2 + kSqrt2, 2, 2 - kSqrt2}, 1e-18L);

  ExtVector3 values;
  ExtMatrix3 vectors;
  SymmetricEigen3(m, values, vectors);
  ExpectNear(values, {2 + kSqrt2, 2, 2 - kSqrt2}, 1e-18L);
  // The closed form's sign convention: rows 0 and 2 point to negative z, row 1 is negated.
  ExpectNear(vectors[0], {-0.5L, -kSqrt2 / 2, -0.5L}, 1e-17L);
  ExpectNear(vectors[1], {-kSqrt2 / 2, 0, kSqrt2 / 2}, 1e-17L);
  ExpectNear(vectors[2], {-0.5L, kSqrt2 / 2, -0.5L}, 1e-17L);
  ExpectEigensystem(m, values, vectors);
}

TEST(SymmetricEigen3, DegenerateAndAxisAlignedMatricesGiveAnOrthonormalEigensystem) {
  struct Case {
    const char* name;
    ExtMatrix3 m;
    ExtVector3 expected;
  };
  const Case cases[] = {
      {"diagonal, descending", {{{3, 0, 0}, {0, 2, 0}, {0, 0, 1}}}, {3, 2, 1}},
      {"diagonal, ascending", {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}}, {3, 2, 1}},
      {"multiple of identity", {{{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}}, {5, 5, 5}},
      {"zero matrix", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {0, 0, 0}},
      {"double eigenvalue on the diagonal", {{{2, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, {2, 2, 1}},
      {"double eigenvalue, rotated", {{{4, 1, 1}, {1, 4, 1}, {1, 1, 4}}}, {6, 3, 3}},
      {"eigenvector on the x axis", {{{5, 0, 0}, {0, 2, 1}, {0, 1, 2}}}, {5, 3, 1}},
      {"eigenvector on the z axis", {{{2, 1, 0}, {1, 2, 0}, {0, 0, 7}}}, {7, 3, 1}},
      {"eigenvectors in the xz plane", {{{2, 0, 1}, {0, -4, 0}, {1, 0, 2}}}, {3, 1, -4}},
      {"negative definite", {{{-1, 0, 0}, {0, -2, 0}, {0, 0, -3}}}, {-1, -2, -3}},
      {"nearly a sphere",
       {{{1e-5L, 1e-25L, 0}, {1e-25L, 1e-5L, -1e-25L}, {0, -1e-25L, 1e-5L}}},
       {1e-5L, 1e-5L, 1e-5L}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtVector3 values;
    ExtMatrix3 vectors;
    SymmetricEigen3(c.m, values, vectors);
    ExpectNear(values, c.expected, 1e-17L * std::fmax(1.0L, std::fabs(c.expected[0])));
    ExpectEigensystem(c.m, values, vectors);
  }
}

TEST(SymmetricEigen3, RotatedMatricesIncludingNearlyRepeatedEigenvalues) {
  struct Case {
    ExtVector3 spectrum;
    ExtVector3 angles;
  };
  const Case cases[] = {
      {{3, 2, 1}, {0.3L, 0.5L, 0.9L}},
      {{3, 2, 1}, {1.1L, -0.2L, 2.5L}},
      {{1e-5L, 0.8e-5L, 0.6e-5L}, {0.3L, 0.5L, 0.9L}},
      {{-2, -3, 9}, {1.1L, -0.2L, 2.5L}},
      {{2, 2, 1}, {0.3L, 0.5L, 0.9L}},
      {{7, 7, 7 - 1e-12L}, {1.1L, -0.2L, 2.5L}},
      {{2, 1 + 1e-4L, 1}, {0.3L, 0.5L, 0.9L}},
      {{2, 1 + 1e-7L, 1}, {1.1L, -0.2L, 2.5L}},
      // Every pivot of the closed form is above its threshold here, yet the nearly equal
      // eigenvalues make its eigenvectors wrong.
      {{2, 1 + 1e-6L, 1}, {2.95L, 1.475L, 2.655L}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spectrum " << c.spectrum[0] << " " << c.spectrum[1] << " "
                                      << c.spectrum[2] << ", angles " << c.angles[0]);
    const ExtMatrix3 m = RotatedDiagonal(c.spectrum, c.angles[0], c.angles[1], c.angles[2]);
    ExtVector3 values;
    ExtMatrix3 vectors;
    SymmetricEigen3(m, values, vectors);
    ExpectEigensystem(m, values, vectors, 1e-12L);
    ExtVector3 sorted = c.spectrum;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    ExpectNear(values, sorted, 1e-12L * std::fabs(sorted[0]) + 1e-15L * std::fabs(sorted[2]));
  }
}

TEST(SymmetricEigen3, NonFiniteInputHasNoEigenvalues) {
  for (long double bad : {static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
    const ExtMatrix3 m = {{{1, 0, 0}, {0, bad, 0}, {0, 0, 1}}};
    ExtVector3 values;
    ExtMatrix3 vectors;
    SymmetricEigen3(m, values, vectors);
    for (long double v : values) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(vectors, kIdentity3);
  }
}

TEST(CubicRoots, TripleAndDoubleRootsStayReal) {
  struct Case {
    const char* name;
    long double c2, c1, c0;
    ExtVector3 expected;
    long double tolerance;
  };
  const Case cases[] = {
      {"(x-2)^3, Q = 0", -6, 12, -8, {2, 2, 2}, 0},
      // A double root puts R/sqrt(Q^3) at -1, where rounding may push it past.
      {"(x-1)^2 (x-3)", -5, 7, -3, {3, 1, 1}, 1e-9L},
      {"(x-3)^2 (x-1)", -7, 15, -9, {3, 3, 1}, 1e-9L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtVector3 roots = CubicRoots(c.c2, c.c1, c.c0);
    ExpectNear(roots, c.expected, c.tolerance);
  }
  const ExtVector3 nanRoots = CubicRoots(NAN, 1, 1);
  EXPECT_TRUE(std::isnan(nanRoots[0]));
}

TEST(NullVector3, UnitVectorInTheNullSpace) {
  struct Case {
    const char* name;
    ExtMatrix3 b;
  };
  const Case cases[] = {
      {"regular", {{{1, 2, 3}, {2, 5, 7}, {3, 7, 10}}}},  // row 3 = row 1 + row 2
      {"null vector on the x axis", {{{0, 0, 0}, {0, 1, 2}, {0, 3, 4}}}},
      {"null vector without z", {{{1, -1, 0}, {2, -2, 0}, {0, 0, 3}}}},
      {"rank one", {{{1, 2, 2}, {2, 4, 4}, {-1, -2, -2}}}},
      {"zero", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtVector3 v;
    NullVector3(c.b, v);
    EXPECT_NEAR(static_cast<double>(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0, 1e-18);
    for (int r = 0; r < 3; ++r) {
      const long double bv = c.b[r][0] * v[0] + c.b[r][1] * v[1] + c.b[r][2] * v[2];
      EXPECT_NEAR(static_cast<double>(bv), 0.0, 1e-17);
    }
  }
}

}  // namespace
}  // namespace ahrs
