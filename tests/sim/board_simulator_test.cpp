// The simulated board as a program sees it through a plain file descriptor: it waits for
// the device to be opened, paces its output to the line, keeps its link tidy and applies
// the timed faults.

#include "sim/board_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "exact_calibration.h"

namespace ahrs::sim {
namespace {

using namespace std::chrono_literals;

// The device opened as a program would, read without Qt.
class Device {
 public:
  explicit Device(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  ~Device() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  void Send(const std::string& bytes) const {
    [[maybe_unused]] ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  }
  // A write that does not wait: answers whether the port took every byte.
  bool TrySend(const std::string& bytes) const {
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    ::fcntl(fd_, F_SETFL, flags);
    return written == static_cast<ssize_t>(bytes.size());
  }
  // Reads for the given time; answers the bytes, and whether the device hung up.
  std::string ReadFor(std::chrono::milliseconds duration, bool* hungUp = nullptr) const {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        if (hungUp != nullptr) *hungUp = true;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int fd_;
};

TEST(BoardSimulatorTest, SendsNothingUntilOpenedThenTextLines) {
  BoardSimulator board;
  const std::string path = board.Start();
  ASSERT_FALSE(path.empty()) << board.LastError();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(board.Stats().framesSent, 0u);
  EXPECT_FALSE(board.HostConnected());

  Device device(path);
  ASSERT_TRUE(device.IsOpen());
  const std::string text = device.ReadFor(200ms);
  EXPECT_TRUE(text.starts_with("#YPR=")) << text;
  // 50 lines a second: about ten in 200 ms.
  const auto lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(lines, 7);
  EXPECT_LE(lines, 12);
  EXPECT_EQ(board.Stats().hostOpens, 1u);
}

struct PaceCase {
  const char* command;
  double requestedHz;
  int frameBytes;
  double expectedHz;
};

TEST(BoardSimulatorTest, FramesArePacedToTheRequestedRateAndNeverFasterThanTheLine) {
  const PaceCase cases[] = {
      {"#osrb#o1", 1000, 36, 160},  // the line's limit for raw frames
      {"#ob#o1", 1000, 12, 480},    // and for angle frames
      {"#osrb#o1", 25, 36, 25},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.command);
    SimulatorOptions options;
    options.frameRateHz = c.requestedHz;
    BoardSimulator board(options);
    Device device(board.Start());
    device.Send(c.command);
    device.ReadFor(100ms);  // the switch and the text still in flight
    const std::string frames = device.ReadFor(1000ms);
    const double rate = static_cast<double>(frames.size()) / c.frameBytes;
    // Never faster than asked or than the line; a busy machine may make it a little slower.
    EXPECT_LE(rate, c.expectedHz * 1.05);
    EXPECT_GE(rate, c.expectedHz * 0.8);
    EXPECT_EQ(board.Stats().framesDropped, 0u);
  }
}

// The moment of the motion, within [0, longest) seconds, at which the board was in the
// state that matches best (smallest mismatch), searched in steps of a millisecond.
template <typename Mismatch>
double MotionSecondsOf(double longest, Mismatch mismatch) {
  double best = 0, bestMismatch = 1e300;
  for (double t = 0; t < longest; t += 1e-3) {
    const double m = mismatch(t);
    if (m < bestMismatch) {
      bestMismatch = m;
      best = t;
    }
  }
  return best;
}

double AngleApart(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

TEST(BoardSimulatorTest, RawFramesTumbleAtTheMotionSpeedAndAnglesAtTheirOwn) {
  SimulatorOptions options;
  options.keepSentLog = true;
  options.motionSpeed = 6;
  options.attitudeMotionSpeed = 1;
  options.idealAngles = true;           // the motion's own angles, to find the moment they show
  options.magnetometer.noiseSigma = 0;  // readings exactly on the ellipsoid
  options.magnetometer.wholeCounts = false;
  BoardSimulator board(options);
  Device device(board.Start());
  device.Send("#osrb#o1");
  device.ReadFor(1000ms);
  device.Send("#ob");
  device.ReadFor(600ms);
  board.Stop();

  // Where in the motion each frame was taken, from its values; the frames leave at 50 Hz.
  const BoardMotion motion(options.magnetometer, 1);
  const MagnetometerTruth& truth = options.magnetometer;
  const auto fieldOf = [&truth](const std::array<float, 3>& reading) {
    Vec3 along{};  // the reading's offset along each semi-axis, in semi-axis units
    for (int axis = 0; axis < 3; ++axis) {
      for (int i = 0; i < 3; ++i) {
        along[axis] += truth.axisDirections[i][axis] * (reading[i] - truth.center[i]);
      }
      along[axis] /= truth.semiAxes[axis];
    }
    Vec3 field{};
    for (int i = 0; i < 3; ++i) {
      for (int axis = 0; axis < 3; ++axis) field[i] += truth.axisDirections[i][axis] * along[axis];
    }
    return field;
  };
  const auto rawSeconds = [&](const std::array<float, 3>& reading) {
    const Vec3 field = fieldOf(reading);
    return MotionSecondsOf(12.0, [&](double t) {
      const Vec3 f = motion.FieldDirectionAt(t);
      return std::pow(f[0] - field[0], 2) + std::pow(f[1] - field[1], 2) +
             std::pow(f[2] - field[2], 2);
    });
  };
  const auto angleSeconds = [&](const std::array<float, 3>& angles) {
    return MotionSecondsOf(4.0, [&](double t) {
      const Attitude a = motion.AttitudeAt(t);
      return AngleApart(a.yaw, angles[0]) + std::abs(a.pitch - angles[1]) +
             AngleApart(a.roll, angles[2]);
    });
  };

  const auto raw = board.SentMagnetometer();
  const auto angles = board.SentAngles();
  ASSERT_GE(raw.size(), 30u);
  ASSERT_GE(angles.size(), 15u);
  const double rawWall = static_cast<double>(raw.size() - 1) / 50.0;
  const double angleWall = static_cast<double>(angles.size() - 1) / 50.0;
  const double rawSpeed = (rawSeconds(raw.back()) - rawSeconds(raw.front())) / rawWall;
  const double angleSpeed =
      (angleSeconds(angles.back()) - angleSeconds(angles.front())) / angleWall;
  EXPECT_NEAR(rawSpeed, 6.0, 1.5);
  EXPECT_NEAR(angleSpeed, 1.0, 0.35);
}

TEST(BoardSimulatorTest, TheLinkReplacesOnlyALinkAndGoesAwayAtStop) {
  const std::string link = ::testing::TempDir() + "ahrscope-sim-link";
  ::unlink(link.c_str());
  {
    std::ofstream(link) << "keep me";
    SimulatorOptions options;
    options.linkPath = link;
    BoardSimulator board(options);
    EXPECT_EQ(board.Start(), "");
    EXPECT_NE(board.LastError().find("not a link"), std::string::npos) << board.LastError();
    std::string content;
    std::getline(std::ifstream(link), content);
    EXPECT_EQ(content, "keep me");
    ::unlink(link.c_str());
  }
  ASSERT_EQ(::symlink("/dev/pts/stale", link.c_str()), 0);
  SimulatorOptions options;
  options.linkPath = link;
  BoardSimulator board(options);
  const std::string path = board.Start();
  ASSERT_FALSE(path.empty()) << board.LastError();
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), path);
  board.Stop();
  struct stat gone {};
  EXPECT_NE(::lstat(link.c_str(), &gone), 0);
}

TEST(BoardSimulatorTest, TimedFaultsSilenceAndUnplugTheBoard) {
  SimulatorOptions silent;
  silent.silenceAfterSeconds = 0.2;
  BoardSimulator quiet(silent);
  Device listener(quiet.Start());
  EXPECT_FALSE(listener.ReadFor(150ms).empty());
  std::this_thread::sleep_for(100ms);
  listener.ReadFor(20ms);  // lines sent before the silence began
  EXPECT_EQ(listener.ReadFor(200ms), "");

  SimulatorOptions unplugging;
  unplugging.unplugAfterSeconds = 0.2;
  BoardSimulator board(unplugging);
  const std::string path = board.Start();
  Device device(path);
  bool hungUp = false;
  device.ReadFor(1000ms, &hungUp);
  EXPECT_TRUE(hungUp);
  EXPECT_TRUE(board.IsUnplugged());
}

// The bytes after a synchronisation answer, read for the given time.
std::string FramesAfterSync(const Device& device, const std::string& answer,
                            std::chrono::milliseconds duration) {
  const std::string bytes = device.ReadFor(duration);
  const auto at = bytes.find(answer);
  return at == std::string::npos ? std::string() : bytes.substr(at + answer.size());
}

std::array<Triple, 3> DecodeTriples(const std::string& bytes, std::size_t offset) {
  std::array<Triple, 3> values{};
  for (int i = 0; i < 9; ++i) {
    std::memcpy(&values[i / 3][i % 3], bytes.data() + offset + 4 * i, 4);  // little-endian host
  }
  return values;
}

// The firmware's compensation written out once more, from its source, for a calibration
// with the extended magnetometer model.
std::array<Triple, 3> FirmwareCalibrated(const FlashedCalibration& c,
                                         const std::array<Triple, 3>& raw) {
  std::array<Triple, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const float offset = (c.accelMin[i] + c.accelMax[i]) / 2.0f;
    out[0][i] = (raw[0][i] - offset) * (256.0f / (c.accelMax[i] - offset));
    out[2][i] = raw[2][i] - c.gyroOffset[i];
  }
  const Triple m{raw[1][0] - c.magnCenter[0], raw[1][1] - c.magnCenter[1],
                 raw[1][2] - c.magnCenter[2]};
  for (int i = 0; i < 3; ++i) {
    out[1][i] =
        c.magnTransform[i][0] * m[0] + c.magnTransform[i][1] * m[1] + c.magnTransform[i][2] * m[2];
  }
  return out;
}

void ExpectTriplesNear(const std::array<Triple, 3>& actual, const std::array<Triple, 3>& expected) {
  for (int sensor = 0; sensor < 3; ++sensor) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_FLOAT_EQ(actual[sensor][axis], expected[sensor][axis]) << sensor << "," << axis;
    }
  }
}

TEST(BoardSimulatorTest, BothFramesCarryRawThenTheFlashedCalibration) {
  SimulatorOptions options;
  options.keepSentLog = true;
  options.motion = MotionKind::kHeldPoses;  // flat and still for the first seconds
  // A calibration as the owner would flash it, from the sensors' truth.
  const AccelerometerTruth& accel = options.accelerometer;
  for (int i = 0; i < 3; ++i) {
    options.flashed.accelMin[i] = static_cast<float>(accel.offset[i] - accel.countsPerG[i]);
    options.flashed.accelMax[i] = static_cast<float>(accel.offset[i] + accel.countsPerG[i]);
    options.flashed.gyroOffset[i] = static_cast<float>(options.gyroscope.offset[i]);
    options.flashed.magnCenter[i] = static_cast<float>(options.magnetometer.center[i]);
  }
  options.flashed.magnExtended = true;
  options.flashed.magnTransform = {
      {{0.0021f, 0.0001f, -0.0002f}, {0.0001f, 0.0022f, 0.0003f}, {-0.0002f, 0.0003f, 0.0023f}}};
  BoardSimulator board(options);
  Device device(board.Start());
  device.Send("#osbb#o1#s01");
  const std::string frames = FramesAfterSync(device, "#SYNCH01\r\n", 500ms);
  board.Stop();

  const std::vector<SentSensorFrame> sent = board.SentSensorFrames();
  ASSERT_GE(sent.size(), 10u);
  // The frames read are what was sent, whole; one more may have left between the end of
  // the read and the stop.
  ASSERT_EQ(frames.size() % kBothFrameBytes, 0u);
  const std::size_t read = frames.size() / kBothFrameBytes;
  ASSERT_TRUE(read == sent.size() || read + 1 == sent.size()) << read << " of " << sent.size();
  for (std::size_t i = 0; i < read; ++i) {
    SCOPED_TRACE(i);
    const std::array<Triple, 3> raw = DecodeTriples(frames, i * kBothFrameBytes);
    const std::array<Triple, 3> calibrated = DecodeTriples(frames, i * kBothFrameBytes + 36);
    EXPECT_EQ(raw, sent[i].raw);
    ExpectTriplesNear(calibrated, FirmwareCalibrated(options.flashed, raw));
    // Lying flat and still: gravity along +Z, no rates, once calibrated.
    EXPECT_NEAR(calibrated[0][0], 0, 8);
    EXPECT_NEAR(calibrated[0][1], 0, 8);
    EXPECT_NEAR(calibrated[0][2], 256, 8);
    for (float rate : calibrated[2]) EXPECT_NEAR(rate, 0, 8);
  }
}

TEST(BoardSimulatorTest, NewerFirmwarePrintsAndTakesItsCalibrationUntilReset) {
  SimulatorOptions options;
  options.keepSentLog = true;
  options.firmware = FirmwareVersion::k1_6;
  BoardSimulator board(options);
  Device device(board.Start());
  device.Send("#o0");
  device.ReadFor(100ms);
  device.Send("#p");
  EXPECT_EQ(device.ReadFor(300ms), FlashedCalibration{}.PrintAnswer());

  device.Send("#caxm-300\n#caxM200\n#cgy5.5\n#p");
  const std::string printed = device.ReadFor(300ms);
  EXPECT_NE(printed.find("ACCEL_X_MIN:-300.00\r\nACCEL_X_MAX:200.00\r\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("GYRO_AVERAGE_OFFSET_Y:5.50\r\n"), std::string::npos) << printed;

  device.Send("#oscb#o1#s02");
  const std::string frames = FramesAfterSync(device, "#SYNCH02\r\n", 300ms);
  const std::vector<SentSensorFrame> sent = board.SentSensorFrames();
  ASSERT_GE(sent.size(), 5u);
  ASSERT_GE(frames.size(), 5u * kRawFrameBytes);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::array<Triple, 3> calibrated = DecodeTriples(frames, i * kRawFrameBytes);
    // Offset (-300 + 200) / 2 = -50, scale 256 / (200 + 50).
    EXPECT_FLOAT_EQ(calibrated[0][0], (sent[i].raw[0][0] + 50.0f) * (256.0f / 250.0f));
    EXPECT_FLOAT_EQ(calibrated[2][1], sent[i].raw[2][1] - 5.5f);
  }

  // A reset loses what "#c" set: the board prints its flashed values again.
  board.ResetBoard();
  device.ReadFor(100ms);
  device.Send("#o0");
  device.ReadFor(100ms);
  device.Send("#p");
  EXPECT_EQ(device.ReadFor(300ms), FlashedCalibration{}.PrintAnswer());
  EXPECT_EQ(board.Calibration(), FlashedCalibration{});
  EXPECT_EQ(board.Stats().boardResets, 1u);
}

// The angles are the firmware's, through the calibration in RAM: a board lying level and
// facing north that holds the defaults shows a yaw tens of degrees off; the exact values set
// with "#c" bring it to north within seconds. With ideal angles it shows the truth at once.
TEST(BoardSimulatorTest, TheAnglesFollowTheCalibrationInRam) {
  SimulatorOptions options;
  options.keepSentLog = true;
  options.firmware = FirmwareVersion::k1_6;
  options.motion = MotionKind::kStill;
  const auto lastYaw = [](const BoardSimulator& board) {
    const auto angles = board.SentAngles();
    return angles.empty() ? NAN : angles.back()[0];
  };
  {
    options.idealAngles = true;
    BoardSimulator board(options);
    Device device(board.Start());
    device.Send("#ob");
    device.ReadFor(200ms);
    EXPECT_EQ(lastYaw(board), 0.0f);
  }
  options.idealAngles = false;
  BoardSimulator board(options);
  Device device(board.Start());
  device.Send("#ob");
  device.ReadFor(500ms);
  EXPECT_GT(std::abs(lastYaw(board)), 20.0f);

  const FlashedCalibration exact =
      ExactCalibration(options.magnetometer, options.accelerometer, options.gyroscope);
  std::string commands;
  for (int i = 0; i < 3; ++i) {
    const char axis = static_cast<char>('x' + i);
    const auto set = [&commands](const std::string& name, float value) {
      commands += "#c" + name + std::to_string(value) + "\n";
    };
    set(std::string("a") + axis + "m", exact.accelMin[i]);
    set(std::string("a") + axis + "M", exact.accelMax[i]);
    set(std::string("c") + axis, exact.magnCenter[i]);
    for (int j = 0; j < 3; ++j) {
      set(std::string("t") + axis + static_cast<char>('X' + j), exact.magnTransform[i][j]);
    }
    set(std::string("g") + axis, exact.gyroOffset[i]);
  }
  device.Send(commands);
  device.ReadFor(5000ms);
  const auto angles = board.SentAngles();
  ASSERT_GE(angles.size(), 100u);
  for (std::size_t i = angles.size() - 50; i < angles.size(); ++i) {
    EXPECT_NEAR(angles[i][0], 0.0f, 0.5f);
    EXPECT_NEAR(angles[i][1], 0.0f, 0.5f);
    EXPECT_NEAR(angles[i][2], 0.0f, 0.5f);
  }
}

// A board behind an adapter restarts on every open; one that keeps its state runs on as the
// last program left it, its output mode and "#c" values kept, and reads what that program
// wrote just before it let go.
TEST(BoardSimulatorTest, OpeningThePortResetsOnlyABoardOfThatKind) {
  for (const bool resetOnOpen : {true, false}) {
    SCOPED_TRACE(resetOnOpen ? "resets on open" : "keeps its state");
    SimulatorOptions options;
    options.firmware = FirmwareVersion::k1_6;
    options.resetOnOpen = resetOnOpen;
    BoardSimulator board(options);
    const std::string path = board.Start();
    {
      Device device(path);
      device.ReadFor(100ms);
      device.Send("#cgx7\n#osbb#o1");
      device.ReadFor(200ms);
    }
    std::this_thread::sleep_for(100ms);
    {
      Device device(path);
      const std::string bytes = device.ReadFor(200ms);
      EXPECT_EQ(bytes.find("#YPR=") != std::string::npos, resetOnOpen) << bytes.substr(0, 40);
      EXPECT_EQ(board.Mode() == OutputMode::kBothSensors, !resetOnOpen);
      EXPECT_EQ(board.Calibration().gyroOffset[0], resetOnOpen ? 0.0f : 7.0f);
      // The last command before the close still reaches a board that keeps its state.
      device.Send("#ot#o1");
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(board.Mode(), OutputMode::kAngles);
    EXPECT_EQ(board.Format(), OutputFormat::kText);
    EXPECT_EQ(board.Stats().hostOpens, 2u);
  }
}

TEST(BoardSimulatorTest, OlderFirmwareIgnoresPrintAndCalibrationCommands) {
  BoardSimulator board;
  Device device(board.Start());
  device.Send("#o0");
  device.ReadFor(100ms);
  device.Send("#p#caxm-300\n");
  EXPECT_EQ(device.ReadFor(300ms), "");
  EXPECT_EQ(board.Calibration(), FlashedCalibration{});
}

TEST(BoardSimulatorTest, ASlipShiftsTheStreamByItsBytes) {
  struct SlipCase {
    int dropped;
    int inserted;
  };
  for (const SlipCase c : {SlipCase{5, 0}, SlipCase{0, 7}}) {
    SCOPED_TRACE(c.dropped - c.inserted);
    SimulatorOptions options;
    options.keepSentLog = true;
    BoardSimulator board(options);
    Device device(board.Start());
    device.Send("#osrb#o1#s03");
    std::string bytes = device.ReadFor(300ms);
    board.InjectSlip(c.dropped, c.inserted);
    bytes += device.ReadFor(300ms);
    device.Send("#o0");
    bytes += device.ReadFor(200ms);
    const auto at = bytes.find("#SYNCH03\r\n");
    ASSERT_NE(at, std::string::npos);
    const std::string frames = bytes.substr(at + 10);

    const std::vector<SentSensorFrame> sent = board.SentSensorFrames();
    ASSERT_EQ(board.Stats().framesDropped, 0u);
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(frames.size(), sent.size() * kRawFrameBytes - c.dropped + c.inserted);
    // Whole frames before the slip, and after it the frames end where they should.
    EXPECT_EQ(DecodeTriples(frames, 0), sent.front().raw);
    EXPECT_EQ(DecodeTriples(frames, frames.size() - kRawFrameBytes), sent.back().raw);
  }
}

TEST(BoardSimulatorTest, TheBoardResetsByItselfAndThePortCanRefuseWrites) {
  SimulatorOptions options;
  options.resetAfterSeconds = 0.5;
  BoardSimulator board(options);
  Device device(board.Start());
  device.Send("#ob#o1");
  device.ReadFor(100ms);
  EXPECT_EQ(device.ReadFor(200ms).find("#YPR="), std::string::npos);  // binary angles
  const std::string afterReset = device.ReadFor(500ms);
  EXPECT_NE(afterReset.find("#YPR="), std::string::npos);  // text again, as after power-on
  EXPECT_EQ(board.Stats().boardResets, 1u);
  EXPECT_EQ(board.Stats().hostOpens, 1u);

  board.SetWritesBlocked(true);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(device.TrySend("#o0"));
  EXPECT_NE(device.ReadFor(200ms).find("#YPR="), std::string::npos);  // the board still talks
  board.SetWritesBlocked(false);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(device.TrySend("#o0"));
  device.ReadFor(100ms);
  EXPECT_EQ(device.ReadFor(200ms), "");  // and hears again
}

}  // namespace
}  // namespace ahrs::sim
