// The whole-board calibration over a ten-minute capture (30000 frames at 50 Hz): still
// intervals, accelerometer fit and gyroscope offset (goal: 5 ms), and its CSV file written
// and read back (goal: 50 ms each); the live guide of a capture at 2000 and 10000 frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "support/synthetic_board.h"
#include "workflow/board_calibration.h"
#include "workflow/capture_guide.h"

namespace {

constexpr std::size_t kFrames = 30000;

const ahrs::FrameLog& TenMinutes() {
  static const ahrs::FrameLog frames = [] {
    ahrs::testing::SyntheticBoard board;
    board.accelOffset = {7.3, -11.6, 4.2};
    board.accelGain = {262.0, 249.0, 255.5};
    board.gyroOffset = {-42.0, 96.3, -18.4};
    // Twelve poses over and over until ten minutes are full.
    const std::vector<ahrs::testing::Direction> twelve = ahrs::testing::TwelvePoses();
    board.poses.clear();
    for (int round = 0; round < 13; ++round) {
      board.poses.insert(board.poses.end(), twelve.begin(), twelve.end());
    }
    ahrs::FrameLog log = ahrs::testing::MakeBoardFrames(board);
    log.resize(kFrames);
    return log;
  }();
  return frames;
}

void BM_StillIntervalsAccelerometerAndGyroscope(benchmark::State& state) {
  const ahrs::FrameLog& frames = TenMinutes();
  for (auto _ : state) {
    const ahrs::StillAnalysis still = ahrs::FindStillIntervals(frames);
    const ahrs::AccelerometerCalibration accel = ahrs::CalibrateAccelerometer(still);
    const ahrs::GyroscopeCalibration gyro = ahrs::CalibrateGyroscope(still);
    benchmark::DoNotOptimize(accel.scale[0]);
    benchmark::DoNotOptimize(gyro.offset[0]);
    if (!accel.usable() || !gyro.usable()) state.SkipWithError("the calibration was refused");
  }
  state.counters["intervals"] =
      static_cast<double>(ahrs::FindStillIntervals(frames).intervals.size());
}
BENCHMARK(BM_StillIntervalsAccelerometerAndGyroscope)->Unit(benchmark::kMillisecond);

void BM_CalibrateBoard(benchmark::State& state) {  // with the cleaning copy
  const ahrs::FrameLog& frames = TenMinutes();
  for (auto _ : state) {
    const ahrs::BoardCalibration result = ahrs::CalibrateBoard(frames);
    benchmark::DoNotOptimize(result.accelerometer.scale[0]);
  }
}
BENCHMARK(BM_CalibrateBoard)->Unit(benchmark::kMillisecond);

// The live guide of a running capture, searched again four times a second: at a full
// store (10000 frames) it must take a small share of the 250 ms between searches, so the
// window loses no frame and the 3D view keeps its 16 ms (goal: 5 ms).
void BM_GuideCaptureAtAFullStore(benchmark::State& state) {
  ahrs::FrameLog frames = TenMinutes();
  frames.resize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const ahrs::CaptureGuide guide = ahrs::GuideCapture(frames);
    benchmark::DoNotOptimize(guide.intervals);
  }
}
BENCHMARK(BM_GuideCaptureAtAFullStore)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

std::filesystem::path BenchFile() {
  return std::filesystem::temp_directory_path() /
         ("board_bench_" + std::to_string(::getpid()) + ".csv");
}

void BM_WriteFrameCsv(benchmark::State& state) {
  const ahrs::FrameLog& frames = TenMinutes();
  const std::filesystem::path path = BenchFile();
  for (auto _ : state) {
    if (!ahrs::WriteFrameFile(path, frames).ok) state.SkipWithError("write failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteFrameCsv)->Unit(benchmark::kMillisecond);

void BM_ReadFrameCsv(benchmark::State& state) {
  const std::filesystem::path path = BenchFile();
  ahrs::WriteFrameFile(path, TenMinutes());
  ahrs::FrameLog frames;
  for (auto _ : state) {
    if (!ahrs::ReadFrameFile(path, frames).ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(frames.data());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadFrameCsv)->Unit(benchmark::kMillisecond);

}  // namespace
