// Speed of the calibration maths: the whole fit and its refinement on a full capture, and the
// two solvers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "maths/ellipsoid_fit.h"
#include "maths/linear_solver.h"
#include "maths/refined_fit.h"
#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

// A tumbling capture over a tilted, offset ellipsoid with a little noise.
std::vector<MagSample> FullCapture() {
  std::vector<MagSample> samples;
  const long double pi = 3.141592653589793238L;
  for (int i = 0; i < kMaxSamples; ++i) {
    const long double z = 1.0L - 2.0L * (i + 0.5L) / kMaxSamples;
    const long double r = std::sqrt(1.0L - z * z);
    const long double angle = pi * (3.0L - std::sqrt(5.0L)) * i;
    const long double u[3] = {r * std::cos(angle), r * std::sin(angle), z};
    const long double noise = 2.0L * std::sin(i * 12.9898L);
    const long double p[3] = {410 * u[0] + 30 * u[1] + 40 + noise,
                              30 * u[0] + 480 * u[1] - 20 * u[2] - 25,
                              -20 * u[1] + 560 * u[2] + 60 - noise};
    samples.push_back(
        {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
  return samples;
}

void BM_FitCalibration(benchmark::State& state) {
  const std::vector<MagSample> samples = FullCapture();
  CalibrationFitter fitter;
  StandardCalibration standard;
  ExtendedCalibration extended;
  for (auto _ : state) {
    std::string status = fitter.FitCalibration(samples.data(), kMaxSamples, standard, extended);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(extended);
  }
  state.SetItemsProcessed(state.iterations() * kMaxSamples);
}
BENCHMARK(BM_FitCalibration)->Unit(benchmark::kMillisecond);

// The geometric refinement of a full capture, from the extended fit of the same samples.
void BM_FitRefinedCalibration(benchmark::State& state) {
  const std::vector<MagSample> samples = FullCapture();
  CalibrationFitter fitter;
  StandardCalibration standard;
  ExtendedCalibration extended;
  fitter.FitCalibration(samples.data(), kMaxSamples, standard, extended);
  for (auto _ : state) {
    RefinedFit fit = FitRefinedCalibration(samples.data(), kMaxSamples, extended);
    benchmark::DoNotOptimize(fit);
    if (!fit.status.empty()) state.SkipWithError(fit.status.c_str());
    state.counters["steps"] = fit.iterations;
  }
  state.SetItemsProcessed(state.iterations() * kMaxSamples);
}
BENCHMARK(BM_FitRefinedCalibration)->Unit(benchmark::kMillisecond);

void RunSymmetricEigen3(benchmark::State& state, const ExtMatrix3& m) {
  ExtVector3 values;
  ExtMatrix3 vectors;
  for (auto _ : state) {
    SymmetricEigen3(m, values, vectors);
    benchmark::DoNotOptimize(values);
    benchmark::DoNotOptimize(vectors);
  }
}

void BM_SymmetricEigen3(benchmark::State& state) {
  RunSymmetricEigen3(
      state,
      {{{6.1e-6L, 0.3e-6L, -0.2e-6L}, {0.3e-6L, 4.4e-6L, 0.1e-6L}, {-0.2e-6L, 0.1e-6L, 3.2e-6L}}});
}
BENCHMARK(BM_SymmetricEigen3);

// A sphere's shape matrix takes the fallback path.
void BM_SymmetricEigen3Degenerate(benchmark::State& state) {
  RunSymmetricEigen3(state, {{{5e-6L, 1e-25L, 0}, {1e-25L, 5e-6L, 0}, {0, 0, 4e-6L}}});
}
BENCHMARK(BM_SymmetricEigen3Degenerate);

void BM_GaussJordanSolve9(benchmark::State& state) {
  ExtMatrix9 matrix{};
  ExtVector9 rhs{};
  for (int i = 0; i < 9; ++i) {
    rhs[i] = i + 1;
    for (int j = 0; j < 9; ++j) matrix[i][j] = 1.0L / (1 + (i > j ? i - j : j - i)) + (i == j);
  }
  ExtVector9 solution{};
  for (auto _ : state) {
    SolveLinearSystem(9, matrix, rhs, solution);
    benchmark::DoNotOptimize(solution);
  }
}
BENCHMARK(BM_GaussJordanSolve9);

}  // namespace
}  // namespace ahrs
