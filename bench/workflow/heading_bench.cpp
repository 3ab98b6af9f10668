// The heading analysis of a ten-minute held capture of the simulated board (30000 frames at
// 50 Hz): the axes check, the alignment and the heading error estimates of the three
// calibrations, once the still intervals and the calibrations are known (goal: 2 ms).
#include <benchmark/benchmark.h>

#include "maths/ellipsoid_fit.h"
#include "support/simulated_heading.h"
#include "workflow/board_calibration.h"
#include "workflow/heading.h"

namespace {

struct Capture {
  ahrs::FrameLog frames;
  ahrs::BoardCalibration board;
  ahrs::StandardCalibration standard;
  ahrs::ExtendedCalibration extended;
  ahrs::RefinedFit refined;
};

const Capture& TenMinutes() {
  static const Capture capture = [] {
    Capture c;
    c.frames = ahrs::testing::HeldCapture(ahrs::sim::MagnetometerTruth::OnBoard(2.0),
                                          ahrs::sim::AccelerometerTruth::Typical(), 1, 600.0);
    c.board = ahrs::CalibrateBoard(c.frames);
    const std::vector<ahrs::MagSample> samples = ahrs::EvenlySpaced(
        ahrs::MagnetometerSamples(c.frames), static_cast<std::size_t>(ahrs::kMaxSamples));
    ahrs::CalibrationFitter fitter;
    const int count = static_cast<int>(samples.size());
    fitter.FitCalibration(samples.data(), count, c.standard, c.extended);
    c.refined = ahrs::FitRefinedCalibration(samples.data(), count, c.extended);
    return c;
  }();
  return capture;
}

void BM_HeadingAlignmentAndEstimate(benchmark::State& state) {
  const Capture& c = TenMinutes();
  const ahrs::HeadingInputs inputs{&c.frames,   &c.board.still, &c.board.accelerometer,
                                   &c.standard, &c.extended,    &c.refined,
                                   std::nullopt};
  for (auto _ : state) {
    const std::optional<ahrs::HeadingAnalysis> heading = ahrs::AnalyseHeading(inputs);
    benchmark::DoNotOptimize(heading);
    if (!heading || !heading->refinedError) state.SkipWithError("no heading estimate");
  }
  state.counters["frames"] = static_cast<double>(c.frames.size());
  state.counters["intervals"] = static_cast<double>(c.board.still.intervals.size());
}
BENCHMARK(BM_HeadingAlignmentAndEstimate)->Unit(benchmark::kMillisecond);

}  // namespace
