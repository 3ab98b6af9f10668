// The model a capture determines, against the simulated board's truth: on a capture that
// covers only a cap of directions the chosen calibration must find the centre and leave a
// heading error near the best candidate's; on a full capture the refined fit stays.

#include "workflow/model_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "sim/board_motion.h"
#include "support/simulated_heading.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

using testing::EllipsoidLines;
using testing::TruthHeadingError;

// The tumbling board's frames whose field direction lies within the cap around `axis` that
// holds `fraction` of all directions, until `count` frames are in (25 frames a second).
FrameLog CapCapture(const sim::MagnetometerTruth& truth, double fraction, const sim::Vec3& axis,
                    int count, std::uint32_t seed) {
  sim::BoardMotion motion(truth, seed, sim::MotionKind::kTumble, testing::SquareAccelerometer());
  const double cosine = 1.0 - 2.0 * fraction;  // a cap of solid angle 4 pi fraction
  FrameLog frames;
  for (int i = 0; static_cast<int>(frames.size()) < count && i < 400000; ++i) {
    const double t = i / 25.0;
    const sim::Vec3 u = motion.FieldDirectionAt(t);
    if (u[0] * axis[0] + u[1] * axis[1] + u[2] * axis[2] < cosine) continue;
    const sim::SensorTriples s = motion.SensorsAt(t);
    frames.push_back({t, s.accelerometer, s.magnetometer, s.gyroscope});
  }
  return frames;
}

double CentreError(const sim::MagnetometerTruth& truth, const ExtendedCalibration& c) {
  double sq = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double d = c.center[k] - truth.center[k];
    sq += d * d;
  }
  return std::sqrt(sq);
}

struct Cap {
  double fraction;
  sim::Vec3 axis;
  std::uint32_t seed;
  double noise = 1.5;       // counts per axis
  bool nearSphere = false;  // a sensor with nearly equal gains and little soft iron
};

class CapCaptureTest : public ::testing::TestWithParam<Cap> {};

TEST_P(CapCaptureTest, ChosenCalibrationFindsTheCentreAndTheHeading) {
  const Cap cap = GetParam();
  sim::MagnetometerTruth truth = sim::MagnetometerTruth::Typical();
  truth.noiseSigma = cap.noise;
  if (cap.nearSphere) truth.semiAxes = {452.0, 447.0, 444.0};
  const sim::AccelerometerTruth accel = testing::SquareAccelerometer();
  CalibrationSession session(nullptr, FitThreads::kOne);
  ASSERT_TRUE(
      session.LoadFrames(CapCapture(truth, cap.fraction, cap.axis, 3000, cap.seed), nullptr));
  ASSERT_TRUE(session.hasRefinedCalibration()) << session.refinedFit().status;
  ASSERT_TRUE(session.modelChoice());
  const ModelChoice& choice = *session.modelChoice();
  std::array<float, 3> offset{}, scale{};
  for (std::size_t k = 0; k < 3; ++k) {
    offset[k] = static_cast<float>(accel.offset[k]);
    scale[k] = static_cast<float>(256.0 / accel.countsPerG[k]);
  }
  const double field = (truth.semiAxes[0] + truth.semiAxes[1] + truth.semiAxes[2]) / 3.0;
  double best = 1e9;
  for (std::size_t m = 0; m < 4; ++m) {
    const ModelFigures& f = choice.models[m];
    if (!f.available) continue;
    const double heading =
        TruthHeadingError(truth, accel, EllipsoidLines(offset, scale, f.calibration)).rms;
    best = std::min(best, heading);
    std::printf("%-13s held-out %.4f fitted %.4f centre sd %.4f | centre off %.1f heading %.2f\n",
                MagnetometerModelName(static_cast<MagnetometerModel>(m)), f.heldOut, f.fitted,
                f.centreUncertainty, CentreError(truth, f.calibration), heading);
  }
  const ExtendedCalibration& chosen = session.refinedFit().calibration;
  const double heading = TruthHeadingError(truth, accel, EllipsoidLines(offset, scale, chosen)).rms;
  std::printf("chosen %s: %s\n", MagnetometerModelName(choice.chosen), choice.why.c_str());
  // Where no candidate finds the centre to 2 % (a noisy cap of a strongly distorted sensor),
  // the chosen one must be as near as the nearest.
  double nearest = 1e9;
  for (const ModelFigures& f : choice.models) {
    if (f.available && f.centreUncertainty < kLooseCentre)
      nearest = std::min(nearest, CentreError(truth, f.calibration));
  }
  EXPECT_LT(CentreError(truth, chosen), std::max(0.02 * field, 1.1 * nearest)) << choice.why;
  // Below a tenth of a degree the candidates differ by the capture's noise, not by the choice.
  EXPECT_LE(heading, best + std::max(0.1 * best, 0.1)) << choice.why;
}

INSTANTIATE_TEST_SUITE_P(Caps, CapCaptureTest,
                         ::testing::Values(Cap{0.35, {0, 0, 1}, 1}, Cap{0.45, {1, 0, 0}, 2},
                                           Cap{0.60, {0, 1, 0}, 3}, Cap{0.40, {0.6, 0, 0.8}, 4},
                                           Cap{0.55, {0, 0, -1}, 5},
                                           Cap{0.40, {0, 0, 1}, 6, 7.0, true},
                                           Cap{0.50, {1, 0, 0}, 7, 7.0, true},
                                           Cap{0.45, {0, 0, 1}, 8, 7.0, false}));

}  // namespace
}  // namespace ahrs
