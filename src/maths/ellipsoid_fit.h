#pragma once
// The two magnetometer calibrations fitted to a set of samples: per-axis min/max
// ("Standart") and a least-squares ellipsoid ("Extended"), in 80-bit extended precision.
//
// Method of the ellipsoid fit, in four named steps:
//   1. quadric: the general quadric q0 x^2 + q1 y^2 + q2 z^2 + 2 q3 xy + 2 q4 xz + 2 q5 yz +
//      2 q6 x + 2 q7 y + 2 q8 z = 1 through the samples by linear least squares, solving the
//      9 x 9 normal equations D'D q = D'1 (the algebraic fit with the constant term fixed;
//      W. Gander, G. H. Golub, R. Strebel, "Least-squares fitting of circles and ellipses",
//      BIT 34 (1994), section 2). Fixing the constant makes the fit depend on where the
//      origin lies: with a large hard-iron offset and noise it is biased, which is what the
//      refined calibration (refined_fit.h) corrects; this one is kept as it is, because
//      stored results and reports rely on it bit for bit.
//   2. centre: o solves -A3 o = (q6, q7, q8); the quadric is translated to it.
//   3. shape: S = -R3 / R[3][3] of the translated quadric, (p - o)' S (p - o) = 1; its
//      eigenvalues are 1 / r_k^2 for the semi-axes r_k, its eigenvectors the axes.
//   4. transform: W = sum_k (rho / r_k) e_k e_k', rho the shortest semi-axis.
// Invariants of a result: W is symmetric with eigenvalues rho / r_k in (0, 1], the largest 1;
// corrected = W (v - o) lies on the sphere of radius rho, in raw units. Signs of the
// eigenvectors do not matter: each enters only as e_k e_k'. Every sum runs from sample 0
// upward in a fixed order, so a result is reproducible bit for bit, on one thread or two.

#include <array>
#include <string>
#include <vector>

#include "maths/calibration.h"
#include "maths/extended.h"
#include "maths/linear_solver.h"
#include "maths/two_way_split.h"

namespace ahrs {

// Per-axis minimum and maximum of samples[0..count-1] as stored, and the offsets and
// scales mapping each axis's range onto -100..+100. The offset is rounded to float before
// the scale is formed from it, as the firmware will subtract the stored offset.
StandardCalibration FitStandardCalibration(const MagSample* samples, int count);

// Holds the work storage of the fit, allocated once, so that a run allocates nothing. Large
// fits form the sums of the normal equations on two threads, each sum wholly on one of them
// (two_way_split.h): the results do not depend on it. Not reentrant: one fitter per thread.
class CalibrationFitter {
 public:
  // Without `helperThread` every pass runs on the caller's thread, for a program that fits
  // once and ends: starting a thread for one fit costs more processor time than it saves.
  explicit CalibrationFitter(bool helperThread = true);
  ~CalibrationFitter();
  CalibrationFitter(const CalibrationFitter&) = delete;
  CalibrationFitter& operator=(const CalibrationFitter&) = delete;

  // Fits both calibrations to samples[0..count-1]. Returns "" and writes both records on
  // success; otherwise returns the message for the operator and changes neither record.
  std::string FitCalibration(const MagSample* samples, int count, StandardCalibration& standard,
                             ExtendedCalibration& extended);

  // q0..q8 of the last solved quadric q0 x^2 + q1 y^2 + q2 z^2 + 2 q3 xy + 2 q4 xz +
  // 2 q5 yz + 2 q6 x + 2 q7 y + 2 q8 z = 1 (also kept when the fit was refused as not an
  // ellipsoid; unchanged when there were too few samples).
  const ExtVector9& quadricCoefficients() const { return coefficients_; }

  // The normal equations of the last fit: normalMatrix() q = normalRhs().
  const ExtMatrix9& normalMatrix() const { return normal_; }
  const ExtVector9& normalRhs() const { return rhs_; }

  // The helper thread of the fitter's large fits, for other passes over the same samples
  // (the refined fit) to share rather than start one of their own.
  TwoWaySplit& threads() { return threads_; }

 private:
  static constexpr int kTerms = 9;      // unknowns of the general quadric
  static constexpr int kOnes = kTerms;  // the constant 1: rhs[j] = sum D[i][j] * 1
  static constexpr int kEntries = kTerms * (kTerms + 1) / 2 + kTerms;  // upper N + rhs
  static constexpr int kMaxBlock = 4;
  // Samples whose design terms are formed at a time: a chunk of columns stays in the cache.
  static constexpr int kChunk = 512;
  static constexpr int kParts = 2;  // threads forming the sums

  // One pass over the samples that forms up to kMaxBlock sums sum_i C[shared][i] * C[o][i].
  struct SumBlock {
    int shared = 0;  // kOnes: the plain sums of the other columns
    int width = 0;
    std::array<int, kMaxBlock> others{};
    std::array<int, kMaxBlock> sums{};  // index into sums_
  };
  // Where an entry of the normal equations comes from: sums_[sum] * scale (a power of 2).
  struct EntrySource {
    int row = 0;
    int column = 0;  // kOnes for rhs[row]
    int sum = 0;
    long double scale = 1.0L;
  };

  void PlanNormalEquations();
  // The design matrix of samples[0..count-1] (count <= kChunk) by columns of kChunk entries.
  static void FormDesignColumns(const MagSample* samples, int count, double* columns);
  // Forms the sums of one part's blocks over samples[0..n-1], chunk by chunk, each sum from
  // sample 0 upward.
  void FormPartSums(int part, const MagSample* samples, int n);
  // The quadric through samples[0..n-1] in the least-squares sense: coefficients_.
  void FitQuadric(const MagSample* samples, int n);
  template <int width>
  void AccumulateBlock(const SumBlock& block, const double* columns, int count);

  // Per part: its blocks, and the design matrix of one chunk by columns (kChunk samples of
  // each term). Every term of a float sample (x^2, 2xy, 2x, ...) has at most 48 significant
  // bits, so double holds it exactly and loads fast; all arithmetic on the terms is extended.
  std::array<std::vector<SumBlock>, kParts> partBlocks_;
  std::array<std::vector<double>, kParts> chunkColumns_;
  TwoWaySplit threads_;  // its helper thread starts with the first large fit
  std::vector<EntrySource> entries_;
  std::array<long double, kEntries> sums_{};
  ExtMatrix9 normal_{};
  ExtVector9 rhs_{};
  ExtVector9 coefficients_{};
};

}  // namespace ahrs
