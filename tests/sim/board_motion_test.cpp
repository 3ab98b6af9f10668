// The simulated motion must give the magnetometer readings the known ellipsoid, visit
// every direction, and move smoothly.

#include "sim/board_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace ahrs::sim {
namespace {

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The ellipsoid's own equation in its axes: sum of (projection on axis i / semi-axis i)^2.
double EllipsoidLevel(const MagnetometerTruth& truth, const std::array<float, 3>& reading) {
  const Vec3 offset{reading[0] - truth.center[0], reading[1] - truth.center[1],
                    reading[2] - truth.center[2]};
  double level = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const Vec3 direction{truth.axisDirections[0][axis], truth.axisDirections[1][axis],
                         truth.axisDirections[2][axis]};
    const double along = Dot(offset, direction) / truth.semiAxes[axis];
    level += along * along;
  }
  return level;
}

TEST(BoardMotionTest, MagnetometerReadingsLieOnTheTrueEllipsoid) {
  MagnetometerTruth exact = MagnetometerTruth::Typical();
  exact.noiseSigma = 0;
  exact.wholeCounts = false;
  BoardMotion motion(exact, 7);
  for (double t = 0; t < 60; t += 0.37) {
    EXPECT_NEAR(EllipsoidLevel(exact, motion.SensorsAt(t).magnetometer), 1.0, 1e-5) << t;
  }

  // As delivered: whole counts, within a few noise widths of the surface.
  BoardMotion noisy(MagnetometerTruth::Typical(), 7);
  for (double t = 0; t < 10; t += 0.37) {
    const auto reading = noisy.SensorsAt(t).magnetometer;
    for (float value : reading) {
      EXPECT_EQ(value, std::round(value));
    }
    EXPECT_NEAR(std::sqrt(EllipsoidLevel(noisy.Truth(), reading)), 1.0, 0.03);
  }
}

TEST(BoardMotionTest, AMinuteOfTumblingVisitsEveryDirectionSmoothly) {
  const BoardMotion motion(MagnetometerTruth::Typical(), 1);
  std::set<int> octants;
  Vec3 previous = motion.FieldDirectionAt(0);
  double largestStepDegrees = 0;
  for (int frame = 1; frame < 60 * 160; ++frame) {  // one minute of raw frames
    const double t = frame / 160.0;
    const Vec3 field = motion.FieldDirectionAt(t);
    octants.insert((field[0] > 0) | (field[1] > 0) << 1 | (field[2] > 0) << 2);
    largestStepDegrees = std::max(
        largestStepDegrees, std::acos(std::clamp(Dot(field, previous), -1.0, 1.0)) * 180 / M_PI);
    previous = field;

    const Attitude attitude = motion.AttitudeAt(t);
    ASSERT_LE(std::abs(attitude.yaw), 180.0);
    ASSERT_LE(std::abs(attitude.pitch), 90.0);
    ASSERT_LE(std::abs(attitude.roll), 180.0);
  }
  EXPECT_EQ(octants.size(), 8u);
  EXPECT_LT(largestStepDegrees, 3.0);
}

}  // namespace
}  // namespace ahrs::sim
