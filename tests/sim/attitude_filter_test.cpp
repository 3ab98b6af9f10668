// The firmware's attitude filter on a board lying still: where it settles, against the
// firmware's own formulas on the calibrated sensors and against the truth, and how fast.

#include "sim/attitude_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "exact_calibration.h"
#include "sim/board_motion.h"

namespace ahrs::sim {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

double Wrapped(double degrees) { return std::remainder(degrees, 360.0); }

struct Sensors {
  MagnetometerTruth magnetometer = MagnetometerTruth::Typical();
  AccelerometerTruth accelerometer = AccelerometerTruth::Typical();
  GyroscopeTruth gyroscope = GyroscopeTruth::Typical();
};

FlashedCalibration TrueCalibration(const Sensors& sensors) {
  return ExactCalibration(sensors.magnetometer, sensors.accelerometer, sensors.gyroscope);
}

// The firmware's defaults with the gyroscope's offsets right: without them the filter's yaw
// carries the gyroscope's bias over the yaw gain (about a degree level), which only the
// slow integral term removes.
FlashedCalibration DefaultsWithGyroscope(const Sensors& sensors) {
  FlashedCalibration calibration;
  calibration.gyroOffset = TrueCalibration(sensors).gyroOffset;
  return calibration;
}

// The angles in degrees that the firmware's formulas give for the noise-free calibrated
// sensors of a board at rest: pitch and roll from gravity as reset_sensor_fusion computes
// them, the heading as Compass_Heading does; in double.
std::array<double, 3> FormulaAngles(const Sensors& sensors, const FlashedCalibration& calibration,
                                    const BoardMotion& motion) {
  const Mat3 r = motion.RotationAt(0);
  const Vec3 gravity{r[2][0], r[2][1], r[2][2]};  // world down in the board's frame
  const Vec3 accel = sensors.accelerometer.ReadingFor(gravity);
  const Vec3 magn = sensors.magnetometer.ReadingFor(motion.FieldDirectionAt(0));
  std::array<Triple, 3> raw{};
  for (int i = 0; i < 3; ++i) {
    raw[0][i] = static_cast<float>(accel[i]);
    raw[1][i] = static_cast<float>(magn[i]);
    raw[2][i] = static_cast<float>(sensors.gyroscope.offset[i]);
  }
  const auto calibrated = calibration.Calibrated(raw);
  const double ax = calibrated[0][0], ay = calibrated[0][1], az = calibrated[0][2];
  const double mx = calibrated[1][0], my = calibrated[1][1], mz = calibrated[1][2];
  const double pitch = -std::atan2(ax, std::sqrt(ay * ay + az * az));
  const double roll = std::atan2(ay, az);
  const double north = mx * std::cos(pitch) + my * std::sin(roll) * std::sin(pitch) +
                       mz * std::cos(roll) * std::sin(pitch);
  const double east = my * std::cos(roll) - mz * std::sin(roll);
  return {std::atan2(-east, north) / kDegree, pitch / kDegree, roll / kDegree};
}

struct StillBoard {
  StillBoard(const Sensors& sensors, const Attitude& attitude, std::uint32_t seed = 7)
      : motion(sensors.magnetometer, seed, MotionKind::kStill, sensors.accelerometer,
               sensors.gyroscope) {
    motion.SetStillAttitude(attitude);
  }
  std::array<Triple, 3> Read() {
    const SensorTriples s = motion.SensorsAt(0);
    return {s.accelerometer, s.magnetometer, s.gyroscope};
  }
  BoardMotion motion;
};

// Runs the filter for this many seconds of loop passes and answers the angles' mean over the
// last averageSeconds, each as its difference from the reference (yaw wrapped).
std::array<double, 3> MeanDifference(AttitudeFilter& filter, StillBoard& board,
                                     const FlashedCalibration& calibration, double seconds,
                                     double averageSeconds,
                                     const std::array<double, 3>& reference) {
  const int passes = static_cast<int>(std::lround(seconds / kFirmwareLoopSeconds));
  const int averaged = static_cast<int>(std::lround(averageSeconds / kFirmwareLoopSeconds));
  std::array<double, 3> sum{};
  for (int pass = 0; pass < passes; ++pass) {
    filter.Update(board.Read(), calibration);
    if (pass < passes - averaged) continue;
    const auto angles = filter.AnglesDegrees();
    for (int i = 0; i < 3; ++i) sum[i] += Wrapped(angles[i] - reference[i]);
  }
  for (double& s : sum) s /= averaged;
  return sum;
}

const Attitude kAttitudes[] = {
    {0, 0, 0}, {100, 20, -30}, {-150, -40, 60}, {45, 5, 178}, {-80, 70, 10}, {170, -10, -95},
};

TEST(AttitudeFilterTest, SettlesAtRestOnTheFirmwareFormulasForTheCalibratedSensors) {
  const Sensors sensors;
  struct Calibration {
    const char* name;
    FlashedCalibration values;
  } calibrations[] = {{"true values", TrueCalibration(sensors)},
                      {"defaults, gyroscope set", DefaultsWithGyroscope(sensors)}};
  for (const FirmwareVersion firmware : {FirmwareVersion::k1_4, FirmwareVersion::k1_6}) {
    for (const Calibration& calibration : calibrations) {
      for (const Attitude& attitude : kAttitudes) {
        SCOPED_TRACE(std::string(firmware == FirmwareVersion::k1_4 ? "1.4, " : "1.6, ") +
                     calibration.name + ", at " + std::to_string(attitude.yaw) + " " +
                     std::to_string(attitude.pitch) + " " + std::to_string(attitude.roll));
        StillBoard board(sensors, attitude);
        AttitudeFilter filter(firmware);
        filter.Reset(board.Read(), calibration.values);
        const auto expected = FormulaAngles(sensors, calibration.values, board.motion);
        const auto off = MeanDifference(filter, board, calibration.values, 140, 120, expected);
        EXPECT_NEAR(off[0], 0, 0.05) << "yaw";
        EXPECT_NEAR(off[1], 0, 0.05) << "pitch";
        EXPECT_NEAR(off[2], 0, 0.05) << "roll";
      }
    }
  }
}

// A new board holds the firmware's defaults while its sensors have offsets, unequal gains and
// a tilted ellipsoid: its yaw is wrong by many degrees at some attitudes. With the true values
// it is right within what the accelerometer's cross-axis terms (0.4 %, which the firmware's
// per-axis model cannot hold) tilt the compass by, times tan(dip) in the heading.
TEST(AttitudeFilterTest, TheDefaultsTurnTheYawAndATrueCalibrationPutsItRight) {
  const Sensors sensors;
  const FlashedCalibration calibrations[] = {FlashedCalibration{}, TrueCalibration(sensors)};
  double worst[2] = {0, 0};
  for (int c = 0; c < 2; ++c) {
    for (const Attitude& attitude : kAttitudes) {
      StillBoard board(sensors, attitude);
      AttitudeFilter filter(FirmwareVersion::k1_6);
      filter.Reset(board.Read(), calibrations[c]);
      const auto off = MeanDifference(filter, board, calibrations[c], 20, 5,
                                      {attitude.yaw, attitude.pitch, attitude.roll});
      worst[c] = std::max(worst[c], std::abs(off[0]));
    }
  }
  EXPECT_GT(worst[0], 20.0);  // 32 degrees level, 31 at yaw 100
  EXPECT_LT(worst[1], 1.0);   // 0.85 pitched up by 70 degrees
}

// How long the yaw takes to settle when the filter starts far from the compass heading: a
// board turned while it sent sensor frames (the filter stands still then) and set back to
// angles, or generation 1.4 starting from the raw sensors. docs/methods.md quotes these.
TEST(AttitudeFilterTest, YawSettlesWithinTheDocumentedTimes) {
  Sensors sensors;  // noise-free, so that the figures are the filter's own
  sensors.magnetometer.noiseSigma = 0;
  sensors.accelerometer.noiseSigma = 0;
  sensors.gyroscope.noiseSigma = 0;
  const FlashedCalibration calibration = TrueCalibration(sensors);
  struct Case {
    const char* name;
    FirmwareVersion firmware;
    double turnedDegrees;  // how far the board turned while the filter stood still
    double withinOneDegree;
    double withinATenth;
  } cases[] = {
      {"1.6 at power-on", FirmwareVersion::k1_6, 0, 0.1, 0.1},
      {"1.4 at power-on", FirmwareVersion::k1_4, 0, 4.0, 6.0},
      {"turned by 30", FirmwareVersion::k1_6, 30, 3.5, 5.5},
      {"turned by 90", FirmwareVersion::k1_6, 90, 4.5, 6.5},
      {"turned by 170", FirmwareVersion::k1_6, 170, 7.0, 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StillBoard before(sensors, {0, 10, -5});
    StillBoard after(sensors, {c.turnedDegrees, 10, -5});
    AttitudeFilter filter(c.firmware);
    filter.Reset(before.Read(), calibration);
    std::vector<double> yaws;
    for (int pass = 1; pass <= 1500; ++pass) {
      filter.Update(after.Read(), calibration);
      yaws.push_back(filter.AnglesDegrees()[0]);
    }
    double lastOutsideOne = 0, lastOutsideTenth = 0;
    for (std::size_t pass = 1; pass <= yaws.size(); ++pass) {
      const double off = std::abs(Wrapped(yaws[pass - 1] - yaws.back()));
      if (off > 1.0) lastOutsideOne = pass * kFirmwareLoopSeconds;
      if (off > 0.1) lastOutsideTenth = pass * kFirmwareLoopSeconds;
    }
    std::printf("%s: within 1 degree after %.2f s, within 0.1 after %.2f s\n", c.name,
                lastOutsideOne, lastOutsideTenth);
    EXPECT_LT(lastOutsideOne, c.withinOneDegree);
    EXPECT_LT(lastOutsideTenth, c.withinATenth);
  }
}

}  // namespace
}  // namespace ahrs::sim
