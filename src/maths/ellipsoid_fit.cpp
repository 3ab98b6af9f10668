#include "maths/ellipsoid_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "maths/lanes.h"
#include "maths/symmetric_eigen.h"

namespace ahrs {

StandardCalibration FitStandardCalibration(const MagSample* samples, int count) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  StandardCalibration s;
  s.minX = s.minY = s.minZ = kInf;
  s.maxX = s.maxY = s.maxZ = -kInf;
  for (int i = 0; i < count; ++i) {
    // Written as selections, which compile to minss and maxss; a NaN never replaces a limit.
    const MagSample& v = samples[i];
    s.minX = v.x < s.minX ? v.x : s.minX;
    s.maxX = v.x > s.maxX ? v.x : s.maxX;
    s.minY = v.y < s.minY ? v.y : s.minY;
    s.maxY = v.y > s.maxY ? v.y : s.maxY;
    s.minZ = v.z < s.minZ ? v.z : s.minZ;
    s.maxZ = v.z > s.maxZ ? v.z : s.maxZ;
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
    {0, 0, 0, 0},                              // the constant 1
};

// The design matrix of samples[0..count-1] by columns of `stride` entries: column k holds
// term k of the quadric at every sample (x^2, y^2, z^2, xy*2, xz*2, yz*2, x*2, y*2, z*2),
// each exact in double. Entries up to the next multiple of kLanes are formed from zeros.
[[gnu::always_inline]] inline void FormDesignColumnsIn(const MagSample* samples, int count,
                                                       int stride, double* columns) {
  double* c[9];
  for (int k = 0; k < 9; ++k) c[k] = columns + static_cast<std::size_t>(k) * stride;
  for (int i = 0; i < count; ++i) {
    c[6][i] = samples[i].x;
    c[7][i] = samples[i].y;
    c[8][i] = samples[i].z;
  }
  const int padded = (count + kLanes - 1) / kLanes * kLanes;
  for (int i = count; i < padded; ++i) c[6][i] = c[7][i] = c[8][i] = 0.0;
  const Lanes8 two = {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
  for (int i = 0; i < padded; i += kLanes) {
    Lanes8 x, y, z;
    std::memcpy(&x, c[6] + i, sizeof x);
    std::memcpy(&y, c[7] + i, sizeof y);
    std::memcpy(&z, c[8] + i, sizeof z);
    auto store = [i, &c](int k, const Lanes8& term) { std::memcpy(c[k] + i, &term, sizeof term); };
    store(0, x * x);
    store(1, y * y);
    store(2, z * z);
    store(3, x * y * two);
    store(4, x * z * two);
    store(5, y * z * two);
    store(6, x * two);
    store(7, y * two);
    store(8, z * two);
  }
}

void FormDesignColumnsPlain(const MagSample* samples, int count, int stride, double* columns) {
  FormDesignColumnsIn(samples, count, stride, columns);
}
#ifdef AHRSCOPE_AVX512_KERNELS
[[gnu::target("avx512f")]] void FormDesignColumnsWide(const MagSample* samples, int count,
                                                      int stride, double* columns) {
  FormDesignColumnsIn(samples, count, stride, columns);
}
#endif

// Fits of fewer samples than this stay on one thread: waking the helper costs more than it
// saves there.
constexpr int kParallelFrom = 2048;

}  // namespace

CalibrationFitter::CalibrationFitter(bool helperThread) : threads_(helperThread) {
  for (std::vector<double>& columns : chunkColumns_) {
    columns.resize(static_cast<std::size_t>(kTerms) * kChunk);
  }
  PlanNormalEquations();
}

CalibrationFitter::~CalibrationFitter() = default;

void CalibrationFitter::PlanNormalEquations() {
  struct Distinct {
    Monomial monomial;
    int shared, other;
  };
  std::vector<Distinct> distinct;
  // Entries N[j][k] with k >= j, and rhs[j] as the product with the constant 1.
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
        // Plain sums of a term are formed together.
        distinct.push_back(k == kOnes ? Distinct{product, kOnes, j} : Distinct{product, j, k});
      }
      const int twos = product.twos - distinct[found].monomial.twos;
      entries_.push_back({j, k, found, std::ldexp(1.0L, twos)});
    }
  }
  // Distinct sums that share a column are formed together, up to kMaxBlock per pass.
  std::vector<SumBlock> blocks;
  for (int shared = 0; shared <= kOnes; ++shared) {
    SumBlock block;
    block.shared = shared;
    for (size_t d = 0; d < distinct.size(); ++d) {
      if (distinct[d].shared != shared) continue;
      block.others[block.width] = distinct[d].other;
      block.sums[block.width] = static_cast<int>(d);
      if (++block.width == kMaxBlock) {
        blocks.push_back(block);
        block.width = 0;
      }
    }
    if (block.width > 0) blocks.push_back(block);
  }
  // Each block goes to the part with less work so far: a product and a sum per entry, one
  // load of the shared column per sample.
  std::array<int, kParts> work{};
  for (const SumBlock& block : blocks) {
    const int part = work[1] < work[0] ? 1 : 0;
    partBlocks_[part].push_back(block);
    work[part] += 2 * block.width + 1;
  }
}

template <int width>
void CalibrationFitter::AccumulateBlock(const SumBlock& block, const double* columns, int count) {
  static_assert(width >= 1 && width <= kMaxBlock);
  auto column = [columns](int term) { return columns + static_cast<size_t>(term) * kChunk; };
  // Named accumulators stay in registers; each sum goes on from where the last chunk left it.
  const double* c0 = column(block.others[0]);
  const double* c1 = column(block.others[width > 1 ? 1 : 0]);
  const double* c2 = column(block.others[width > 2 ? 2 : 0]);
  const double* c3 = column(block.others[width > 3 ? 3 : 0]);
  long double s0 = sums_[block.sums[0]];
  long double s1 = width > 1 ? sums_[block.sums[1]] : 0.0L;
  long double s2 = width > 2 ? sums_[block.sums[2]] : 0.0L;
  long double s3 = width > 3 ? sums_[block.sums[3]] : 0.0L;
  if (block.shared == kOnes) {
    // Products with the constant 1 are the terms themselves, exactly.
    for (int i = 0; i < count; ++i) {
      s0 += static_cast<long double>(c0[i]);
      if constexpr (width > 1) s1 += static_cast<long double>(c1[i]);
      if constexpr (width > 2) s2 += static_cast<long double>(c2[i]);
      if constexpr (width > 3) s3 += static_cast<long double>(c3[i]);
    }
  } else {
    const double* shared = column(block.shared);
    for (int i = 0; i < count; ++i) {
      const long double d = shared[i];
      s0 += static_cast<long double>(c0[i]) * d;
      if constexpr (width > 1) s1 += static_cast<long double>(c1[i]) * d;
      if constexpr (width > 2) s2 += static_cast<long double>(c2[i]) * d;
      if constexpr (width > 3) s3 += static_cast<long double>(c3[i]) * d;
    }
  }
  const long double sums[kMaxBlock] = {s0, s1, s2, s3};
  for (int w = 0; w < width; ++w) sums_[block.sums[w]] = sums[w];
}

void CalibrationFitter::FormDesignColumns(const MagSample* samples, int count, double* columns) {
#ifdef AHRSCOPE_AVX512_KERNELS
  if (HasAvx512()) return FormDesignColumnsWide(samples, count, kChunk, columns);
#endif
  FormDesignColumnsPlain(samples, count, kChunk, columns);
}

void CalibrationFitter::FormPartSums(int part, const MagSample* samples, int n) {
  const std::vector<SumBlock>& blocks = partBlocks_[part];
  for (const SumBlock& block : blocks) {
    for (int w = 0; w < block.width; ++w) sums_[block.sums[w]] = 0.0L;
  }
  double* columns = chunkColumns_[part].data();
  for (int begin = 0; begin < n; begin += kChunk) {
    const int count = std::min(kChunk, n - begin);
    FormDesignColumns(samples + begin, count, columns);
    for (const SumBlock& block : blocks) {
      switch (block.width) {
        case 4:
          AccumulateBlock<4>(block, columns, count);
          break;
        case 3:
          AccumulateBlock<3>(block, columns, count);
          break;
        case 2:
          AccumulateBlock<2>(block, columns, count);
          break;
        default:
          AccumulateBlock<1>(block, columns, count);
          break;
      }
    }
  }
}

void CalibrationFitter::FitQuadric(const MagSample* samples, int n) {
  // Normal equations of D q = (1, ..., 1): N[j][k] = sum_i D[i][k] D[i][j] and
  // rhs[j] = sum_i D[i][j], each summed from sample 0 upward; the parts form different sums.
  if (n >= kParallelFrom) {
    threads_.Run([this, samples, n](int part) { FormPartSums(part, samples, n); });
  } else {
    for (int part = 0; part < kParts; ++part) FormPartSums(part, samples, n);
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
