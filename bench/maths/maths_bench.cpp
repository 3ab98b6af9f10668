// Speed of the calibration maths: the whole fit and its refinement on a full capture, and the
// two solvers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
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

// The example capture of 10000 samples (a *.float file: big-endian binary32 x, y, z), the
// samples bench/numpy_fit_compare.py fits with numpy.
std::vector<MagSample> ExampleCapture() {
  std::ifstream file(AHRSCOPE_EXAMPLE_CAPTURE, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<MagSample> samples;
  for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    float v[3];
    for (int k = 0; k < 3; ++k) {
      const unsigned char* b = &bytes[at + 4 * static_cast<std::size_t>(k)];
      const std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                 (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
      std::memcpy(&v[k], &bits, sizeof bits);
    }
    samples.push_back({v[0], v[1], v[2]});
  }
  return samples;
}

void RunFitCalibration(benchmark::State& state, const std::vector<MagSample>& samples) {
  if (samples.empty()) state.SkipWithError("no samples");
  const int n = static_cast<int>(samples.size());
  CalibrationFitter fitter;
  StandardCalibration standard;
  ExtendedCalibration extended;
  for (auto _ : state) {
    std::string status = fitter.FitCalibration(samples.data(), n, standard, extended);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(extended);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The fits may use two threads: the time is the wall clock's, the CPU time the whole
// process's.
void BM_FitCalibration(benchmark::State& state) { RunFitCalibration(state, FullCapture()); }
BENCHMARK(BM_FitCalibration)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FitCalibrationExample(benchmark::State& state) {
  RunFitCalibration(state, ExampleCapture());
}
BENCHMARK(BM_FitCalibrationExample)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The geometric refinement of a full capture, from the extended fit of the same samples, as a
// session runs it: with the fitter's helper thread (argument 1, the window's sessions) or on
// one thread (argument 0, a command that calibrates once).
void BM_FitRefinedCalibration(benchmark::State& state) {
  const std::vector<MagSample> samples = FullCapture();
  CalibrationFitter fitter(state.range(0) != 0);
  StandardCalibration standard;
  ExtendedCalibration extended;
  fitter.FitCalibration(samples.data(), kMaxSamples, standard, extended);
  for (auto _ : state) {
    RefinedFit fit =
        FitRefinedCalibration(samples.data(), kMaxSamples, extended, &fitter.threads());
    benchmark::DoNotOptimize(fit);
    if (!fit.status.empty()) state.SkipWithError(fit.status.c_str());
    state.counters["steps"] = fit.iterations;
  }
  state.SetItemsProcessed(state.iterations() * kMaxSamples);
}
BENCHMARK(BM_FitRefinedCalibration)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("helper")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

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
