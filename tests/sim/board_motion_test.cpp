// The simulated motion must give the magnetometer readings the known ellipsoid, visit
// every direction, and move smoothly.

#include "sim/board_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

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

namespace ahrs::sim {
namespace {

// A sensor without errors: what a reading shows is exactly the firmware's frame and units.
AccelerometerTruth IdealAccelerometer() {
  AccelerometerTruth truth = AccelerometerTruth::Typical();
  truth.offset = {0, 0, 0};
  truth.countsPerG = {256, 256, 256};
  truth.crossAxis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  truth.noiseSigma = 0;
  return truth;
}

GyroscopeTruth IdealGyroscope() {
  GyroscopeTruth truth = GyroscopeTruth::Typical();
  truth.offset = {0, 0, 0};
  truth.noiseSigma = 0;
  return truth;
}

TEST(HeldPosesTest, EveryHoldShowsGravityAlongItsFaceInTheFirmwaresFrame) {
  // Flat is +z (the accelerometer reports gravity, which points down, along Z down);
  // nose down is +x, right side down is +y.
  BoardMotion motion(MagnetometerTruth::Typical(), 1, MotionKind::kHeldPoses, IdealAccelerometer(),
                     IdealGyroscope());
  const std::vector<HeldPose> holds = BoardMotion::HeldPoses(63);
  ASSERT_EQ(holds.size(), 13u);  // the first hold, then twelve poses
  EXPECT_EQ(holds[0].begin, 0);
  EXPECT_GE(holds[0].end, 3.0);
  EXPECT_EQ(holds[0].gravityInBoard, (Vec3{0, 0, 1}));
  std::set<std::array<int, 3>> faces;
  for (const HeldPose& hold : holds) {
    EXPECT_GE(hold.end - hold.begin, 2.0);
    const SensorTriples sensors = motion.SensorsAt((hold.begin + hold.end) / 2);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(sensors.accelerometer[i], 256 * hold.gravityInBoard[i], 0.5) << hold.begin;
      EXPECT_NEAR(sensors.gyroscope[i], 0, 0.5) << hold.begin;
    }
    faces.insert({static_cast<int>(hold.gravityInBoard[0]),
                  static_cast<int>(hold.gravityInBoard[1]),
                  static_cast<int>(hold.gravityInBoard[2])});
  }
  EXPECT_EQ(faces.size(), 6u);
}

TEST(HeldPosesTest, HoldsAreStillAndTheTurnsBetweenThemAreNot) {
  // As the typical sensors deliver it, 50 frames a second over the first pass.
  BoardMotion motion(MagnetometerTruth::Typical(), 3, MotionKind::kHeldPoses);
  const GyroscopeTruth gyroscope = GyroscopeTruth::Typical();
  const std::vector<HeldPose> holds = BoardMotion::HeldPoses(63);
  for (std::size_t k = 0; k < holds.size(); ++k) {
    SCOPED_TRACE(k);
    std::array<std::vector<double>, 3> accel, gyro;
    for (double t = holds[k].begin; t < holds[k].end; t += 0.02) {
      const SensorTriples s = motion.SensorsAt(t);
      for (int i = 0; i < 3; ++i) {
        accel[i].push_back(s.accelerometer[i]);
        gyro[i].push_back(s.gyroscope[i]);
      }
    }
    for (int i = 0; i < 3; ++i) {
      double mean = 0, square = 0, gyroMean = 0;
      for (double v : accel[i]) mean += v / accel[i].size();
      for (double v : accel[i]) square += (v - mean) * (v - mean) / accel[i].size();
      for (double v : gyro[i]) gyroMean += v / gyro[i].size();
      EXPECT_LT(std::sqrt(square), 1.6);  // the sensor's noise only
      EXPECT_NEAR(gyroMean, gyroscope.offset[i], 1.0);
    }
    if (k + 1 == holds.size()) break;
    // Between two holds the board turns and is shaken: |a| leaves 1 g by far.
    double largestTurn = 0, largestG = 0;
    for (double t = holds[k].end; t < holds[k + 1].begin; t += 0.02) {
      const SensorTriples s = motion.SensorsAt(t);
      Vec3 rate{}, a{};
      for (int i = 0; i < 3; ++i) {
        rate[i] = (s.gyroscope[i] - gyroscope.offset[i]) / gyroscope.countsPerDegreePerSecond;
        a[i] = s.accelerometer[i] / 256.0;
      }
      largestTurn = std::max(largestTurn, std::sqrt(Dot(rate, rate)));
      largestG = std::max(largestG, std::abs(std::sqrt(Dot(a, a)) - 1));
    }
    EXPECT_GT(largestTurn, 30.0);
    EXPECT_LT(largestTurn, 400.0);  // what a hand does
    EXPECT_GT(largestG, 0.2);
  }
}

// The gyroscope's faults a calibration must tell apart, each alone in the holds: a hand's
// tremor in the rotation (the accelerometer stays still), gravity sensitivity, warming up.
TEST(HeldPosesTest, GyroscopeTremorGravitySensitivityAndWarmUpShowInTheHolds) {
  const std::vector<HeldPose> holds = BoardMotion::HeldPoses(63);
  // Per hold: the gyroscope's x mean and largest standard deviation (deg/s), the
  // accelerometer's largest standard deviation (counts).
  struct HoldFigures {
    double gyroMean, gyroStd, accelStd;
    Vec3 gravity;
  };
  auto measure = [&holds](BoardMotion& motion) {
    std::vector<HoldFigures> figures;
    const double perDegree = GyroscopeTruth::Typical().countsPerDegreePerSecond;
    for (const HeldPose& hold : holds) {
      std::array<std::vector<double>, 3> accel, gyro;
      for (double t = hold.begin; t < hold.end; t += 0.02) {
        const SensorTriples s = motion.SensorsAt(t);
        for (int i = 0; i < 3; ++i) {
          accel[i].push_back(s.accelerometer[i]);
          gyro[i].push_back(s.gyroscope[i] / perDegree);
        }
      }
      HoldFigures f{0, 0, 0, hold.gravityInBoard};
      for (int i = 0; i < 3; ++i) {
        for (const auto* series : {&accel[i], &gyro[i]}) {
          double mean = 0, square = 0;
          for (double v : *series) mean += v / series->size();
          for (double v : *series) square += (v - mean) * (v - mean) / series->size();
          if (series == &gyro[i]) {
            f.gyroStd = std::max(f.gyroStd, std::sqrt(square));
            if (i == 0) f.gyroMean = mean;
          } else {
            f.accelStd = std::max(f.accelStd, std::sqrt(square));
          }
        }
      }
      figures.push_back(f);
    }
    return figures;
  };
  const double offsetX = GyroscopeTruth::Typical().offset[0] / 14.375;

  BoardMotion trembling(MagnetometerTruth::Typical(), 3, MotionKind::kHeldPoses);
  trembling.SetHandTremor(1.0, 0.0);
  for (const HoldFigures& f : measure(trembling)) {
    EXPECT_NEAR(f.gyroStd, 1.0, 0.25);  // the tremor, over the sensor's noise
    EXPECT_LT(f.accelStd, 1.6);         // the sensor's noise only
    EXPECT_NEAR(f.gyroMean, offsetX, 0.15);
  }

  GyroscopeTruth sensitive = GyroscopeTruth::Typical();
  sensitive.gSensitivity[0] = {0.12, 0.0, 0.0};
  BoardMotion leaning(MagnetometerTruth::Typical(), 3, MotionKind::kHeldPoses,
                      AccelerometerTruth::Typical(), sensitive);
  for (const HoldFigures& f : measure(leaning)) {
    EXPECT_NEAR(f.gyroMean, offsetX + 0.12 * f.gravity[0], 0.05);
  }

  GyroscopeTruth warming = GyroscopeTruth::Typical();
  warming.warmUpDegreesPerSecond = {0.5, 0.0, 0.0};
  warming.warmUpSeconds = 30.0;
  BoardMotion warm(MagnetometerTruth::Typical(), 3, MotionKind::kHeldPoses,
                   AccelerometerTruth::Typical(), warming);
  const std::vector<HoldFigures> figures = measure(warm);
  EXPECT_NEAR(figures.front().gyroMean, offsetX + 0.5 * (1 - std::exp(-1.5 / 30.0)), 0.05);
  EXPECT_NEAR(figures.back().gyroMean, offsetX + 0.5 * (1 - std::exp(-62.0 / 30.0)), 0.05);
}

TEST(HeldPosesTest, TheGyroscopeIntegratesToTheTurnBetweenTwoHolds) {
  // Rates in the board's frame, positive clockwise about each axis: composing them over a
  // turn must carry the attitude of one hold onto the next.
  BoardMotion motion(MagnetometerTruth::Typical(), 1, MotionKind::kHeldPoses, IdealAccelerometer(),
                     IdealGyroscope());
  const std::vector<HeldPose> holds = BoardMotion::HeldPoses(20);
  for (std::size_t k = 0; k + 1 < holds.size(); ++k) {
    Mat3 r = motion.RotationAt(holds[k].end);
    constexpr double dt = 1e-3;
    for (double t = holds[k].end; t < holds[k + 1].begin; t += dt) {
      const SensorTriples s = motion.SensorsAt(t);
      Vec3 w{};
      for (int i = 0; i < 3; ++i) w[i] = s.gyroscope[i] / 14.375 * M_PI / 180 * dt;
      // r <- r * (I + [w]x), first order is enough at a millisecond a step.
      const Mat3 step{{{1, -w[2], w[1]}, {w[2], 1, -w[0]}, {-w[1], w[0], 1}}};
      Mat3 next{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int m = 0; m < 3; ++m) next[i][j] += r[i][m] * step[m][j];
      r = next;
    }
    const Mat3 target = motion.RotationAt(holds[k + 1].begin);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], target[i][j], 0.05) << k;
  }
}

TEST(HeldPosesTest, OnePassSweepsTheFieldThroughNearlyEveryDirection) {
  // A good magnetometer calibration needs the field seen from every side. Directions are
  // counted in 96 cells of equal area (8 bands of equal height along Z, 12 sectors of 30
  // degrees about it), as a capture's coverage is judged: good from 85 %.
  const BoardMotion motion(MagnetometerTruth::Typical(), 1, MotionKind::kHeldPoses);
  std::set<int> cells;
  for (double t = 0; t < 63; t += 0.02) {
    const Vec3 field = motion.FieldDirectionAt(t);
    const int band = std::min(7, static_cast<int>((field[2] + 1) / 2 * 8));
    const double azimuth = std::atan2(field[1], field[0]) + M_PI;
    const int sector = std::min(11, static_cast<int>(azimuth / (M_PI / 6)));
    cells.insert(band * 12 + sector);
  }
  EXPECT_GE(cells.size(), 87u);  // 90 %
}

// The demo's capture fills the store in 100 s at 100 frames a second, begun whenever the
// operator presses Start: within that the field is seen from every side (a cell of the 96
// may stay dark for some starts), so the map the capture guide shows can be filled.
TEST(HeldPosesTest, AStoreFullOfTheScriptSeesTheFieldFromEverySide) {
  const BoardMotion motion(MagnetometerTruth::Typical(), 1, MotionKind::kHeldPoses);
  for (double start : {0.0, 13.0, 31.0, 50.0, 77.0, 200.0}) {
    std::set<int> cells;
    for (double t = start; t < start + 100; t += 0.01) {
      const Vec3 field = motion.FieldDirectionAt(t);
      const int band = std::min(7, static_cast<int>((field[2] + 1) / 2 * 8));
      const double azimuth = std::atan2(field[1], field[0]) + M_PI;
      const int sector = std::min(11, static_cast<int>(azimuth / (M_PI / 6)));
      cells.insert(band * 12 + sector);
    }
    EXPECT_GE(cells.size(), 95u) << "from " << start << " s";
  }
}

}  // namespace
}  // namespace ahrs::sim
