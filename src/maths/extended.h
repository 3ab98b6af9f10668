#pragma once
// Fixed-size vectors and matrices in 80-bit extended precision, and the small kit of
// operations the eigen solver and the ellipsoid fit are built from. Every operation is
// written out entry by entry in a fixed order, so results are reproducible bit for bit.
// Matrices are row-major ([row][column]); the inverse is the adjugate over the determinant
// (Cramer's rule), exact enough for the well-conditioned 3x3 matrices it meets.

#include <array>
#include <limits>

namespace ahrs {

// The calibration maths is defined in double-extended precision (a 64-bit significand):
// its results, and the firmware numbers printed from them, depend on it. Where long double
// is only a double (MSVC, clang-cl, gcc with -mlong-double-64, Apple and Windows on ARM) the fits
// would still compile and pass loose tests while quietly losing eleven bits.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double has fewer than 64 significand bits, so the calibration maths would "
              "lose precision: build with MinGW-w64 (gcc or clang) on Windows, or with any gcc "
              "or clang on x86-64 Linux, where long double is the x87 80-bit format");
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
// On x86 it is the x87 80-bit format, whose rounding the stored results are checked against.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format on x86");
#endif

using ExtVector3 = std::array<long double, 3>;
using ExtMatrix3 = std::array<std::array<long double, 3>, 3>;  // [row][column]
using ExtMatrix4 = std::array<std::array<long double, 4>, 4>;  // [row][column]

// Bounds |determinant| in InvertMatrix3 and the squared length in NormalizeVector3: far
// below any determinant or length the fits produce (a shape matrix of semi-axes near 1e4
// raw units has a determinant near 1e-24), so only an exactly singular or vanishing input
// takes the fallback, before it could overflow.
inline constexpr long double kitTolerance = 1e-40L;

inline constexpr ExtMatrix3 kIdentity3 = {
    {{1.0L, 0.0L, 0.0L}, {0.0L, 1.0L, 0.0L}, {0.0L, 0.0L, 1.0L}}};
inline constexpr ExtMatrix4 kIdentity4 = {{{1.0L, 0.0L, 0.0L, 0.0L},
                                           {0.0L, 1.0L, 0.0L, 0.0L},
                                           {0.0L, 0.0L, 1.0L, 0.0L},
                                           {0.0L, 0.0L, 0.0L, 1.0L}}};

// out = a * b (a is the left factor). out must not share storage with a or b.
void MultiplyMatrix4(const ExtMatrix4& a, const ExtMatrix4& b, ExtMatrix4& out);
// out = a * b (a is the left factor). out must not share storage with a or b.
void MultiplyMatrix3(const ExtMatrix3& a, const ExtMatrix3& b, ExtMatrix3& out);

long double Determinant3(const ExtMatrix3& m);
// In place: m becomes its adjugate, so that m * adj(m) = det(m) * I for m as passed.
void Adjugate3(ExtMatrix3& m);
// In place: every entry multiplied by f.
void ScaleMatrix3(ExtMatrix3& m, long double f);
// In place: the inverse, or the identity when |det| < kitTolerance. A NaN determinant
// is not below the tolerance, so NaN entries come out as NaN.
void InvertMatrix3(ExtMatrix3& m);
// In place transpose.
void TransposeMatrix3(ExtMatrix3& m);
// out = v / |v|, or the zero vector when |v|^2 < kitTolerance. out may be v itself.
void NormalizeVector3(const ExtVector3& v, ExtVector3& out);

}  // namespace ahrs
