// ahrscope-cli heading-check against the simulated board holding the check's poses: its yaw
// is the firmware's, through the calibration it holds, so the check sees what that
// calibration does; the truth is the firmware's heading formula on the board's noise-free
// sensors through the same calibration, judged over the same poses.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <numbers>
#include <regex>
#include <string>

#include "maths/alignment.h"
#include "sim/board_simulator.h"
#include "sim/exact_calibration.h"
#include "support/simulated_heading.h"
#include "workflow/frame_log.h"
#include "workflow/heading_check.h"

namespace ahrs {
namespace {

constexpr double kEdgeYaw = 40.0;

// The first hold covers the connection as well (and a Send before the check).
std::vector<sim::ScriptedPose> CheckPoses(double firstHoldSeconds = 14.0) {
  return sim::HeadingCheckPoses(kEdgeYaw, 10.0, firstHoldSeconds);
}

struct CheckRun {
  int exitCode = -1;
  std::string out, err;
  sim::FlashedCalibration calibration;  // what the board held at the end
};

CheckRun RunCli(const QStringList& arguments) {
  QProcess process;
  process.start(QString::fromUtf8(AHRSCOPE_CLI), arguments);
  CheckRun run;
  if (!process.waitForFinished(150000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "timed out";
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// heading-check on a board holding the check's poses; `before` runs first on its device.
CheckRun RunCheck(sim::SimulatorOptions options, double firstHoldSeconds = 14.0,
                  const std::function<void(const QString&)>& before = {}) {
  options.motion = sim::MotionKind::kPoseSequence;
  options.poseSequence = CheckPoses(firstHoldSeconds);
  options.firmware = sim::FirmwareVersion::k1_6;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  if (device.empty()) {
    ADD_FAILURE() << board.LastError();
    return {};
  }
  const QString port = QString::fromStdString(device);
  if (before) before(port);
  CheckRun run = RunCli({"heading-check", "--port", port, "--json", "--seconds", "130"});
  run.calibration = board.Calibration();
  board.Stop();
  std::cout << run.out;  // the figures, for the record
  return run;
}

double JsonNumberOf(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": (-?[0-9.]+)"))) {
    ADD_FAILURE() << key << " in " << json;
    return NAN;
  }
  return std::stod(m[1]);
}

std::string JsonTextOf(const std::string& json, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\": \"([^\"]*)\""))) return "missing";
  return m[1];
}

// The check's result on the firmware's heading of the noise-free sensors in each pose.
HeadingCheckResult TruthCheck(const sim::SimulatorOptions& options,
                              const sim::FlashedCalibration& calibration) {
  constexpr CheckPose kOrder[] = {CheckPose::kNorth,         CheckPose::kFlat,
                                  CheckPose::kLeftEdge,      CheckPose::kUpsideDown,
                                  CheckPose::kRightEdge,     CheckPose::kReversedFlat,
                                  CheckPose::kReversedUpside};
  const std::vector<sim::ScriptedPose> script = CheckPoses();
  std::vector<RecordedPose> poses;
  for (std::size_t i = 0; i < script.size(); ++i) {
    sim::BoardMotion motion(options.magnetometer, 1, sim::MotionKind::kStill, options.accelerometer,
                            options.gyroscope);
    motion.SetStillAttitude(script[i].attitude);
    const sim::Mat3 r = motion.RotationAt(0);
    const sim::Vec3 accel = options.accelerometer.ReadingFor({r[2][0], r[2][1], r[2][2]});
    const sim::Vec3 magn = options.magnetometer.ReadingFor(motion.FieldDirectionAt(0));
    std::array<sim::Triple, 3> raw{};
    for (std::size_t k = 0; k < 3; ++k) {
      raw[0][k] = static_cast<float>(std::round(accel[k]));
      raw[1][k] = static_cast<float>(magn[k]);
      raw[2][k] = static_cast<float>(options.gyroscope.offset[k]);
    }
    const std::array<sim::Triple, 3> calibrated = calibration.Calibrated(raw);
    RecordedPose pose;
    pose.pose = kOrder[i];
    pose.yaw = static_cast<double>(FirmwareHeading(calibrated[0], calibrated[1])) * 180.0 /
               std::numbers::pi;
    poses.push_back(pose);
  }
  return JudgeHeadingCheck(poses);
}

TEST(HeadingCheckCli, BoardOnTheFirmwareDefaultsIsPoor) {
  sim::SimulatorOptions options;
  options.seed = 3;
  const CheckRun run = RunCheck(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonTextOf(run.out, "verdict"), "poor");
  EXPECT_GT(JsonNumberOf(run.out, "worst_deg"), 3.0);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '{') - 4, 7);  // every pose listed
  std::cout << "truth RMS " << TruthCheck(options, run.calibration).rmsDegrees << "\n";
}

TEST(HeadingCheckCli, CalibratedBoardIsGoodAndAsRightAsItsTruth) {
  // The chip mounted 4 degrees off; the board holds the calibration that undoes its sensors.
  sim::SimulatorOptions options;
  options.seed = 5;
  options.magnetometer = sim::MagnetometerTruth::OnBoard(4.0);
  options.flashed =
      sim::ExactCalibration(options.magnetometer, options.accelerometer, options.gyroscope);
  const CheckRun run = RunCheck(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonTextOf(run.out, "verdict"), "good");
  const double truth = TruthCheck(options, run.calibration).rmsDegrees;
  std::cout << "truth RMS " << truth << "\n";
  EXPECT_NEAR(JsonNumberOf(run.out, "rms_deg"), truth, std::max(0.2, 0.3 * truth));
  EXPECT_EQ(JsonTextOf(run.out, "firmware"), "1.5.2 or later");
}

TEST(HeadingCheckCli, GoodAfterSendingTheRefinedCalibrationOfACapture) {
  // A board whose chip is mounted 4 degrees off, keeping what #c sets across opens (native
  // USB); 90 s of the held-poses script captured from the same sensors.
  sim::SimulatorOptions options;
  options.seed = 9;
  options.magnetometer = sim::MagnetometerTruth::OnBoard(4.0);
  options.resetOnOpen = false;
  QTemporaryDir folder;
  const std::string capture = folder.filePath("capture.csv").toStdString();
  ASSERT_TRUE(
      WriteFrameFile(capture, testing::HeldCapture(options.magnetometer, options.accelerometer, 9))
          .ok);
  const CheckRun run = RunCheck(options, 30.0, [&](const QString& port) {
    const CheckRun send =
        RunCli({"send", "--port", port, QString::fromStdString(capture), "--refined"});
    EXPECT_EQ(send.exitCode, 0) << send.err;
  });
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonTextOf(run.out, "verdict"), "good");
  const double truth = TruthCheck(options, run.calibration).rmsDegrees;
  std::cout << "truth RMS " << truth << "\n";
  EXPECT_NEAR(JsonNumberOf(run.out, "rms_deg"), truth, std::max(0.2, 0.3 * truth));
}

TEST(HeadingCheckCli, InvertedMagnetometerIsCaughtByTheNorthPose) {
  sim::SimulatorOptions options;
  options.seed = 7;
  // An ellipsoid fit cannot see the inversion: calibrated as if wired right, every relative
  // pose agrees and the yaw is 180 degrees off.
  options.flashed =
      sim::ExactCalibration(options.magnetometer, options.accelerometer, options.gyroscope);
  options.magnetometer.wiring.sign = {-1, -1, -1};
  const CheckRun run = RunCheck(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(JsonTextOf(run.out, "verdict"), "poor");
  EXPECT_LT(JsonNumberOf(run.out, "rms_deg"), 1.0);
  EXPECT_GT(std::fabs(JsonNumberOf(run.out, "north_yaw_deg")), 150.0);
  EXPECT_NE(run.out.find("inverted or wrongly wired magnetometer"), std::string::npos);
}

}  // namespace
}  // namespace ahrs
