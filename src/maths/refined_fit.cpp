#include "maths/refined_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "maths/extended.h"
#include "maths/lanes.h"
#include "maths/linear_solver.h"
#include "maths/symmetric_eigen.h"
#include "maths/two_way_split.h"

namespace ahrs {
namespace {

// The nine unknowns of the geometric fit: the centre, then the symmetric L by its
// diagonal (00, 11, 22) and its upper triangle (01, 02, 12).
constexpr int kUnknowns = 9;
using Parameters = ExtVector9;

// A start from the algebraic fit is within a few steps of the minimum; far more steps
// than that mean the cost surface is flat (a partial capture) and the result is not
// trusted anyway.
constexpr int kMaxIterations = 100;
// Damping: start mild, as the algebraic start is already close; give up once a step of
// this damping still cannot lower the cost, since then the cost is flat to working
// precision at the current point.
constexpr long double kInitialDamping = 1e-3L;
constexpr long double kMinDamping = 1e-12L;
constexpr long double kMaxDamping = 1e12L;
// Converged when an accepted step lowers the cost by less than this share of it, or moves
// no unknown by more than this (normalised units, where the field's radius is about 1).
// Both far below float precision, the precision the result is stored in.
constexpr long double kRelativeCostTolerance = 1e-14L;
constexpr long double kStepTolerance = 1e-12L;
// The fitted centre must stay within this many times the samples' largest distance from
// their mean, and so must the longest semi-axis: a cap of directions lets a free
// geometric fit slide the centre out along the cap's axis while the radius grows with it.
constexpr long double kReach = 1.0L;
constexpr long double kSemiAxisReach = 2.0L;

struct Normalisation {
  ExtVector3 mean{};
  long double scale = 0.0L;  // RMS distance from the mean
  long double inverseScale = 0.0L;
  long double maxDistance = 0.0L;  // largest distance from the mean, normalised
};

Normalisation Normalise(const MagSample* samples, int n) {
  Normalisation norm;
  long double sum[3] = {0.0L, 0.0L, 0.0L};
  for (int i = 0; i < n; ++i) {
    sum[0] += samples[i].x;
    sum[1] += samples[i].y;
    sum[2] += samples[i].z;
  }
  for (int k = 0; k < 3; ++k) norm.mean[k] = sum[k] / n;
  long double sumSq = 0.0L;
  long double maxSq = 0.0L;
  for (int i = 0; i < n; ++i) {
    const long double dx = samples[i].x - norm.mean[0];
    const long double dy = samples[i].y - norm.mean[1];
    const long double dz = samples[i].z - norm.mean[2];
    const long double sq = dx * dx + dy * dy + dz * dz;
    sumSq += sq;
    maxSq = std::max(maxSq, sq);
  }
  norm.scale = std::sqrt(sumSq / n);
  norm.inverseScale = 1.0L / norm.scale;
  norm.maxDistance = norm.scale > 0.0L ? std::sqrt(maxSq) / norm.scale : 0.0L;
  return norm;
}

ExtVector3 NormalisedSample(const MagSample& s, const Normalisation& norm) {
  return {(s.x - norm.mean[0]) * norm.inverseScale, (s.y - norm.mean[1]) * norm.inverseScale,
          (s.z - norm.mean[2]) * norm.inverseScale};
}

ExtMatrix3 SymmetricFromParameters(const Parameters& p) {
  return {{{p[3], p[6], p[7]}, {p[6], p[4], p[8]}, {p[7], p[8], p[5]}}};
}

// Square root of a positive-definite symmetric matrix from its eigensystem, or false when
// an eigenvalue is not positive (not an ellipsoid).
bool SymmetricSquareRoot(const ExtMatrix3& m, ExtMatrix3& root) {
  ExtVector3 values;
  ExtMatrix3 vectors;  // row k: eigenvector k
  SymmetricEigen3(m, values, vectors);
  if (!(values[2] > 0.0L)) return false;  // descending order; NaN fails too
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      long double sum = 0.0L;
      for (int e = 0; e < 3; ++e) sum += vectors[e][j] * std::sqrt(values[e]) * vectors[e][k];
      root[j][k] = sum;
    }
  }
  return true;
}

// Passes over fewer samples than this run on one thread: waking a helper costs more than it
// saves there.
constexpr int kParallelFrom = 2048;
// Samples are produced and summed in chunks of this many; it is also the block of the
// Gauss-Newton gradient's partial sums (see Linearise).
constexpr int kChunk = 256;

// Per-sample terms of a pass: up to nine doubles each, with what else the pass needs. Every
// entry is written by the pass before it is read, so the room is not cleared first.
struct TermRows {
  std::unique_ptr<double[]> terms;            // kUnknowns per sample
  std::unique_ptr<long double[]> residuals;   // Linearise: |L (u - c)| - 1
  std::unique_ptr<unsigned char[]> directed;  // Linearise: the sample has a direction
  int first = 0;                              // index of the sample in row 0

  void Reserve(int count) {
    const auto n = static_cast<std::size_t>(count);
    terms.reset(new double[n * kUnknowns]);
    residuals.reset(new long double[n]);
    directed.reset(new unsigned char[n]);
  }
  const double* TermsOf(int sample) const {
    return &terms[static_cast<std::size_t>(sample - first) * kUnknowns];
  }
};

// What a fit's passes share: the helper thread (the caller's, or one of its own), the rows the
// helper produces and the chunk rows of the caller's thread, allocated once per fit.
struct Workspace {
  Workspace(int n, TwoWaySplit* shared)
      : own(shared || n < kParallelFrom ? nullptr : std::make_unique<TwoWaySplit>()),
        threads(n < kParallelFrom ? nullptr
                : shared          ? shared
                                  : own.get()),
        // The caller's thread also sums every row, so it produces somewhat fewer of them.
        split(threads && threads->parallel() ? n * 7 / 15 : n) {
    helperRows.Reserve(n - split);
    helperRows.first = split;
    chunkRows.Reserve(kChunk);
  }
  // part(0), then part(1): on two threads when the capture is large.
  void Run(const std::function<void(int)>& part) {
    if (threads) {
      threads->Run(part);
    } else {
      part(0);
      part(1);
    }
  }
  std::unique_ptr<TwoWaySplit> own;
  TwoWaySplit* threads;
  int split;  // samples [split, n) are the helper's
  TermRows helperRows;
  TermRows chunkRows;
};

// Runs a pass: `produce(begin, end, rows)` writes the rows of samples [begin, end), and
// `sum(rows, begin, end)` adds them to the pass's sums, always in sample order: the
// helper produces the rows from the split on while the caller produces and sums the rows
// before it, then the caller sums the helper's.
template <typename Produce, typename Sum>
void RunPass(Workspace& work, int n, const Produce& produce, const Sum& sum) {
  work.Run([&](int part) {
    if (part == 1) {
      if (work.split < n) produce(work.split, n, work.helperRows);
      return;
    }
    for (int begin = 0; begin < work.split; begin += kChunk) {
      const int end = std::min(work.split, begin + kChunk);
      work.chunkRows.first = begin;
      produce(begin, end, work.chunkRows);
      sum(work.chunkRows, begin, end);
    }
  });
  if (work.split < n) sum(work.helperRows, work.split, n);
}

// The sums of the algebraic start: every product of two of the ten terms
// (u^2, v^2, w^2, 2uv, 2uw, 2vw, 2u, 2v, 2w, 1), each from sample 0 upward.
struct StartSums {
  // [j][k] for k < 8 and j < 10: term j times term k.
  double square[kUnknowns + 1][kLanes] = {};
  double t8t8 = 0.0, t8 = 0.0;  // term 8 squared, term 8 (times the constant term)
};

[[gnu::always_inline]] inline void SumStartRows(const TermRows& rows, int begin, int end,
                                                StartSums& sums) {
  Lanes8 square[kUnknowns + 1];
#pragma GCC unroll 10
  for (int j = 0; j <= kUnknowns; ++j) std::memcpy(&square[j], sums.square[j], sizeof(Lanes8));
  double t8t8 = sums.t8t8, t8 = sums.t8;
  for (int i = begin; i < end; ++i) {
    const double* t = rows.TermsOf(i);
    Lanes8 head;
    std::memcpy(&head, t, sizeof head);
#pragma GCC unroll 9
    for (int j = 0; j < kUnknowns; ++j) {
      const Lanes8 tj = {t[j], t[j], t[j], t[j], t[j], t[j], t[j], t[j]};
      square[j] += tj * head;
    }
    square[kUnknowns] += head;  // times the constant term, 1: exact
    t8t8 += t[8] * t[8];
    t8 += t[8];
  }
#pragma GCC unroll 10
  for (int j = 0; j <= kUnknowns; ++j) std::memcpy(sums.square[j], &square[j], sizeof(Lanes8));
  sums.t8t8 = t8t8;
  sums.t8 = t8;
}

void SumStartRowsPlain(const TermRows& rows, int begin, int end, StartSums& sums) {
  SumStartRows(rows, begin, end, sums);
}
#ifdef AHRSCOPE_AVX512_KERNELS
[[gnu::target("avx512f")]] void SumStartRowsWide(const TermRows& rows, int begin, int end,
                                                 StartSums& sums) {
  SumStartRows(rows, begin, end, sums);
}
#endif

void SumStart(const TermRows& rows, int begin, int end, StartSums& sums) {
#ifdef AHRSCOPE_AVX512_KERNELS
  if (HasAvx512()) return SumStartRowsWide(rows, begin, end, sums);
#endif
  SumStartRowsPlain(rows, begin, end, sums);
}

// Algebraic start on the normalised samples: the quadric u'Au + 2b'u = 1, its centre
// c = -A^-1 b and shape S = A / (1 + c'Ac), then L = S^(1/2).
bool AlgebraicStart(const MagSample* samples, int n, const Normalisation& norm, Workspace& work,
                    Parameters& start) {
  // A start needs no more than double sums; normalised terms are all of order 1.
  StartSums sums;
  RunPass(
      work, n,
      [&](int begin, int end, TermRows& rows) {
        for (int i = begin; i < end; ++i) {
          const ExtVector3 v = NormalisedSample(samples[i], norm);
          const double u[3] = {static_cast<double>(v[0]), static_cast<double>(v[1]),
                               static_cast<double>(v[2])};
          double* t = &rows.terms[static_cast<std::size_t>(i - rows.first) * kUnknowns];
          t[0] = u[0] * u[0];
          t[1] = u[1] * u[1];
          t[2] = u[2] * u[2];
          t[3] = 2.0 * u[0] * u[1];
          t[4] = 2.0 * u[0] * u[2];
          t[5] = 2.0 * u[1] * u[2];
          t[6] = 2.0 * u[0];
          t[7] = 2.0 * u[1];
          t[8] = 2.0 * u[2];
        }
      },
      [&](const TermRows& rows, int begin, int end) { SumStart(rows, begin, end, sums); });
  // Sum j, k of the terms (k >= j; k = 9 is the constant term, the right-hand side).
  auto sum = [&sums](int j, int k) {
    if (k < kLanes) return sums.square[j][k];
    if (j < kLanes) return sums.square[k][j];
    return k == 8 ? sums.t8t8 : sums.t8;
  };
  ExtMatrix9 normal;
  ExtVector9 rhs;
  for (int j = 0; j < kUnknowns; ++j) {
    rhs[j] = sum(j, kUnknowns);
    for (int k = j; k < kUnknowns; ++k) normal[j][k] = normal[k][j] = sum(j, k);
  }
  ExtVector9 q{};
  SolveLinearSystem(kUnknowns, normal, rhs, q);

  const ExtMatrix3 a = {{{q[0], q[3], q[4]}, {q[3], q[1], q[5]}, {q[4], q[5], q[2]}}};
  ExtMatrix3 inverse = a;
  if (!(std::fabs(Determinant3(a)) > kitTolerance)) return false;
  InvertMatrix3(inverse);
  ExtVector3 centre;
  for (int j = 0; j < 3; ++j) {
    centre[j] = -(inverse[j][0] * q[6] + inverse[j][1] * q[7] + inverse[j][2] * q[8]);
  }
  long double constant = 1.0L;  // 1 + c'Ac
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) constant += centre[j] * a[j][k] * centre[k];
  }
  ExtMatrix3 shape = a;
  ScaleMatrix3(shape, 1.0L / constant);
  ExtMatrix3 root;
  if (!SymmetricSquareRoot(shape, root)) return false;
  start = {centre[0],  centre[1],  centre[2],  root[0][0], root[1][1],
           root[2][2], root[0][1], root[0][2], root[1][2]};
  for (long double v : start) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// One sample's residual r = |L (u - c)| - 1 and its row of the Jacobian. With
// d = u - c and g = L d / |L d|:
//   dr/dc = -L g,  dr/dL_jj = g_j d_j,  dr/dL_jk = g_j d_k + g_k d_j  (j < k).
// The residual is formed in extended precision; the derivatives only steer the step, so
// double is ample for them. A sample exactly at the centre has no direction and no row.
//
// Two steps per chunk of samples: the extended arithmetic one sample after the other, which
// leaves d, L d and |L d| rounded to double and the residual as two doubles (80-bit stores
// are slow), then the double arithmetic of the rows in lanes.
struct ResidualParts {
  double d[3][kChunk];
  double w[3][kChunk];
  double length[kChunk];
};

// The double part of the rows of samples [0, count) of a chunk, written from row `first`.
[[gnu::always_inline]] inline void FormResidualRowsIn(const ResidualParts& parts, int count,
                                                      const double (&lDouble)[3][3], double* rows) {
  const int padded = (count + kLanes - 1) / kLanes * kLanes;
  Lanes8 lanesOfL[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      const double v = lDouble[j][k];
      lanesOfL[j][k] = Lanes8{v, v, v, v, v, v, v, v};
    }
  }
  double column[kUnknowns][kChunk];
  for (int i = 0; i < padded; i += kLanes) {
    Lanes8 d[3], w[3], length;
    for (int j = 0; j < 3; ++j) {
      std::memcpy(&d[j], &parts.d[j][i], sizeof(Lanes8));
      std::memcpy(&w[j], &parts.w[j][i], sizeof(Lanes8));
    }
    std::memcpy(&length, &parts.length[i], sizeof length);
    const Lanes8 one = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const Lanes8 inverse = one / length;
    const Lanes8 g[3] = {w[0] * inverse, w[1] * inverse, w[2] * inverse};
    const Lanes8(&l)[3][3] = lanesOfL;
    const Lanes8 terms[kUnknowns] = {-(l[0][0] * g[0] + l[1][0] * g[1] + l[2][0] * g[2]),
                                     -(l[0][1] * g[0] + l[1][1] * g[1] + l[2][1] * g[2]),
                                     -(l[0][2] * g[0] + l[1][2] * g[1] + l[2][2] * g[2]),
                                     g[0] * d[0],
                                     g[1] * d[1],
                                     g[2] * d[2],
                                     g[0] * d[1] + g[1] * d[0],
                                     g[0] * d[2] + g[2] * d[0],
                                     g[1] * d[2] + g[2] * d[1]};
    for (int k = 0; k < kUnknowns; ++k) std::memcpy(&column[k][i], &terms[k], sizeof(Lanes8));
  }
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < kUnknowns; ++k)
      rows[static_cast<std::size_t>(i) * kUnknowns + k] = column[k][i];
  }
}

void FormResidualRowsPlain(const ResidualParts& parts, int count, const double (&lDouble)[3][3],
                           double* rows) {
  FormResidualRowsIn(parts, count, lDouble, rows);
}
#ifdef AHRSCOPE_AVX512_KERNELS
[[gnu::target("avx512f")]] void FormResidualRowsWide(const ResidualParts& parts, int count,
                                                     const double (&lDouble)[3][3], double* rows) {
  FormResidualRowsIn(parts, count, lDouble, rows);
}
#endif

void ProduceResidualRows(const MagSample* samples, int begin, int end, const Normalisation& norm,
                         const Parameters& p, const ExtMatrix3& l, const double (&lDouble)[3][3],
                         TermRows& rows) {
  ResidualParts parts;
  for (int chunk = begin; chunk < end; chunk += kChunk) {
    const int count = std::min(kChunk, end - chunk);
    for (int c = 0; c < count; ++c) {
      const int i = chunk + c;
      const MagSample& s = samples[i];
      const std::size_t at = static_cast<std::size_t>(i - rows.first);
      const long double d0 = (s.x - norm.mean[0]) * norm.inverseScale - p[0];
      const long double d1 = (s.y - norm.mean[1]) * norm.inverseScale - p[1];
      const long double d2 = (s.z - norm.mean[2]) * norm.inverseScale - p[2];
      const long double w0 = l[0][0] * d0 + l[0][1] * d1 + l[0][2] * d2;
      const long double w1 = l[1][0] * d0 + l[1][1] * d1 + l[1][2] * d2;
      const long double w2 = l[2][0] * d0 + l[2][1] * d1 + l[2][2] * d2;
      const long double length = std::sqrt(w0 * w0 + w1 * w1 + w2 * w2);
      const long double r = length - 1.0L;
      rows.residuals[at] = r;
      rows.directed[at] = length != 0.0L;
      parts.d[0][c] = static_cast<double>(d0);
      parts.d[1][c] = static_cast<double>(d1);
      parts.d[2][c] = static_cast<double>(d2);
      parts.w[0][c] = static_cast<double>(w0);
      parts.w[1][c] = static_cast<double>(w1);
      parts.w[2][c] = static_cast<double>(w2);
      // A sample without a direction gets a row from 1 instead of 0 (and ends unused).
      parts.length[c] = length != 0.0L ? static_cast<double>(length) : 1.0;
    }
    for (int c = count; c < (count + kLanes - 1) / kLanes * kLanes; ++c) {
      for (int j = 0; j < 3; ++j) parts.d[j][c] = parts.w[j][c] = 0.0;
      parts.length[c] = 1.0;
    }
    double* out = &rows.terms[static_cast<std::size_t>(chunk - rows.first) * kUnknowns];
#ifdef AHRSCOPE_AVX512_KERNELS
    if (HasAvx512()) {
      FormResidualRowsWide(parts, count, lDouble, out);
      continue;
    }
#endif
    FormResidualRowsPlain(parts, count, lDouble, out);
  }
}

// The Gauss-Newton sums as they run from sample to sample: the cost, and J'J and J'r.
// The cost is extended. J'J is double; J'r is summed in double over blocks of kChunk
// samples whose partial sums are added up extended.
struct GaussNewtonSums {
  long double cost = 0.0L;
  long double gradient[kUnknowns] = {};
  double blockGradient[kUnknowns] = {};  // the block under way
  // [j][k] for k < 8: row j times row k (so [8][k] holds the products with row 8).
  double square[kUnknowns][kLanes] = {};
  double corner = 0.0;  // row 8 squared

  void EndBlock() {
    for (int j = 0; j < kUnknowns; ++j) {
      gradient[j] += blockGradient[j];
      blockGradient[j] = 0.0;
    }
  }
};

[[gnu::always_inline]] inline void SumResidualRows(const TermRows& rows, int begin, int end,
                                                   GaussNewtonSums& sums) {
  Lanes8 square[kUnknowns];
  Lanes8 gradient;  // the block's J'r, rows 0..7
#pragma GCC unroll 9
  for (int j = 0; j < kUnknowns; ++j) std::memcpy(&square[j], sums.square[j], sizeof(Lanes8));
  std::memcpy(&gradient, sums.blockGradient, sizeof gradient);
  double gradient8 = sums.blockGradient[8];
  double corner = sums.corner;
  long double cost = sums.cost;
  for (int i = begin; i < end; ++i) {
    if (i % kChunk == 0 && i > 0) {
      std::memcpy(sums.blockGradient, &gradient, sizeof gradient);
      sums.blockGradient[8] = gradient8;
      sums.EndBlock();
      gradient = Lanes8{};
      gradient8 = 0.0;
    }
    const std::size_t at = static_cast<std::size_t>(i - rows.first);
    const long double r = rows.residuals[at];
    cost += r * r;
    if (!rows.directed[at]) continue;  // no direction to move such a sample along
    const double* row = &rows.terms[at * kUnknowns];
    const double rd = static_cast<double>(r);
    Lanes8 head;
    std::memcpy(&head, row, sizeof head);
    const Lanes8 residual = {rd, rd, rd, rd, rd, rd, rd, rd};
    gradient += head * residual;
    gradient8 += row[8] * rd;
#pragma GCC unroll 9
    for (int j = 0; j < kUnknowns; ++j) {
      const Lanes8 rj = {row[j], row[j], row[j], row[j], row[j], row[j], row[j], row[j]};
      square[j] += rj * head;
    }
    corner += row[8] * row[8];
  }
#pragma GCC unroll 9
  for (int j = 0; j < kUnknowns; ++j) std::memcpy(sums.square[j], &square[j], sizeof(Lanes8));
  std::memcpy(sums.blockGradient, &gradient, sizeof gradient);
  sums.blockGradient[8] = gradient8;
  sums.corner = corner;
  sums.cost = cost;
}

void SumResidualRowsPlain(const TermRows& rows, int begin, int end, GaussNewtonSums& sums) {
  SumResidualRows(rows, begin, end, sums);
}
#ifdef AHRSCOPE_AVX512_KERNELS
[[gnu::target("avx512f")]] void SumResidualRowsWide(const TermRows& rows, int begin, int end,
                                                    GaussNewtonSums& sums) {
  SumResidualRows(rows, begin, end, sums);
}
#endif

void SumResiduals(const TermRows& rows, int begin, int end, GaussNewtonSums& sums) {
#ifdef AHRSCOPE_AVX512_KERNELS
  if (HasAvx512()) return SumResidualRowsWide(rows, begin, end, sums);
#endif
  SumResidualRowsPlain(rows, begin, end, sums);
}

// The Gauss-Newton system at p: jtj = J'J, jtr = J'r, and the cost.
long double Linearise(const MagSample* samples, int n, const Normalisation& norm,
                      const Parameters& p, Workspace& work, ExtMatrix9& jtj, ExtVector9& jtr) {
  const ExtMatrix3 l = SymmetricFromParameters(p);
  double lDouble[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) lDouble[j][k] = static_cast<double>(l[j][k]);
  }
  GaussNewtonSums sums;
  RunPass(
      work, n,
      [&](int begin, int end, TermRows& rows) {
        ProduceResidualRows(samples, begin, end, norm, p, l, lDouble, rows);
      },
      [&](const TermRows& rows, int begin, int end) { SumResiduals(rows, begin, end, sums); });
  sums.EndBlock();
  for (int j = 0; j < kUnknowns; ++j) {
    jtr[j] = sums.gradient[j];
    for (int k = j; k < kUnknowns; ++k) {
      jtj[j][k] = jtj[k][j] = k < kLanes   ? sums.square[j][k]
                              : j < kLanes ? sums.square[k][j]
                                           : sums.corner;
    }
  }
  return sums.cost;
}

// The centre and the longest semi-axis stay within reach of the samples (see kReach).
bool WithinReach(const Parameters& p, const Normalisation& norm) {
  const long double centreOffset = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(SymmetricFromParameters(p), values, axes);
  // Semi-axes are 1 / eigenvalue of L; the longest belongs to the smallest eigenvalue.
  return centreOffset <= kReach * norm.maxDistance &&
         values[2] * kSemiAxisReach * norm.maxDistance >= 1.0L;
}

enum class Outcome { kConverged, kNotConverged, kOutOfReach };

// Levenberg-Marquardt from p; p ends at the last accepted point and iterations counts the
// accepted steps. A centre that leaves reach ends the search at once: on a cap of
// directions the cost falls ever more slowly as the centre slides away, so waiting for
// convergence there would only burn time.
Outcome Refine(const MagSample* samples, int n, const Normalisation& norm, Workspace& work,
               Parameters& p, int& iterations) {
  long double damping = kInitialDamping;
  ExtMatrix9 jtj;
  ExtVector9 jtr;
  long double cost = Linearise(samples, n, norm, p, work, jtj, jtr);
  ExtMatrix9 trialJtj;
  ExtVector9 trialJtr;
  for (iterations = 0; iterations < kMaxIterations;) {
    // Solve (J'J + damping diag(J'J)) step = -J'r. The trial point is linearised at once:
    // steps are nearly always accepted, so its system is the next one.
    ExtMatrix9 damped = jtj;
    ExtVector9 minusJtr;
    for (int j = 0; j < kUnknowns; ++j) {
      damped[j][j] += damping * jtj[j][j];
      minusJtr[j] = -jtr[j];
    }
    ExtVector9 step{};
    SolveLinearSystem(kUnknowns, damped, minusJtr, step);
    Parameters trial;
    long double largestStep = 0.0L;
    for (int j = 0; j < kUnknowns; ++j) {
      trial[j] = p[j] + step[j];
      largestStep = std::max(largestStep, std::fabs(step[j]));
    }
    const long double trialCost = Linearise(samples, n, norm, trial, work, trialJtj, trialJtr);
    if (!(trialCost <= cost)) {  // NaN compares false: such a step is rejected
      damping *= 10.0L;
      // No damped step lowers the cost: p is a minimum to working precision.
      if (damping > kMaxDamping) return Outcome::kConverged;
      continue;
    }
    const bool settled =
        cost - trialCost <= kRelativeCostTolerance * cost || largestStep <= kStepTolerance;
    p = trial;
    cost = trialCost;
    jtj = trialJtj;
    jtr = trialJtr;
    ++iterations;
    if (!WithinReach(p, norm)) return Outcome::kOutOfReach;
    if (settled) return Outcome::kConverged;
    damping = std::max(damping / 10.0L, kMinDamping);
  }
  return Outcome::kNotConverged;
}

}  // namespace

long double CorrectedSpread(const MagSample* samples, int count, const ExtendedCalibration& c) {
  if (count < 2) return 0.0L;
  // A measure for comparing fits, not part of one: double is ample and keeps it cheap.
  double sum = 0.0;
  double sumSq = 0.0;
  for (int i = 0; i < count; ++i) {
    const double d[3] = {static_cast<double>(samples[i].x) - c.center[0],
                         static_cast<double>(samples[i].y) - c.center[1],
                         static_cast<double>(samples[i].z) - c.center[2]};
    double sq = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double w =
          c.transform[j][0] * d[0] + c.transform[j][1] * d[1] + c.transform[j][2] * d[2];
      sq += w * w;
    }
    sum += std::sqrt(sq);
    sumSq += sq;
  }
  const double mean = sum / count;
  const double variance = std::max(0.0, sumSq / count - mean * mean);
  return std::sqrt(variance) / mean;
}

RefinedFit FitRefinedCalibration(const MagSample* samples, int count,
                                 const ExtendedCalibration& extended, TwoWaySplit* threads) {
  RefinedFit fit;
  const int n = std::min(count, kMaxSamples);
  if (n < kUnknowns) {
    fit.status = kTooFewSamplesMessage;
    return fit;
  }
  const Normalisation norm = Normalise(samples, n);
  Workspace work(n, threads);
  Parameters p{};
  if (!(norm.scale > 0.0L) || !AlgebraicStart(samples, n, norm, work, p)) {
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  switch (Refine(samples, n, norm, work, p, fit.iterations)) {
    case Outcome::kConverged:
      break;
    case Outcome::kNotConverged:
      fit.status = kRefinedNotConverged;
      return fit;
    case Outcome::kOutOfReach:
      fit.status = kRefinedOutOfReach;
      return fit;
  }

  ExtVector3 values;
  ExtMatrix3 axes;
  const ExtMatrix3 l = SymmetricFromParameters(p);
  SymmetricEigen3(l, values, axes);
  if (!(values[2] > 0.0L)) {  // L must stay positive definite; NaN fails too
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  if (!WithinReach(p, norm)) {
    fit.status = kRefinedOutOfReach;
    return fit;
  }

  // Back to raw units: |(L / scale)(v - centre)| = 1 with centre = mean + scale c. Scaled
  // to the shortest semi-axis, scale / sigma_max, the transform is L / sigma_max.
  ExtendedCalibration result;
  bool finite = true;
  for (int j = 0; j < 3; ++j) {
    result.center[j] = static_cast<float>(norm.mean[j] + norm.scale * p[j]);
    finite = finite && std::isfinite(result.center[j]);
    for (int k = 0; k < 3; ++k) {
      result.transform[j][k] = static_cast<float>(l[j][k] / values[0]);
      finite = finite && std::isfinite(result.transform[j][k]);
    }
  }
  if (!finite) {
    fit.status = kRefinedNotAnEllipsoid;
    return fit;
  }
  // The two spreads are independent: one on each thread.
  long double extendedSpread = 0.0L;
  work.Run([&](int part) {
    if (part == 0) {
      fit.spread = CorrectedSpread(samples, n, result);
    } else {
      extendedSpread = CorrectedSpread(samples, n, extended);
    }
  });
  if (!(fit.spread <= extendedSpread)) {
    fit.status = kRefinedNoBetter;
    return fit;
  }
  fit.calibration = result;
  return fit;
}

}  // namespace ahrs
