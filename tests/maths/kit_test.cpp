/*
 * Small matrices and vectors with results that can be worked out by hand pin down the long double
 * helpers for 3x3 and 4x4 algebra. Inversion, adjugate and transposition overwrite their argument,
 * so the tests keep the original where they still need it, while multiplication writes to a
 * separate output. Results are compared exactly where the arithmetic permits it and with tight
 * tolerances elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "maths/extended.h"

namespace ahrs {
namespace {

// The determinant is a * b * c and the inverse holds the reciprocals, which makes it easy to place
// a case on either side of the tolerance.
ExtMatrix3 Diagonal(long double a, long double b, long double c) {
  return {{{a, 0.0L, 0.0L}, {0.0L, b, 0.0L}, {0.0L, 0.0L, c}}};
}

struct InverseCase {
  const char* name;
  ExtMatrix3 input;
  ExtMatrix3 expected;
};

TEST(InvertMatrix3, InvertsOrFallsBackToIdentityAtTheTolerance) {
  // The last two cases enclose the limit: 1e-42 is treated as singular and 1e-39 is inverted. The
  // determinant is judged by its absolute size, so even an evenly scaled matrix falls back to the
  // identity when its entries are small enough.
  const InverseCase cases[] = {
      {"equal rows", {{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}}, kIdentity3},
      {"powers of two", Diagonal(2, 4, 8), Diagonal(0.5L, 0.25L, 0.125L)},
      {"determinant 1e-42", Diagonal(1e-14L, 1e-14L, 1e-14L), kIdentity3},
      {"determinant 1e-39", Diagonal(1e-13L, 1e-13L, 1e-13L), Diagonal(1e13L, 1e13L, 1e13L)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExtMatrix3 m = c.input;
    InvertMatrix3(m);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        // Relative to the expected entry, so where zero is expected the result has to be exactly
        // zero.
        const long double tolerance = std::fabs(c.expected[i][j]) * 1e-18L;
        EXPECT_NEAR(static_cast<double>(m[i][j] - c.expected[i][j]), 0.0,
                    static_cast<double>(tolerance))
            << i << "," << j;
      }
    }
  }
}

// Comparisons with NaN are false, so such a determinant does not count as below the tolerance.
// Returning the identity here would hide the bad input from the caller.
TEST(InvertMatrix3, NanDeterminantGivesNanEntries) {
  ExtMatrix3 m = Diagonal(NAN, 1, 1);
  InvertMatrix3(m);
  EXPECT_TRUE(std::isnan(m[0][0]));
}

TEST(NormalizeVector3, ScalesToUnitLengthOrZeroBelowTheTolerance) {
  struct Case {
    ExtVector3 input;
    ExtVector3 expected;
  };
  const Case cases[] = {
      {{3, 0, 4}, {0.6L, 0, 0.8L}},
      {{1e-21L, 0, 0}, {0, 0, 0}},  // squared length 1e-42 is below 1e-40
      {{1e-19L, 0, 0}, {1, 0, 0}},
      {{0, -5, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    ExtVector3 separate;
    NormalizeVector3(c.input, separate);
    ExtVector3 inPlace = c.input;
    // Input and output are the same object, so the length must be complete before the first
    // component is overwritten. The exact comparison below shows that both ways of calling agree.
    NormalizeVector3(inPlace, inPlace);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(static_cast<double>(separate[i]), static_cast<double>(c.expected[i]), 1e-18);
      EXPECT_EQ(separate[i], inPlace[i]);
    }
  }
}

TEST(Adjugate3, ProductWithMatrixIsDeterminantTimesIdentity) {
  // The unsymmetric matrix is needed to notice a forgotten transposition of the cofactors, which a
  // symmetric one would conceal. The symmetric one has determinant 40, so its product has 40 on
  // the diagonal.
  const ExtMatrix3 general = {{{2.5L, -1, 3}, {0.5L, 4, -2}, {7, 1.25L, -3}}};
  const ExtMatrix3 symmetric = {{{4, 1, -2}, {1, 3, 0.5L}, {-2, 0.5L, 5}}};
  for (const ExtMatrix3& m : {general, symmetric}) {
    ExtMatrix3 adjugate = m;
    Adjugate3(adjugate);
    ExtMatrix3 product;
    MultiplyMatrix3(m, adjugate, product);
    const long double d = Determinant3(m);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(static_cast<double>(product[i][j]), i == j ? static_cast<double>(d) : 0.0,
                    1e-15);
      }
    }
  }
  ExtMatrix3 adjugate = symmetric;
  Adjugate3(adjugate);
  // Mirrored entries are compared exactly, so their products and differences must round alike.
  EXPECT_EQ(adjugate[0][1], adjugate[1][0]);
  EXPECT_EQ(adjugate[0][2], adjugate[2][0]);
  EXPECT_EQ(adjugate[1][2], adjugate[2][1]);
}

// Small integers are multiplied and subtracted without rounding, so the terms cancel completely.
TEST(Determinant3, TwoEqualRowsOfSmallIntegersGiveExactlyZero) {
  EXPECT_EQ(Determinant3({{{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}}), 0.0L);
  EXPECT_EQ(Determinant3({{{7, -2, 9}, {7, -2, 9}, {3, 8, 1}}}), 0.0L);
  EXPECT_EQ(Determinant3({{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}}), 24.0L);
}

TEST(MultiplyMatrix, IdentityOnEitherSideReturnsTheOtherOperandBitForBit) {
  const ExtMatrix3 m3 = {{{0.1L, -2.3L, 1e-30L}, {4e20L, 5.5L, -6}, {7, 8.125L, 1.0L / 3}}};
  ExtMatrix3 out3;
  MultiplyMatrix3(kIdentity3, m3, out3);
  EXPECT_EQ(out3, m3);
  MultiplyMatrix3(m3, kIdentity3, out3);
  EXPECT_EQ(out3, m3);

  ExtMatrix4 m4;
  for (int i = 0; i < 4; ++i) {
    // Sevenths have no finite binary form, so an additional rounding in the product would show.
    for (int j = 0; j < 4; ++j) m4[i][j] = (i * 4 + j + 1) / 7.0L - 1.1L;
  }
  ExtMatrix4 out4;
  MultiplyMatrix4(kIdentity4, m4, out4);
  EXPECT_EQ(out4, m4);
  MultiplyMatrix4(m4, kIdentity4, out4);
  EXPECT_EQ(out4, m4);
}

TEST(MultiplyMatrix, FirstArgumentIsTheLeftFactor) {
  const ExtMatrix3 a = {{{1, 2, 0}, {0, 1, 0}, {0, 0, 1}}};
  const ExtMatrix3 b = {{{1, 0, 0}, {3, 1, 0}, {0, 0, 1}}};
  ExtMatrix3 out;
  MultiplyMatrix3(a, b, out);
  // The entry is 1 * 1 + 2 * 3 = 7.
  EXPECT_EQ(out[0][0], 7.0L);  // a*b; b*a would give 1
  EXPECT_EQ(out[1][0], 3.0L);

  ExtMatrix4 a4 = kIdentity4;
  ExtMatrix4 b4 = kIdentity4;
  // The two entries meet in the product through index 3, again 1 + 2 * 3; with the factors swapped
  // the result would be 1.
  a4[0][3] = 2;
  b4[3][0] = 3;
  ExtMatrix4 out4;
  MultiplyMatrix4(a4, b4, out4);
  EXPECT_EQ(out4[0][0], 7.0L);
}

// Each pair must be exchanged once, since a second exchange would restore the original.
TEST(TransposeMatrix3, ExchangesOffDiagonalPairs) {
  ExtMatrix3 m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  TransposeMatrix3(m);
  EXPECT_EQ(m, (ExtMatrix3{{{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}}));
}

}  // namespace
}  // namespace ahrs
