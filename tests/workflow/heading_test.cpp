// The heading a calibration gives, measured against the simulated board's truth as the
// firmware computes heading: the alignment folded into the refined calibration must bring
// the heading error of a held capture down to a fraction of a degree, the estimates must
// tell each calibration's error, and crossed magnetometer axes must be named.

#include "workflow/heading.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/simulated_heading.h"
#include "workflow/calibration_session.h"
#include "workflow/report.h"

namespace ahrs {
namespace {

using testing::HeldCapture;
using testing::TruthHeadingError;

// The estimate agrees with the truth within max(0.3 degrees, 35 %).
void ExpectEstimateNear(const std::optional<HeadingErrorEstimate>& estimate,
                        const testing::TrueHeadingError& truth, const char* which) {
  ASSERT_TRUE(estimate) << which;
  EXPECT_NEAR(estimate->rmsDegrees, truth.rms, std::max(0.3, 0.35 * truth.rms)) << which;
}

struct Board {
  std::uint32_t seed;
  double mountingDegrees;
  bool squareAccelerometer = true;
};

class HeldCaptureTest : public ::testing::TestWithParam<Board> {};

TEST_P(HeldCaptureTest, AlignedRefinedLinesLeaveAFractionOfADegree) {
  const Board board = GetParam();
  const sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(board.mountingDegrees);
  const sim::AccelerometerTruth accelTruth = board.squareAccelerometer
                                                 ? testing::SquareAccelerometer()
                                                 : sim::AccelerometerTruth::Typical();
  CalibrationSession session;
  ASSERT_TRUE(session.LoadFrames(HeldCapture(truth, accelTruth, board.seed), nullptr));
  ASSERT_TRUE(session.hasRefinedCalibration());
  const std::optional<HeadingAnalysis>& heading = session.heading();
  ASSERT_TRUE(heading);
  ASSERT_TRUE(heading->axesOk) << heading->axes;
  ASSERT_TRUE(heading->alignmentFolded);
  const AccelerometerCalibration& a = session.boardCalibration()->accelerometer;
  ASSERT_TRUE(a.usable());

  const RefinedFit unaligned = FitRefinedCalibration(
      session.store().inputSamples.data(), session.sampleCount(), session.extendedCalibration());
  const auto before = TruthHeadingError(
      truth, accelTruth, testing::EllipsoidLines(a.offset, a.scale, unaligned.calibration));
  const auto after = TruthHeadingError(
      truth, accelTruth,
      testing::EllipsoidLines(a.offset, a.scale, session.refinedFit().calibration));
  const auto extended = TruthHeadingError(
      truth, accelTruth, testing::EllipsoidLines(a.offset, a.scale, session.extendedCalibration()));
  const auto standard = TruthHeadingError(
      truth, accelTruth, testing::StandardLines(a.offset, a.scale, session.standardCalibration()));
  const double leftTurn = testing::LeftTurnDegrees(truth);
  std::printf(
      "seed %u, chip %.1f deg, %s: refined %.2f (worst %.2f) -> %.3f (worst %.3f) deg RMS; "
      "estimated/true standard %.2f/%.2f, extended %.2f/%.2f, refined %.3f/%.3f; "
      "alignment %.2f, left turn %.2f\n",
      board.seed, board.mountingDegrees, board.squareAccelerometer ? "square" : "typical",
      before.rms, before.worst, after.rms, after.worst, heading->standard->rmsDegrees, standard.rms,
      heading->extended->rmsDegrees, extended.rms, heading->refinedError->rmsDegrees, after.rms,
      *heading->alignmentDegrees, leftTurn);

  EXPECT_GT(before.rms, 1.0);
  EXPECT_LE(after.rms, 0.25);
  ExpectEstimateNear(heading->standard, standard, "standard");
  ExpectEstimateNear(heading->extended, extended, "extended");
  ExpectEstimateNear(heading->refinedError, after, "refined");
  EXPECT_NEAR(*heading->alignmentDegrees, leftTurn, 0.3);
  EXPECT_EQ(heading->verdict, Verdict::kGood) << heading->advice;
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeldCaptureTest,
                         ::testing::Values(Board{1, 1.5}, Board{2, 1.0}, Board{3, 2.0},
                                           Board{4, 4.0}, Board{1, 1.5, false},
                                           Board{2, 1.0, false}, Board{3, 2.0, false},
                                           Board{4, 4.0, false}));

TEST(HeadingTest, TheLocalDipChecksTheMeasuredOne) {
  const sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(1.0);
  const FrameLog frames = HeldCapture(truth, sim::AccelerometerTruth::Typical(), 3);
  struct Case {
    double localDip;
    Verdict verdict;
  };
  for (const Case c : {Case{63.0, Verdict::kGood}, Case{58.0, Verdict::kPoor}}) {
    CalibrationSession session;
    session.SetLocalDip(c.localDip);
    ASSERT_TRUE(session.LoadFrames(frames, nullptr));
    ASSERT_TRUE(session.heading());
    EXPECT_EQ(session.heading()->verdict, c.verdict) << c.localDip;
    if (c.verdict == Verdict::kPoor) {
      EXPECT_NE(session.heading()->advice.find("the local dip 58.0"), std::string::npos)
          << session.heading()->advice;
    }
  }
}

TEST(HeadingTest, ACaptureWithoutStillMomentsHasNoHeadingAndKeepsItsRefinedFit) {
  // The board tumbles and never rests.
  sim::BoardMotion motion(sim::MagnetometerTruth::OnBoard(2.0), 1);
  FrameLog frames;
  for (int i = 0; i < 3000; ++i) {
    const sim::SensorTriples s = motion.SensorsAt(i / 50.0);
    frames.push_back({i / 50.0, s.accelerometer, s.magnetometer, s.gyroscope});
  }
  CalibrationSession session;
  ASSERT_TRUE(session.LoadFrames(frames, nullptr));
  EXPECT_FALSE(session.heading());
  ASSERT_TRUE(session.hasRefinedCalibration());
  const RefinedFit fitted = FitRefinedCalibration(
      session.store().inputSamples.data(), session.sampleCount(), session.extendedCalibration());
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(session.refinedFit().calibration.transform[r][c],
                fitted.calibration.transform[r][c]);
    }
  }
}

}  // namespace
}  // namespace ahrs
