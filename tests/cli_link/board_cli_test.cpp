// ahrscope-cli fit, report, check and send on whole-board captures, run as a user runs them:
// frame logs of a synthetic board on disk, and the simulated board of either firmware
// generation on a pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/board_simulator.h"
#include "support/synthetic_board.h"
#include "workflow/board_settings.h"
#include "workflow/frame_log.h"
#include "workflow/sample_file.h"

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
      run.out,
      std::regex(
          R"(^\{"samples": \d+, "status": "", "standard": .*"quality": \{.*\}, "model": \{.*\}, )"
          R"("field_change": (null|\{.*\}), )"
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
          R"("verdict": "good", "advice": ""\}, )"
          R"("heading": \{"dip_deg": [0-9.e-]+, .*"advice": ".*"\}\}\n$)")))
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
  // Every figure with its unit.
  for (const char* figure :
       {R"(\naccel offset: +\S+  \S+  \S+ counts\n)",
        R"(\naccel scale: +\S+  \S+  \S+ \(factor\)\n)",
        R"(\ngyroscope offset: +\S+  \S+  \S+ counts\n)", R"(\ngyro spread: +\S+ counts )",
        R"(\nstandard min: +\S+  \S+  \S+ counts\n)",
        R"(\nextended center: +\S+  \S+  \S+ counts\n)"}) {
    EXPECT_TRUE(std::regex_search(run.out, std::regex(figure))) << figure << " in\n" << run.out;
  }
  for (const char* line :
       {"\naccel offset:       ", "\naccel verdict:      good\n",
        "\naccel faces:        front edge, back edge, right edge, left edge, flat, upside down\n",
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
  // Reading the capture as fit does asks for options send does not take: nothing warns.
  EXPECT_EQ(run.err.find("QCommandLineParser"), std::string::npos) << run.err;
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

// The two kinds of board: one behind a USB serial adapter restarts whenever a program opens
// its port; one with native USB or a Bluetooth link runs on as the last program left it.
struct BoardKind {
  const char* name;
  bool resetOnOpen;
};
constexpr BoardKind kBoardKinds[] = {{"resets on open", true}, {"keeps its state", false}};

// A 1.6 board tumbling fast, so that a capture of a few seconds sees every direction.
sim::SimulatorOptions TumblingBoard(bool resetOnOpen) {
  sim::SimulatorOptions options;
  options.firmware = sim::FirmwareVersion::k1_6;
  options.frameRateHz = 160;
  options.motionSpeed = 12;
  options.resetOnOpen = resetOnOpen;
  return options;
}

bool LeftStreamingText(const sim::BoardSimulator& board) {
  return board.Mode() == sim::OutputMode::kAngles && board.Format() == sim::OutputFormat::kText;
}

// Every command finds the board the one before it left, whichever kind it is: capture ->
// send -> check and watch -> check. The check after a send in another command tells the
// truth of each kind: the board that kept its state applies ahrscope's calibration; the one
// that reset holds the firmware's defaults again, and is not called "never calibrated".
TEST(CliBoardKinds, EveryCommandFindsTheBoardThePreviousOneLeft) {
  for (const BoardKind& kind : kBoardKinds) {
    SCOPED_TRACE(kind.name);
    sim::BoardSimulator board(TumblingBoard(kind.resetOnOpen));
    const QString device = QString::fromStdString(board.Start());
    ASSERT_FALSE(device.isEmpty()) << board.LastError();
    QTemporaryDir folder;
    const QString capture = folder.filePath("c.csv");

    CliRun run = RunCli({"capture", "--port", device, "--seconds", "3", "--out", capture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(LeftStreamingText(board));
    run = RunCli({"send", "--port", device, capture, "--extended"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(board.Calibration().magnExtended);
    run = RunCli({"check", "--port", device, "--seconds", "2", capture, "--extended"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(LeftStreamingText(board));
    EXPECT_EQ(run.out.find("never calibrated"), std::string::npos) << run.out;
    if (kind.resetOnOpen) {
      EXPECT_NE(run.out.find("Magnetometer: the board applies another calibration"),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("note: the board holds the firmware's defaults. Values sent with #c"),
                std::string::npos)
          << run.out;
      EXPECT_NE(run.out.find("--extended --check' sends and checks in the same connection"),
                std::string::npos)
          << run.out;
    } else {
      EXPECT_NE(run.out.find("Magnetometer: the board applies ahrscope's calibration"),
                std::string::npos)
          << run.out;
      EXPECT_EQ(run.out.find("the board holds the firmware's defaults"), std::string::npos)
          << run.out;
    }

    run = RunCli({"watch", "--port", device, "--seconds", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(LeftStreamingText(board));
    run = RunCli({"check", "--port", device, "--seconds", "1", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    board.Stop();
  }
}

// Puts the board into an output mode as another program would, and lets go of the port.
void LeaveBoardIn(const std::string& device, const std::string& commands) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::close(fd);
}

// A board that another program left streaming binary frames of any kind is found, and left
// streaming text.
TEST(CliBoardKinds, ABoardLeftStreamingBinaryFramesIsFound) {
  struct Case {
    const char* commands;
    const char* command;
  } cases[] = {
      {"#ob#o1", "check"},   {"#osrb#o1", "check"}, {"#oscb#o1", "check"},
      {"#osbb#o1", "check"}, {"#osbb#o1", "watch"}, {"#osrt#o1", "check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commands) + " then " + c.command);
    sim::BoardSimulator board(TumblingBoard(false));
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    LeaveBoardIn(device, "#o1");  // the first open starts the board
    LeaveBoardIn(device, c.commands);
    ASSERT_FALSE(LeftStreamingText(board));
    const CliRun run =
        RunCli({c.command, "--port", QString::fromStdString(device), "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(LeftStreamingText(board));
    board.Stop();
  }
}

// Ctrl-C (or SIGTERM) in the middle: the board is still left streaming text.
// Every command ends an interruption with 130, a capture after saving what came.
TEST(CliBoardKinds, AnInterruptedCommandLeavesTheBoardStreamingText) {
  QTemporaryDir folder;
  const QString out = folder.filePath("c.csv");
  struct Case {
    QStringList arguments;
    int exitCode;
  } cases[] = {
      {{"watch"}, 130},
      {{"check", "--seconds", "30"}, 130},
      {{"capture", "--seconds", "30", "--out", out}, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    sim::BoardSimulator board(TumblingBoard(false));
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    QProcess process;
    process.start(QString::fromUtf8(AHRSCOPE_CLI),
                  c.arguments + QStringList{"--port", QString::fromStdString(device)});
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LeftStreamingText(board) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(LeftStreamingText(board));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(LeftStreamingText(board));
    board.Stop();
  }
  FrameLog saved;
  EXPECT_TRUE(ReadFrameFile(out.toStdString(), saved).ok);
}

// send --check sends and checks in one connection: on a board that resets on open it is the
// only way to see what the board applies.
TEST(CliSend, WithCheckShowsWhatTheBoardAppliesInTheSameConnection) {
  sim::BoardSimulator board(TumblingBoard(true));
  const QString device = QString::fromStdString(board.Start());
  ASSERT_FALSE(device.isEmpty()) << board.LastError();
  QTemporaryDir folder;
  const QString capture = folder.filePath("c.csv");
  ASSERT_EQ(RunCli({"capture", "--port", device, "--seconds", "3", "--out", capture}).exitCode, 0);

  const CliRun run =
      RunCli({"send", "--port", device, capture, "--extended", "--check", "--seconds", "2"});
  board.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("The board took all"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("The check, in the same connection:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Magnetometer: the board applies ahrscope's calibration"),
            std::string::npos)
      << run.out;
  // Every figure with its unit, and the quality measures with their verdicts.
  EXPECT_TRUE(
      std::regex_search(run.out, std::regex(R"(\nMagnetometer centre \(counts\) +\S+  \S+  \S+ )")))
      << run.out;
  EXPECT_TRUE(std::regex_search(
      run.out,
      std::regex(
          R"(\n\|m\| spread while turning \(% of the field\) +[0-9.]+ % +- +(good|fair|poor)\n)")))
      << run.out;
  EXPECT_EQ(board.Stats().hostOpens, 2u);
}

// A board that misbehaves on "#p" or "#c": every message says what is known.
// A capture of the simulated board tumbling for a few seconds: its magnetometer calibrated
// (18 values to send), the accelerometer and the gyroscope not.
std::string CaptureOfTheSimulatedBoard(const QTemporaryDir& folder) {
  sim::BoardSimulator board(TumblingBoard(true));
  const QString device = QString::fromStdString(board.Start());
  const QString capture = folder.filePath("tumble.csv");
  const CliRun run = RunCli({"capture", "--port", device, "--seconds", "3", "--out", capture});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return capture.toStdString();
}

TEST(CliSend, SaysWhatIsKnownOfABoardThatMisbehaves) {
  QTemporaryDir folder;
  const std::string path = CaptureOfTheSimulatedBoard(folder);
  struct Case {
    const char* name;
    void (*fault)(sim::SimulatorOptions&);
    bool blockWrites;
    int exitCode;
    const char* said;                // the last line on stderr, or the start of stdout for success
    const char* waitSaid = nullptr;  // on stderr, for success
  } cases[] = {
      // The read-back after the values gets no answer: the values went out.
      {"deaf after the first #p", [](sim::SimulatorOptions& o) { o.printAnswers = 1; }, false, 1,
       "ahrscope-cli send: 18 values went out to the board but could not be confirmed: the board "
       "did not answer #p after the values (ahrscope-cli check shows what the board applies)\n"},
      // The values and the switch read back unchanged: 18 values did not take, not 19.
      {"ignores #c", [](sim::SimulatorOptions& o) { o.ignoreSetCalibration = true; }, false, 1,
       "ahrscope-cli send: 18 of the 18 values did not take\n"},
      // A pause of two seconds inside the answer is waited for, and the wait shown.
      {"pauses in #p", [](sim::SimulatorOptions& o) { o.printPauseSeconds = 2; }, false, 0,
       "The board took all 18 values.", "s for the rest of the board's answer to #p... OK"},
      // An answer that begins after the silence that older firmware keeps is a slow board's:
      // read, and said to be slow, not taken for firmware that does not answer.
      {"answers #p late", [](sim::SimulatorOptions& o) { o.printDelaySeconds = 2; }, false, 0,
       "The board took all 18 values.", "only after 2."},
      // The port takes nothing: that is what is said, not an incomplete answer.
      {"blocked port", [](sim::SimulatorOptions&) {}, true, 1,
       "ahrscope-cli send: the port accepts no data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimulatorOptions options = BoardOptions(sim::FirmwareVersion::k1_6);
    c.fault(options);
    sim::BoardSimulator board(options);
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    board.SetWritesBlocked(c.blockWrites);
    const CliRun run = RunCli({"send", "--port", QString::fromStdString(device),
                               QString::fromStdString(path), "--extended"});
    board.Stop();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
      EXPECT_TRUE(run.out.starts_with(c.said)) << run.out;
      EXPECT_NE(run.err.find(c.waitSaid), std::string::npos) << run.err;
    } else {
      EXPECT_TRUE(run.err.ends_with(c.said)) << run.err;
    }
  }

  // A 1.4 board is pointed at a report command that works as it stands.
  sim::BoardSimulator older(BoardOptions(sim::FirmwareVersion::k1_4));
  const std::string device = older.Start();
  ASSERT_FALSE(device.empty()) << older.LastError();
  const CliRun run = RunCli({"send", "--port", QString::fromStdString(device),
                             QString::fromStdString(path), "--refined"});
  older.Stop();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::smatch named;
  ASSERT_TRUE(std::regex_search(run.err, named,
                                std::regex("paste the lines of 'ahrscope-cli ([^']*)' into it")))
      << run.err;
  const QStringList arguments = QString::fromStdString(named[1]).split(' ');
  EXPECT_EQ(arguments.join(' ').toStdString(), "report " + path + " --refined --dialect define");
  const CliRun report = RunCli(arguments);
  EXPECT_EQ(report.exitCode, 0) << report.err;
  EXPECT_NE(report.out.find("#define"), std::string::npos) << report.out;
}

// Values that did not take are named, and the check still shows what the board applies.
TEST(CliSend, WithCheckShowsTheCheckAlsoWhenValuesDidNotTake) {
  QTemporaryDir folder;
  const std::string path = CaptureOfTheSimulatedBoard(folder);
  sim::SimulatorOptions options = BoardOptions(sim::FirmwareVersion::k1_6);
  options.ignoreSetCalibration = true;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  const CliRun run =
      RunCli({"send", "--port", QString::fromStdString(device), QString::fromStdString(path),
              "--extended", "--check", "--seconds", "1"});
  board.Stop();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("ahrscope-cli send: MAGN_USE_EXTENDED"), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("ahrscope-cli send: 18 of the 18 values did not take\n"))
      << run.err;
  EXPECT_TRUE(run.out.starts_with("The check, in the same connection:\nfirmware dialect:   "))
      << run.out;
  EXPECT_NE(run.out.find("\nMagnetometer centre (counts)"), std::string::npos) << run.out;
}

// Ctrl-C or SIGTERM while the values go out: said as an interruption, with what was sent,
// never as a board that did not answer.
TEST(CliSend, AnInterruptionWhileSendingSaysWhatWasSent) {
  QTemporaryDir folder;
  const std::string path = CaptureOfTheSimulatedBoard(folder);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const sim::SimulatorOptions options = BoardOptions(sim::FirmwareVersion::k1_6);
    sim::BoardSimulator board(options);
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    QProcess process;
    process.start(QString::fromUtf8(AHRSCOPE_CLI),
                  {"send", "--port", QString::fromStdString(device), QString::fromStdString(path),
                   "--extended"});
    // The first value taken: the others follow 20 ms apart.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (board.Calibration() == options.flashed && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(board.Calibration(), options.flashed);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(20000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 130) << err;
    EXPECT_TRUE(std::regex_search(
        err, std::regex("\nahrscope-cli send: interrupted (while sending, after \\d+ of the 18 "
                        "values|after all 18 values, before they were read back): the board may "
                        "hold the values that went out \\(ahrscope-cli check shows what it "
                        "applies\\)\n$")))
        << err;
    EXPECT_EQ(err.find("#p"), std::string::npos) << err;
    EXPECT_TRUE(LeftStreamingText(board));
    board.Stop();
  }
}

// A board holding values that are not numbers ("nan", "ovf" as its print writes them) takes
// a calibration that replaces them, and check reads its dialect and names them.
TEST(CliSend, ABoardHoldingNanOrOvfIsRepaired) {
  QTemporaryDir folder;
  // The magnetometer's samples alone: the accelerometer and the gyroscope are not sent.
  const std::string path = folder.filePath("magnetometer.float").toStdString();
  std::vector<MagSample> samples;
  for (const RawFrame& frame : testing::MakeBoardFrames(OffsetBoard())) {
    samples.push_back({frame.magn[0], frame.magn[1], frame.magn[2]});
  }
  ASSERT_TRUE(WriteSampleFile(path, samples.data(), static_cast<int>(samples.size())).succeeded());
  sim::SimulatorOptions options = BoardOptions(sim::FirmwareVersion::k1_6);
  options.resetOnOpen = false;
  options.flashed.magnMin[0] = std::nanf("");
  options.flashed.gyroOffset[1] = 1e10f;  // prints "ovf"
  sim::BoardSimulator board(options);
  const QString device = QString::fromStdString(board.Start());
  ASSERT_FALSE(device.isEmpty()) << board.LastError();

  CliRun run = RunCli({"check", "--port", device, "--seconds", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("firmware dialect:   variable\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("note: the board holds a value that is not a number: MAGN_X_MIN: nan\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("GYRO_AVERAGE_OFFSET_Y: ovf"), std::string::npos) << run.out;

  run = RunCli({"send", "--port", device, QString::fromStdString(path), "--extended"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::isfinite(board.Calibration().magnMin[0]));
  // The gyroscope is not part of this calibration: still "ovf", and said so.
  EXPECT_NE(run.err.find(
                "note: the board still holds a value that is not a number: GYRO_AVERAGE_OFFSET_Y: "
                "ovf"),
            std::string::npos)
      << run.err;
  board.Stop();
}

}  // namespace
}  // namespace ahrs
