// The heading a calibration gives, measured against the simulated board's truth as the
// firmware computes heading: the alignment folded into the refined calibration must bring
// the heading error of a held capture down to a fraction of a degree, the estimates must
// tell each calibration's error, and crossed magnetometer axes must be named.

#include "workflow/heading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>

#include "maths/alignment.h"
#include "sim/board_motion.h"
#include "workflow/calibration_session.h"
#include "workflow/report.h"

namespace ahrs {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr long double kSimulatedDip = 64.0L;  // the simulator's field

FrameLog HeldCapture(const sim::MagnetometerTruth& truth, std::uint32_t seed,
                     double seconds = 90.0) {
  sim::AccelerometerTruth accel = sim::AccelerometerTruth::Typical();
  if (std::getenv("SQUARE")) accel.crossAxis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  sim::BoardMotion motion(truth, seed, sim::MotionKind::kHeldPoses, accel);
  FrameLog frames;
  frames.reserve(static_cast<std::size_t>(seconds * 50.0) + 1);
  for (int i = 0; i < static_cast<int>(seconds * 50.0); ++i) {
    const double t = i / 50.0;
    const sim::SensorTriples s = motion.SensorsAt(t);
    frames.push_back({t, s.accelerometer, s.magnetometer, s.gyroscope});
  }
  return frames;
}

using MagnCorrection = std::function<std::array<float, 3>(const sim::Vec3&)>;

// The firmware's heading error with these lines on the simulated board, noise-free, over
// the judged poses: RMS and worst in degrees.
HeadingErrorEstimate TruthError(const sim::MagnetometerTruth& magn,
                                const AccelerometerCalibration& accel,
                                const MagnCorrection& correct) {
  sim::AccelerometerTruth accelTruth = sim::AccelerometerTruth::Typical();
  if (std::getenv("SQUARE")) accelTruth.crossAxis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double sumSq = 0.0, worst = 0.0;
  const std::vector<JudgedPose> poses = JudgedPoses(kSimulatedDip);
  for (const JudgedPose& pose : poses) {
    const sim::Vec3 g{static_cast<double>(pose.gravity[0]), static_cast<double>(pose.gravity[1]),
                      static_cast<double>(pose.gravity[2])};
    const sim::Vec3 f{static_cast<double>(pose.field[0]), static_cast<double>(pose.field[1]),
                      static_cast<double>(pose.field[2])};
    const sim::Vec3 rawAccel = accelTruth.ReadingFor(g);
    std::array<float, 3> a{};
    for (std::size_t k = 0; k < 3; ++k) {
      a[k] = (static_cast<float>(rawAccel[k]) - accel.offset[k]) * accel.scale[k];
    }
    const double error = std::fabs(static_cast<double>(
                             HeadingDifference(FirmwareHeading(a, correct(magn.ReadingFor(f))),
                                               pose.yaw))) /
                         kDegree;
    sumSq += error * error;
    worst = std::max(worst, error);
  }
  return {std::sqrt(sumSq / static_cast<double>(poses.size())), worst};
}

MagnCorrection Ellipsoid(const ExtendedCalibration& c) {
  return [c](const sim::Vec3& raw) {
    float d[3];
    for (std::size_t k = 0; k < 3; ++k) d[k] = static_cast<float>(raw[k]) - c.center[k];
    std::array<float, 3> out{};
    for (std::size_t j = 0; j < 3; ++j) {
      out[j] = c.transform[j][0] * d[0] + c.transform[j][1] * d[1] + c.transform[j][2] * d[2];
    }
    return out;
  };
}

MagnCorrection Standard(const StandardCalibration& s) {
  return [s](const sim::Vec3& raw) {
    return std::array<float, 3>{(static_cast<float>(raw[0]) - s.offsetX) * s.scaleX,
                                (static_cast<float>(raw[1]) - s.offsetY) * s.scaleY,
                                (static_cast<float>(raw[2]) - s.offsetZ) * s.scaleZ};
  };
}

// The estimate agrees with the truth within max(0.3 degrees, 35 %).
void ExpectEstimateNear(const std::optional<HeadingErrorEstimate>& estimate,
                        const HeadingErrorEstimate& truth, const char* which) {
  ASSERT_TRUE(estimate) << which;
  EXPECT_NEAR(estimate->rmsDegrees, truth.rmsDegrees, std::max(0.3, 0.35 * truth.rmsDegrees))
      << which;
}

struct Board {
  std::uint32_t seed;
  double mountingDegrees;
};

class HeldCaptureTest : public ::testing::TestWithParam<Board> {};

TEST_P(HeldCaptureTest, AlignedRefinedLinesLeaveAFractionOfADegree) {
  const Board board = GetParam();
  const sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(board.mountingDegrees);
  CalibrationSession session;
  ASSERT_TRUE(session.LoadFrames(HeldCapture(truth, board.seed), nullptr));
  ASSERT_TRUE(session.hasRefinedCalibration());
  const std::optional<HeadingAnalysis>& heading = session.heading();
  ASSERT_TRUE(heading);
  ASSERT_TRUE(heading->axesOk) << heading->axes;
  ASSERT_TRUE(heading->alignmentFolded);
  const AccelerometerCalibration& accel = session.boardCalibration()->accelerometer;
  ASSERT_TRUE(accel.usable());

  const RefinedFit unaligned = FitRefinedCalibration(session.store().inputSamples.data(),
                                                     session.sampleCount(),
                                                     session.extendedCalibration());
  const HeadingErrorEstimate before = TruthError(truth, accel, Ellipsoid(unaligned.calibration));
  const HeadingErrorEstimate after =
      TruthError(truth, accel, Ellipsoid(session.refinedFit().calibration));
  const HeadingErrorEstimate extended =
      TruthError(truth, accel, Ellipsoid(session.extendedCalibration()));
  const HeadingErrorEstimate standard =
      TruthError(truth, accel, Standard(session.standardCalibration()));
  std::printf(
      "seed %u mount %.1f: refined before %.2f (worst %.2f) after %.3f (worst %.3f); "
      "estimates std %.2f/%.2f ext %.2f/%.2f refined %.3f/%.3f; alignment %.2f truth %.2f\n",
      board.seed, board.mountingDegrees, before.rmsDegrees, before.worstDegrees, after.rmsDegrees,
      after.worstDegrees, heading->standard->rmsDegrees, standard.rmsDegrees,
      heading->extended->rmsDegrees, extended.rmsDegrees, heading->refinedError->rmsDegrees,
      after.rmsDegrees, *heading->alignmentDegrees,
      static_cast<double>(RotationAngleDegrees([&] {
        ExtMatrix3 m{};
        const sim::Mat3 t = truth.LeftTurn();
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) m[i][j] = t[i][j];
        return m;
      }())));

  EXPECT_LE(after.rmsDegrees, 0.25);
  ExpectEstimateNear(heading->standard, standard, "standard");
  ExpectEstimateNear(heading->extended, extended, "extended");
  ExpectEstimateNear(heading->refinedError, after, "refined");
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeldCaptureTest,
                         ::testing::Values(Board{1, 1.5}, Board{2, 1.0}, Board{3, 2.0},
                                           Board{4, 4.0}));

}  // namespace
}  // namespace ahrs
