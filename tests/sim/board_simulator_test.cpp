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
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace ahrs::sim
