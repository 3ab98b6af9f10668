#include "maths/ellipsoid_fit.h"

#include <cmath>
#include <limits>

#include "maths/symmetric_eigen.h"

namespace ahrs {

StandardCalibration FitStandardCalibration(const MagSample* samples, int count) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  StandardCalibration s;
  s.minX = s.minY = s.minZ = kInf;
  s.maxX = s.maxY = s.maxZ = -kInf;
  for (int i = 0; i < count; ++i) {
    const MagSample& v = samples[i];
    if (v.x < s.minX) s.minX = v.x;
    if (v.x > s.maxX) s.maxX = v.x;
    if (v.y < s.minY) s.minY = v.y;
    if (v.y > s.maxY) s.maxY = v.y;
    if (v.z < s.minZ) s.minZ = v.z;
    if (v.z > s.maxZ) s.maxZ = v.z;
  }
  auto offset = [](float min, float max) {
    return static_cast<float>((static_cast<long double>(min) + max) / 2.0L);
  };
  auto scale = [](float max, float storedOffset) {
    return static_cast<float>(100.0L / (static_cast<long double>(max) - storedOffset));
  };
  s.offsetX = offset(s.minX, s.maxX);
  s.offsetY = offset(s.minY, s.maxY);
  s.offsetZ = offset(s.minZ, s.maxZ);
  s.scaleX = scale(s.maxX, s.offsetX);
  s.scaleY = scale(s.maxY, s.offsetY);
  s.scaleZ = scale(s.maxZ, s.offsetZ);
  return s;
}

namespace {

// Every design term is 2^twos * x^px * y^py * z^pz and is exact (a product of two floats
// has at most 48 significant bits). A product of two terms is therefore a monomial
// rounded once and scaled by a power of two, and so is each partial sum; float inputs
// are far from the extended range's limits, so the scaling is exact. Entries of the
// normal equations that share a monomial (sum x^2 y^2 and sum (2xy)^2, say) thus differ
// exactly by a power of two. Only the distinct sums are formed; every entry is still, bit
// for bit, the sum of its own products from sample 0 upward.
struct Monomial {
  int px, py, pz, twos;
};

constexpr Monomial kTermMonomials[10] = {
    {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0},  // x^2, y^2, z^2
    {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1},  // 2xy, 2xz, 2yz
    {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},  // 2x, 2y, 2z
    {0, 0, 0, 0},                              // the constant 1 (column of ones)
};

}  // namespace

CalibrationFitter::CalibrationFitter()
    : designColumns_(static_cast<size_t>(kMaxSamples) * (kTerms + 1)) {
  double* ones = MutableColumn(kOnes);
  for (int i = 0; i < kMaxSamples; ++i) ones[i] = 1.0;
  PlanNormalEquations();
}

void CalibrationFitter::PlanNormalEquations() {
  struct Distinct {
    Monomial monomial;
    int shared, other;
  };
  std::vector<Distinct> distinct;
  // Entries N[j][k] with k >= j, and rhs[j] as the product with the column of ones.
  for (int j = 0; j < kTerms; ++j) {
    for (int k = j; k <= kOnes; ++k) {
      const Monomial& a = kTermMonomials[j];
      const Monomial& b = kTermMonomials[k];
      const Monomial product = {a.px + b.px, a.py + b.py, a.pz + b.pz, a.twos + b.twos};
      int found = -1;
      for (size_t d = 0; d < distinct.size() && found < 0; ++d) {
        const Monomial& m = distinct[d].monomial;
        if (m.px == product.px && m.py == product.py && m.pz == product.pz) {
          found = static_cast<int>(d);
        }
      }
      if (found < 0) {
        found = static_cast<int>(distinct.size());
        // Plain sums of a term share the column of ones.
        distinct.push_back(k == kOnes ? Distinct{product, kOnes, j} : Distinct{product, j, k});
      }
      const int twos = product.twos - distinct[found].monomial.twos;
      entries_.push_back({j, k, found, std::ldexp(1.0L, twos)});
    }
  }
  // Distinct sums that share a column are formed together, up to kMaxBlock per pass.
  for (int shared = 0; shared <= kOnes; ++shared) {
    SumBlock block;
    block.shared = shared;
    for (size_t d = 0; d < distinct.size(); ++d) {
      if (distinct[d].shared != shared) continue;
      block.others[block.width] = distinct[d].other;
      block.sums[block.width] = static_cast<int>(d);
      if (++block.width == kMaxBlock) {
        blocks_.push_back(block);
        block.width = 0;
      }
    }
    if (block.width > 0) blocks_.push_back(block);
  }
}

template <int width>
void CalibrationFitter::AccumulateBlock(const SumBlock& block, int n) {
  static_assert(width >= 1 && width <= kMaxBlock);
  // Named accumulators stay in registers; each sum runs from sample 0 upward on its own.
  const double* shared = Column(block.shared);
  const double* c0 = Column(block.others[0]);
  const double* c1 = Column(block.others[width > 1 ? 1 : 0]);
  const double* c2 = Column(block.others[width > 2 ? 2 : 0]);
  const double* c3 = Column(block.others[width > 3 ? 3 : 0]);
  long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
  for (int i = 0; i < n; ++i) {
    const long double d = shared[i];
    s0 += static_cast<long double>(c0[i]) * d;
    if constexpr (width > 1) s1 += static_cast<long double>(c1[i]) * d;
    if constexpr (width > 2) s2 += static_cast<long double>(c2[i]) * d;
    if constexpr (width > 3) s3 += static_cast<long double>(c3[i]) * d;
  }
  const long double sums[kMaxBlock] = {s0, s1, s2, s3};
  for (int w = 0; w < width; ++w) sums_[block.sums[w]] = sums[w];
}

void CalibrationFitter::FormNormalEquations(int n) {
  for (const SumBlock& block : blocks_) {
    switch (block.width) {
      case 4:
        AccumulateBlock<4>(block, n);
        break;
      case 3:
        AccumulateBlock<3>(block, n);
        break;
      case 2:
        AccumulateBlock<2>(block, n);
        break;
      default:
        AccumulateBlock<1>(block, n);
        break;
    }
  }
  for (const EntrySource& entry : entries_) {
    const long double value = sums_[entry.sum] * entry.scale;
    if (entry.column == kOnes) {
      rhs_[entry.row] = value;
    } else {
      normal_[entry.row][entry.column] = value;
      normal_[entry.column][entry.row] = value;
    }
  }
}

void CalibrationFitter::FitQuadric(const MagSample* samples, int n) {
  // Design matrix by columns: column k holds term k of the quadric at every sample
  // (x^2, y^2, z^2, xy*2, xz*2, yz*2, x*2, y*2, z*2), each exact.
  double* c[kTerms];
  for (int k = 0; k < kTerms; ++k) c[k] = MutableColumn(k);
  for (int i = 0; i < n; ++i) {
    const long double x = samples[i].x, y = samples[i].y, z = samples[i].z;
    c[0][i] = static_cast<double>(x * x);
    c[1][i] = static_cast<double>(y * y);
    c[2][i] = static_cast<double>(z * z);
    c[3][i] = static_cast<double>(x * y * 2.0L);
    c[4][i] = static_cast<double>(x * z * 2.0L);
    c[5][i] = static_cast<double>(y * z * 2.0L);
    c[6][i] = static_cast<double>(x * 2.0L);
    c[7][i] = static_cast<double>(y * 2.0L);
    c[8][i] = static_cast<double>(z * 2.0L);
  }
  // Normal equations of D q = (1, ..., 1): N[j][k] = sum_i D[i][k] D[i][j] and
  // rhs[j] = sum_i D[i][j], each summed from sample 0 upward.
  FormNormalEquations(n);
  SolveLinearSystem(kTerms, normal_, rhs_, coefficients_);
}

namespace {

// The quadric moved to its centre o: the centre solves -A3 o = (q6, q7, q8), A3 the
// upper-left 3x3 block of the algebraic matrix A, with (x, y, z, 1) A (x, y, z, 1)^T = 0;
// then R = (T A) T^T with T the translation by o.
void CentreQuadric(const ExtVector9& q, ExtVector9& centre, ExtMatrix4& r) {
  const ExtMatrix4 a = {{{q[0], q[3], q[4], q[6]},
                         {q[3], q[1], q[5], q[7]},
                         {q[4], q[5], q[2], q[8]},
                         {q[6], q[7], q[8], -1.0L}}};
  ExtMatrix9 centreSystem{};
  ExtVector9 centreRhs{};
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) centreSystem[j][k] = -a[j][k];
    centreRhs[j] = q[6 + j];
  }
  SolveLinearSystem(3, centreSystem, centreRhs, centre);

  ExtMatrix4 t = kIdentity4;
  t[3][0] = centre[0];
  t[3][1] = centre[1];
  t[3][2] = centre[2];
  ExtMatrix4 tTransposed = kIdentity4;
  tTransposed[0][3] = centre[0];
  tTransposed[1][3] = centre[1];
  tTransposed[2][3] = centre[2];
  ExtMatrix4 ta;
  MultiplyMatrix4(t, a, ta);
  MultiplyMatrix4(ta, tTransposed, r);
}

// The shape S of the centred quadric, (p - o)^T S (p - o) = 1, and its principal axes:
// eigenvalue k is 1 / r_k^2 for semi-axis r_k, row k of `axes` its direction. False when it
// is no ellipsoid: a zero constant term or an eigenvalue that is not positive (hyperboloid,
// cylinder, plane, NaN).
bool ShapeAxes(const ExtMatrix4& r, ExtVector3& eigenvalues, ExtMatrix3& axes) {
  ExtMatrix3 shape;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) shape[j][k] = -r[j][k] / r[3][3];
  }
  SymmetricEigen3(shape, eigenvalues, axes);
  return r[3][3] != 0.0L && eigenvalues[0] > 0.0L && eigenvalues[1] > 0.0L && eigenvalues[2] > 0.0L;
}

// W = E^T diag(rho / r_k) E = sum_k (rho / r_k) e_k e_k^T: symmetric, shrinking every
// semi-axis to the shortest one, rho, so corrected samples keep raw units.
ExtMatrix3 CorrectionTransform(const ExtVector3& eigenvalues, const ExtMatrix3& axes) {
  ExtVector3 radii;
  for (int k = 0; k < 3; ++k) radii[k] = std::sqrt(1.0L / eigenvalues[k]);
  ExtMatrix3 scaling = {{{radii[0], 0.0L, 0.0L}, {0.0L, radii[1], 0.0L}, {0.0L, 0.0L, radii[2]}}};
  InvertMatrix3(scaling);
  long double rho = radii[0];
  if (radii[1] < rho) rho = radii[1];
  if (radii[2] < rho) rho = radii[2];
  ScaleMatrix3(scaling, rho);

  ExtMatrix3 axesTransposed = axes;
  TransposeMatrix3(axesTransposed);
  ExtMatrix3 product;
  MultiplyMatrix3(axesTransposed, scaling, product);
  ExtMatrix3 transform;
  MultiplyMatrix3(product, axes, transform);
  return transform;
}

}  // namespace

std::string CalibrationFitter::FitCalibration(const MagSample* samples, int count,
                                              StandardCalibration& standard,
                                              ExtendedCalibration& extended) {
  if (count < kTerms) return kTooFewSamplesMessage;
  const int n = count < kMaxSamples ? count : kMaxSamples;
  const StandardCalibration newStandard = FitStandardCalibration(samples, n);

  FitQuadric(samples, n);
  ExtVector9 centre{};
  ExtMatrix4 centred;
  CentreQuadric(coefficients_, centre, centred);
  ExtVector3 eigenvalues;
  ExtMatrix3 axes;
  if (!ShapeAxes(centred, eigenvalues, axes)) return kNotAnEllipsoidMessage;
  const ExtMatrix3 transform = CorrectionTransform(eigenvalues, axes);

  // Compute into locals, store both only when every stored value is a number.
  ExtendedCalibration newExtended;
  bool finite = true;
  for (int j = 0; j < 3; ++j) {
    newExtended.center[j] = static_cast<float>(centre[j]);
    finite = finite && std::isfinite(newExtended.center[j]);
    for (int k = 0; k < 3; ++k) {
      newExtended.transform[j][k] = static_cast<float>(transform[j][k]);
      finite = finite && std::isfinite(newExtended.transform[j][k]);
    }
  }
  finite = finite && std::isfinite(newStandard.scaleX) && std::isfinite(newStandard.scaleY) &&
           std::isfinite(newStandard.scaleZ);
  if (!finite) return kNotAnEllipsoidMessage;

  standard = newStandard;
  extended = newExtended;
  return "";
}

}  // namespace ahrs
