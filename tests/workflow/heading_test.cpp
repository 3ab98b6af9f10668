// The heading a calibration gives, measured against the simulated board's truth as the
// firmware computes heading: the alignment folded into the refined calibration must bring
// the heading error of a held capture down to a fraction of a degree, the estimates must
// tell each calibration's error, and crossed magnetometer axes must be named.

#include "workflow/heading.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The held capture with the holds on the -x, -y and -z faces cut out: the accelerometer's
// calibration is refused and the board keeps its own values (the firmware's defaults).
FrameLog OnThreeFaces(const FrameLog& all) {
  const std::vector<sim::HeldPose> holds = sim::BoardMotion::HeldPoses(all.back().t);
  FrameLog kept;
  for (const RawFrame& f : all) {
    const bool onNegativeFace = std::any_of(holds.begin(), holds.end(), [&f](const auto& h) {
      return h.gravityInBoard[0] + h.gravityInBoard[1] + h.gravityInBoard[2] < 0.0 &&
             f.t >= h.begin - 0.5 && f.t <= h.end + 0.5;
    });
    if (!onNegativeFace) kept.push_back(f);
  }
  return kept;
}

TEST(HeadingTest, OnThreeFacesTheEstimateCountsTheBoardsOwnAccelerometer) {
  struct Case {
    std::uint32_t seed;
    double chip;
    sim::Vec3 offset, countsPerG;  // of the accelerometer
  };
  const Case cases[] = {
      {1, 4.0, {7, -4, 11}, {261, 252, 247}},  // the simulator's typical accelerometer
      {2, 1.0, {7, -4, 11}, {261, 252, 247}},
      {3, 1.0, {-12, 9, 4}, {250, 263, 258}},
      {4, 4.0, {3, -2, -15}, {256, 249, 262}},
  };
  for (const Case& c : cases) {
    const sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(c.chip);
    sim::AccelerometerTruth accel = sim::AccelerometerTruth::Typical();
    accel.offset = c.offset;
    accel.countsPerG = c.countsPerG;
    CalibrationSession session;
    ASSERT_TRUE(
        session.LoadFrames(OnThreeFaces(HeldCapture(truth, accel, c.seed, 130.0)), nullptr));
    ASSERT_FALSE(session.boardCalibration()->accelerometer.usable());
    const std::optional<HeadingAnalysis>& heading = session.heading();
    ASSERT_TRUE(heading && heading->refinedError && heading->extended) << c.seed;

    // The board keeps MIN -250 and MAX 250: no offset, 256/250 of scale.
    const std::array<float, 3> offset{}, scale{1.024f, 1.024f, 1.024f};
    const auto refined = TruthHeadingError(
        truth, accel, testing::EllipsoidLines(offset, scale, session.refinedFit().calibration));
    const auto extended = TruthHeadingError(
        truth, accel, testing::EllipsoidLines(offset, scale, session.extendedCalibration()));
    std::printf(
        "three faces, seed %u, chip %.0f deg: refined %.2f deg RMS, estimated %.2f; "
        "extended %.2f, estimated %.2f\n",
        c.seed, c.chip, refined.rms, heading->refinedError->rmsDegrees, extended.rms,
        heading->extended->rmsDegrees);
    EXPECT_GE(heading->refinedError->rmsDegrees, refined.rms - std::max(0.3, 0.15 * refined.rms));
    EXPECT_GE(heading->extended->rmsDegrees, extended.rms - std::max(0.3, 0.15 * extended.rms));
    EXPECT_LE(refined.rms, extended.rms + 0.1) << "the alignment folded in made the lines worse";
    EXPECT_NE(heading->verdict, Verdict::kGood);
    EXPECT_EQ(heading->finding, HeadingFinding::kAccelerometerUncalibrated) << heading->advice;
  }
}

// A field that points up is the south of the magnetic equator or a magnetometer with all
// three axes inverted; only the place tells them apart.
TEST(HeadingTest, AFieldPointingUpIsJudgedByThePlace) {
  const sim::AxisWiring right{}, inverted{{0, 1, 2}, {-1, -1, -1}}, swapped{{1, 0, 2}, {1, 1, 1}};
  struct Case {
    const char* what;
    sim::AxisWiring wiring;
    double fieldDip;
    std::optional<double> localDip;
    Verdict verdict;
    HeadingFinding finding;
    const char* axes;  // as named, when crossed
  };
  const Case cases[] = {
      {"inverted in the north",
       inverted,
       64,
       {},
       Verdict::kFair,
       HeadingFinding::kFieldPointsUp,
       "ok"},
      {"inverted in the north, local dip given", inverted, 64, 62.0, Verdict::kPoor,
       HeadingFinding::kAxesCrossed, "the magnetometer's x, y and z axes look inverted"},
      {"right in the south", right, -64, {}, Verdict::kFair, HeadingFinding::kFieldPointsUp, "ok"},
      {"right in the south, local dip given", right, -64, -62.0, Verdict::kGood,
       HeadingFinding::kGood, "ok"},
      {"swapped in the south",
       swapped,
       -64,
       {},
       Verdict::kPoor,
       HeadingFinding::kAxesCrossed,
       "the magnetometer's x and y axes look swapped"},
      {"swapped in the south, local dip given", swapped, -64, -62.0, Verdict::kPoor,
       HeadingFinding::kAxesCrossed, "the magnetometer's x and y axes look swapped"},
  };
  for (const Case& c : cases) {
    sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(1.0);
    truth.wiring = c.wiring;
    CalibrationSession session;
    session.SetLocalDip(c.localDip);
    ASSERT_TRUE(session.LoadFrames(
        HeldCapture(truth, testing::SquareAccelerometer(), 5, 90.0, c.fieldDip), nullptr));
    const std::optional<HeadingAnalysis>& h = session.heading();
    ASSERT_TRUE(h) << c.what;
    EXPECT_EQ(h->verdict, c.verdict) << c.what << ": " << h->advice;
    EXPECT_EQ(h->finding, c.finding) << c.what << ": " << h->advice;
    EXPECT_EQ(h->axes, c.axes) << c.what;
    EXPECT_EQ(h->advice.find("iron"), std::string::npos) << c.what << ": " << h->advice;
    if (c.finding == HeadingFinding::kFieldPointsUp) {
      EXPECT_NE(h->advice.find("give the local dip"), std::string::npos) << h->advice;
    }
    if (h->axesOk) continue;
    // No magnetometer lines in the report.
    EXPECT_TRUE(MagnetometerAxesCrossed(session)) << c.what;
    for (const std::string& line : FillReport(session)) {
      EXPECT_EQ(line.find("magn_ellipsoid"), std::string::npos) << c.what << ": " << line;
      EXPECT_EQ(line.find("MAGN_X_MIN"), std::string::npos) << c.what << ": " << line;
    }
    if (!c.localDip) {
      // Without the place the whole inversion is named only as the other hemisphere's case.
      EXPECT_NE(h->advice.find("where it points down (north of it) its x and y axes look swapped "
                               "and its x, y and z axes look inverted"),
                std::string::npos)
          << h->advice;
    }
  }
}

TEST(HeadingTest, AFieldTooSteepForACompassIsNamed) {
  for (const double dip : {89.0, 89.5, 90.0}) {
    CalibrationSession session;
    ASSERT_TRUE(session.LoadFrames(HeldCapture(sim::MagnetometerTruth::OnBoard(1.5),
                                               sim::AccelerometerTruth::Typical(), 1, 90.0, dip),
                                   nullptr));
    ASSERT_TRUE(session.heading());
    const HeadingAnalysis& h = *session.heading();
    EXPECT_EQ(h.verdict, Verdict::kPoor) << dip;
    EXPECT_EQ(h.finding, HeadingFinding::kFieldTooSteep) << dip << ": " << h.advice;
    EXPECT_NE(h.advice.find("too steep for a compass heading"), std::string::npos) << h.advice;
  }
}

}  // namespace
}  // namespace ahrs
