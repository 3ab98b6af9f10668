// The calibration run, the capture verdict and a sample-file load at the store's capacity.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "support/synthetic_samples.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_quality.h"
#include "workflow/sample_file.h"

namespace {

std::vector<ahrs::MagSample> FullCapture() {
  const ahrs::testing::DistortedField field{.center = {-230, 95, 310},
                                            .semiAxes = {390, 470, 600},
                                            .tilt = {-0.6, 0.4, 1.1},
                                            .noise = 4,
                                            .integerReadings = true};
  return ahrs::testing::TumblingSamples(field, ahrs::kMaxSamples, 42);
}

// Filter, fit, the corrections, the refined fit and the verdict for 10000 samples in memory.
void BM_RunCalibration(benchmark::State& state) {
  ahrs::CalibrationSession session;
  const std::vector<ahrs::MagSample> samples = FullCapture();
  session.SetFilter(state.range(0) != 0);
  for (auto _ : state) {
    session.LoadSamples(samples);
    benchmark::DoNotOptimize(session.store().extendedSamples.data());
  }
  if (!session.fitRefusal().empty()) state.SkipWithError(session.fitRefusal().c_str());
}
BENCHMARK(BM_RunCalibration)->Arg(0)->Arg(1)->ArgName("filter")->Unit(benchmark::kMillisecond);

// The verdict on a calibrated full store, as after every run.
void BM_AssessCalibratedCapture(benchmark::State& state) {
  ahrs::CalibrationSession session;
  session.LoadSamples(FullCapture());
  for (auto _ : state) {
    ahrs::CaptureQuality q = ahrs::AssessCalibratedCapture(
        session.store().refinedSamples.data(), ahrs::kMaxSamples, session.refinedFit().calibration);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_AssessCalibratedCapture)->Unit(benchmark::kMicrosecond);

// The live verdict on a full store of raw samples, as at every tick of a capture.
void BM_AssessRawCapture(benchmark::State& state) {
  const std::vector<ahrs::MagSample> samples = FullCapture();
  for (auto _ : state) {
    ahrs::CaptureQuality q = ahrs::AssessRawCapture(samples.data(), ahrs::kMaxSamples);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(BM_AssessRawCapture)->Unit(benchmark::kMicrosecond);

// Reading and decoding a file of 10000 records (warm page cache).
void BM_ReadSampleFile(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("ahrscope-bench-" + std::to_string(::getpid()) + ".float");
  const std::vector<ahrs::MagSample> samples = FullCapture();
  ahrs::WriteSampleFile(path, samples.data(), ahrs::kMaxSamples);
  std::vector<ahrs::MagSample> loaded;
  for (auto _ : state) {
    const ahrs::SampleFileResult result = ahrs::ReadSampleFile(path, loaded);
    benchmark::DoNotOptimize(result.sampleCount);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadSampleFile)->Unit(benchmark::kMicrosecond);

// The whole Load path: read, store, calibration run, control-state refresh.
void BM_SessionLoad(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("ahrscope-bench-load-" + std::to_string(::getpid()) + ".float");
  const std::vector<ahrs::MagSample> samples = FullCapture();
  ahrs::WriteSampleFile(path, samples.data(), ahrs::kMaxSamples);
  ahrs::CalibrationSession session;
  for (auto _ : state) {
    benchmark::DoNotOptimize(session.LoadSamples(path).sampleCount);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_SessionLoad)->Unit(benchmark::kMillisecond);

}  // namespace
