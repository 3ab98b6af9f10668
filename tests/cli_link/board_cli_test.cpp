// ahrscope-cli fit, report, check and send on whole-board captures, run as a user runs them:
// frame logs of a synthetic board on disk, and the simulated board of either firmware
// generation on a pseudo-terminal.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <regex>
#include <string>
#include <vector>

#include "sim/board_simulator.h"
#include "support/synthetic_board.h"
#include "workflow/board_settings.h"
#include "workflow/frame_log.h"

namespace ahrs {
namespace {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

CliRun RunCli(const QStringList& arguments, int timeoutMs = 60000) {
  QProcess process;
  process.start(QString::fromUtf8(AHRSCOPE_CLI), arguments);
  CliRun run;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.err = "timed out";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// The three numbers of a JSON key inside the named object: "accelerometer" ... "offset": [a, b, c].
std::array<double, 3> JsonTriple(const std::string& json, const std::string& object,
                                 const std::string& key) {
  const std::string number = R"((-?[0-9.]+(?:e[-+]?[0-9]+)?))";
  const std::regex pattern("\"" + object + "\": \\{[^}]*?\"" + key + "\": \\[" + number + ", " +
                           number + ", " + number + "\\]");
  std::smatch m;
  if (!std::regex_search(json, m, pattern)) {
    ADD_FAILURE() << object << "." << key << " in " << json;
    return {};
  }
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

std::string JsonText(const std::string& json, const std::string& object, const std::string& key) {
  std::smatch m;
  const std::regex pattern("\"" + object + "\": \\{[^}]*?\"" + key + "\": (\"[^\"]*\"|[a-z]+)");
  if (!std::regex_search(json, m, pattern)) return "missing";
  return m[1];
}

// A board with the accelerometer off-centre and of unequal gains, the gyroscope offset,
// turned through twelve poses.
testing::SyntheticBoard OffsetBoard() {
  testing::SyntheticBoard board;
  board.accelOffset = {9, -6, 14};
  board.accelGain = {262, 251, 246};
  board.gyroOffset = {-23, 41, -13};
  return board;
}

class BoardFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.filePath("board.csv").toStdString();
    ASSERT_TRUE(WriteFrameFile(path_, testing::MakeBoardFrames(OffsetBoard())).ok);
  }
  QString path() const { return QString::fromStdString(path_); }

  QTemporaryDir folder_;
  std::string path_;
};

TEST_F(BoardFile, FitJsonNamesEverySensorsCalibrationAndVerdict) {
  const CliRun run = RunCli({"fit", path(), "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  // The magnetometer's object as for a sample file, then the two sensors, in the contract's keys.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex(R"(^\{"samples": \d+, "status": "", "standard": .*"quality": \{.*\}, )"
                          R"("accelerometer": \{"status": "", "min": \[.*\], "max": \[.*\], )"
                          R"("offset": \[.*\], "scale": \[.*\], "residual": [0-9.e-]+, )"
                          R"("expected_residual": [0-9.e-]+, "cross_axis_deg": ([0-9.e-]+|null), )"
                          R"("cross_axis_uncertainty_deg": [0-9.e-]+, "counts_per_g": [0-9.e-]+, )"
                          R"("intervals": \d+, )"
                          R"("faces": \[true, true, true, true, true, true\], )"
                          R"("verdict": "good", "advice": ""\}, )"
                          R"("gyroscope": \{"status": "", "offset": \[.*\], )"
                          R"("still_seconds": [0-9.]+, "spread": [0-9.e-]+, "cause": "", )"
                          R"("drift_deg_s_per_min": null, "g_sensitivity_deg_s_per_g": null, )"
                          R"("verdict": "good", "advice": ""\}(, "heading": \{.*\})?\}\n$)")))
      << run.out;
  const std::array<double, 3> offset = JsonTriple(run.out, "accelerometer", "offset");
  const std::array<double, 3> scale = JsonTriple(run.out, "accelerometer", "scale");
  const std::array<double, 3> gyro = JsonTriple(run.out, "gyroscope", "offset");
  const testing::SyntheticBoard truth = OffsetBoard();
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(offset[k], truth.accelOffset[k], 0.5) << k;
    EXPECT_NEAR(scale[k], 256.0 / truth.accelGain[k], 0.003) << k;
    EXPECT_NEAR(gyro[k], truth.gyroOffset[k], 0.3) << k;
  }
}

TEST_F(BoardFile, FitTextAndRequireCoverEverySensor) {
  const CliRun run = RunCli({"fit", path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* line : {"\naccel offset:       ", "\naccel verdict:      good\n",
                           "\naccel faces:        +x -x +y -y +z -z\n",
                           "\ngyroscope offset:   ", "\ngyro verdict:       good\n"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  }

  // A board that never rests has no accelerometer or gyroscope calibration: --require fails
  // on them, naming them.
  testing::SyntheticBoard restless = OffsetBoard();
  restless.hold = 0;
  restless.firstHold = 0;
  const std::string restlessPath = folder_.filePath("restless.csv").toStdString();
  ASSERT_TRUE(WriteFrameFile(restlessPath, testing::MakeBoardFrames(restless)).ok);
  const CliRun poor = RunCli({"fit", QString::fromStdString(restlessPath), "--require", "fair"});
  EXPECT_EQ(poor.exitCode, 3) << poor.err;
  EXPECT_NE(poor.out.find("accelerometer:      not calibrated: "), std::string::npos) << poor.out;
  EXPECT_NE(poor.err.find("accelerometer poor"), std::string::npos) << poor.err;
  EXPECT_NE(poor.err.find("gyroscope poor"), std::string::npos) << poor.err;
}

TEST_F(BoardFile, ReportWritesEachSensorUnderItsVerdictInTheDialectAsked) {
  struct Case {
    const char* dialect;
    std::vector<std::string> expected;  // in this order
    std::string absent;
  } cases[] = {
      {"define",
       {"#define MAGN_X_MIN ((float) ", "\n\nAccelerometer: good\n",
        "#define ACCEL_X_MIN ((float) ", "#define ACCEL_Z_MAX ((float) ", "\n\nGyroscope: good\n",
        "#define GYRO_AVERAGE_OFFSET_X ((float) ", "#define GYRO_AVERAGE_OFFSET_Z ((float) "},
       "float "},
      {"variable",
       {"float MAGN_X_MIN = ", "boolean CALIBRATION__MAGN_USE_EXTENDED = false;\n",
        "float magn_ellipsoid_center[3] = {0.000000, 0.000000, 0.000000};\n",
        "\n\nAccelerometer: good\n",
        "float ACCEL_X_MIN = ", "float ACCEL_Z_MAX = ", "\n\nGyroscope: good\n",
        "float GYRO_AVERAGE_OFFSET_X = ", "float GYRO_AVERAGE_OFFSET_Z = "},
       "#define"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli({"report", path(), "--standard", "--dialect", c.dialect});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t at = 0;
    for (const std::string& piece : c.expected) {
      const std::size_t found = run.out.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.dialect << ": " << piece << " in\n" << run.out;
      if (found != std::string::npos) at = found + piece.size();
    }
    EXPECT_EQ(run.out.find(c.absent), std::string::npos) << c.dialect << ":\n" << run.out;
  }
  EXPECT_EQ(RunCli({"report", path(), "--standard", "--dialect", "arduino"}).exitCode, 2);
}

// The simulated board, moved by the held-poses script at twice its pace, so a few seconds
// hold a still first pose and some turning.
sim::SimulatorOptions BoardOptions(sim::FirmwareVersion firmware) {
  sim::SimulatorOptions options;
  options.firmware = firmware;
  options.motion = sim::MotionKind::kHeldPoses;
  options.motionSpeed = 1;
  options.frameRateHz = 50;
  return options;
}

TEST(CliSend, ABoardOfGeneration16TakesEveryValue) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("board.csv").toStdString();
  ASSERT_TRUE(WriteFrameFile(path, testing::MakeBoardFrames(OffsetBoard())).ok);
  sim::BoardSimulator board(BoardOptions(sim::FirmwareVersion::k1_6));
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();

  const CliRun run = RunCli({"send", "--port", QString::fromStdString(device),
                             QString::fromStdString(path), "--extended"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("They last until the board resets"), std::string::npos) << run.out;
  const sim::FlashedCalibration now = board.Calibration();
  EXPECT_TRUE(now.magnExtended);
  const testing::SyntheticBoard truth = OffsetBoard();
  for (std::size_t k = 0; k < 3; ++k) {
    // The board's offset is (MIN + MAX) / 2, its radius the gain.
    EXPECT_NEAR((now.accelMin[k] + now.accelMax[k]) / 2, truth.accelOffset[k], 0.5) << k;
    EXPECT_NEAR((now.accelMax[k] - now.accelMin[k]) / 2, truth.accelGain[k], 1.0) << k;
    EXPECT_NEAR(now.gyroOffset[k], truth.gyroOffset[k], 0.3) << k;
  }
  // Left streaming text, as the next program expects to find it.
  EXPECT_EQ(board.Mode(), sim::OutputMode::kAngles);
  EXPECT_EQ(board.Format(), sim::OutputFormat::kText);
  board.Stop();
}

TEST(CliSend, ABoardOfGeneration14IsToldToTakeTheLinesInstead) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("board.csv").toStdString();
  ASSERT_TRUE(WriteFrameFile(path, testing::MakeBoardFrames(OffsetBoard())).ok);
  sim::BoardSimulator board(BoardOptions(sim::FirmwareVersion::k1_4));
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();

  const CliRun run = RunCli({"send", "--port", QString::fromStdString(device),
                             QString::fromStdString(path), "--standard"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("ahrscope-cli send: the board does not answer #p"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(board.Calibration(), sim::FlashedCalibration{});
  board.Stop();
}

// A board flashed with a calibration, checked: what check recovers is what the board holds.
TEST(CliCheck, RecoversTheFlashedCalibrationAndTheDialect) {
  sim::FlashedCalibration flashed;
  flashed.accelMin = {-252, -259, -236};
  flashed.accelMax = {270, 245, 258};
  flashed.gyroOffset = {-23.5, 41.5, -13};
  struct Case {
    sim::FirmwareVersion firmware;
    sim::FlashedCalibration calibration;
    const char* dialect;
  } cases[] = {
      {sim::FirmwareVersion::k1_6, flashed, "\"variable\""},
      {sim::FirmwareVersion::k1_4, sim::FlashedCalibration{}, "\"define\""},
  };
  for (const Case& c : cases) {
    sim::SimulatorOptions options = BoardOptions(c.firmware);
    options.flashed = c.calibration;
    sim::BoardSimulator board(options);
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    const CliRun run =
        RunCli({"check", "--port", QString::fromStdString(device), "--seconds", "8", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(JsonText(run.out + "}", "magnetometer", "extended"), "false") << run.out;
    EXPECT_NE(run.out.find("\"dialect\": " + std::string(c.dialect) + "}"), std::string::npos)
        << run.out;
    const std::array<double, 3> offset = JsonTriple(run.out, "accelerometer", "offset");
    const std::array<double, 3> scale = JsonTriple(run.out, "accelerometer", "scale");
    const std::array<double, 3> gyro = JsonTriple(run.out, "gyroscope", "offset");
    const std::array<double, 3> magnMin = JsonTriple(run.out, "magnetometer", "min");
    const sim::FlashedCalibration& k = c.calibration;
    for (std::size_t a = 0; a < 3; ++a) {
      const double o = (k.accelMin[a] + k.accelMax[a]) / 2;
      EXPECT_NEAR(offset[a], o, 0.05) << a;
      EXPECT_NEAR(scale[a], 256.0 / (k.accelMax[a] - o), 1e-4) << a;
      EXPECT_NEAR(gyro[a], k.gyroOffset[a], 0.01) << a;
      EXPECT_NEAR(magnMin[a], k.magnMin[a], 0.5) << a;
    }
    EXPECT_EQ(board.Mode(), sim::OutputMode::kAngles);
    EXPECT_EQ(board.Format(), sim::OutputFormat::kText);
    board.Stop();
  }
}

}  // namespace
}  // namespace ahrs
