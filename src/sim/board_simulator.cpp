// The simulated board's serving thread: it waits in ppoll for commands, for the next
// frame's moment or for a request from another thread, and never spins.

#include "sim/board_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <random>

namespace ahrs::sim {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kIdleCheckMs = 10;  // how often a board without a program looks again
constexpr double kMinFrameRate = 1.0;
constexpr auto kLineIdleAfter = std::chrono::milliseconds(50);

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

void AppendLittleEndian(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
}

void AppendBigEndian(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 3; i >= 0; --i) {
    out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
}

// Two decimals, always with a point, whatever the process's locale says.
void AppendFixed2(std::string& out, double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  out.append(buffer, result.ptr);
}

}  // namespace

struct BoardSimulator::Board {
  explicit Board(const SimulatorOptions& options)
      : motion(options.magnetometer, options.seed), random(options.seed ^ 0x5EEDu) {}

  BoardMotion motion;
  std::mt19937 random;
  CommandParser parser;
  OutputFormat format = OutputFormat::kText;
  bool streaming = true;
  Clock::time_point start;
  Clock::time_point nextFrame;
  Clock::time_point lineFree;  // when the bytes already sent have left the line
  std::string pending;         // bytes the pty did not take yet

  int FrameBytes() const {
    switch (format) {
      case OutputFormat::kAngles:
        return kAngleFrameBytes;
      case OutputFormat::kRawSensors:
        return kRawFrameBytes;
      case OutputFormat::kText:
        break;
    }
    return 0;
  }
};

BoardSimulator::BoardSimulator(SimulatorOptions options)
    : options_(std::move(options)),
      frameRateHz_(options_.frameRateHz),
      garbageBeforeSync_(options_.garbageBeforeSync),
      neverAnswerSync_(options_.neverAnswerSync) {}

BoardSimulator::~BoardSimulator() { Stop(); }

std::string BoardSimulator::Start() {
  if (thread_.joinable()) {
    return devicePath_;
  }
  lastError_.clear();
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetispeed(&raw, B57600);
  ::cfsetospeed(&raw, B57600);
  raw.c_cflag |= CLOCAL | CREAD;
  int master = -1;
  int slave = -1;
  char name[PATH_MAX] = {};
  if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
    lastError_ = ErrnoText("cannot create a pseudo-terminal");
    return {};
  }
  // The board waits for a program to open the device; until then the master side reports
  // a hang-up, which is how the thread notices an open.
  ::close(slave);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  masterFd_ = master;
  devicePath_ = name;
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    lastError_ = ErrnoText("cannot create an event descriptor");
    CloseDevice();
    return {};
  }

  if (!options_.linkPath.empty()) {
    struct stat existing {};
    if (::lstat(options_.linkPath.c_str(), &existing) == 0) {
      if (!S_ISLNK(existing.st_mode)) {
        lastError_ = options_.linkPath + " exists and is not a link; it was left alone";
        CloseDevice();
        return {};
      }
      ::unlink(options_.linkPath.c_str());
    }
    if (::symlink(devicePath_.c_str(), options_.linkPath.c_str()) != 0) {
      lastError_ = ErrnoText("cannot make the link " + options_.linkPath);
      CloseDevice();
      return {};
    }
    linkMade_ = true;
  }
  if (!options_.recordPath.empty()) {
    record_ = std::fopen(options_.recordPath.c_str(), "wb");
    if (record_ == nullptr) {
      lastError_ = ErrnoText("cannot write " + options_.recordPath);
      CloseDevice();
      return {};
    }
  }

  stopRequested_ = false;
  thread_ = std::thread(&BoardSimulator::Serve, this);
  return devicePath_;
}

void BoardSimulator::Stop() {
  if (thread_.joinable()) {
    stopRequested_ = true;
    Wake();
    thread_.join();
  }
  CloseDevice();
}

void BoardSimulator::CloseDevice() {
  RemoveLink();
  if (masterFd_ >= 0) {
    ::close(masterFd_);
    masterFd_ = -1;
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  if (record_ != nullptr) {
    std::fclose(record_);
    record_ = nullptr;
  }
}

void BoardSimulator::RemoveLink() {
  if (!linkMade_) {
    return;
  }
  linkMade_ = false;
  // Only our own link: another simulator may have taken the name over since.
  char target[PATH_MAX] = {};
  const ssize_t length = ::readlink(options_.linkPath.c_str(), target, sizeof target - 1);
  if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == devicePath_) {
    ::unlink(options_.linkPath.c_str());
  }
}

std::string BoardSimulator::DevicePath() const { return devicePath_; }
std::string BoardSimulator::LastError() const { return lastError_; }

void BoardSimulator::Wake() {
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
}

void BoardSimulator::WaitForWake(int timeoutMs) const {
  pollfd wake{wakeFd_, POLLIN, 0};
  if (::poll(&wake, 1, timeoutMs) > 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
  }
}

void BoardSimulator::SetFrameRate(double hz) {
  frameRateHz_ = hz;
  Wake();
}
void BoardSimulator::SetGarbageBeforeSync(int bytes) { garbageBeforeSync_ = std::max(0, bytes); }
void BoardSimulator::SetNeverAnswerSync(bool never) { neverAnswerSync_ = never; }
void BoardSimulator::SetSilent(bool silent) {
  silent_ = silent;
  Wake();
}
void BoardSimulator::InjectJunk(int bytes) {
  junkRequested_ += std::max(0, bytes);
  Wake();
}
void BoardSimulator::Unplug() {
  unplugRequested_ = true;
  Wake();
}

SimulatorStats BoardSimulator::Stats() const {
  std::lock_guard lock(logMutex_);
  return stats_;
}
std::vector<std::array<float, 3>> BoardSimulator::SentAngles() const {
  std::lock_guard lock(logMutex_);
  return sentAngles_;
}
std::vector<std::array<float, 3>> BoardSimulator::SentMagnetometer() const {
  std::lock_guard lock(logMutex_);
  return sentMagnetometer_;
}
std::vector<std::string> BoardSimulator::ReceivedCommands() const {
  std::lock_guard lock(logMutex_);
  return receivedCommands_;
}

std::string BoardSimulator::RandomBytes(Board& board, int count, bool nonText) const {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    auto byte = static_cast<std::uint8_t>(board.random() & 0xFF);
    if (nonText) {
      byte |= 0x80;  // never ASCII, so it can never spell an answer
    }
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// The board as it is after power-on: text lines, streaming, nothing half-sent.
void BoardSimulator::Restart(Board& board) const {
  board.parser.Reset();
  board.format = OutputFormat::kText;
  board.streaming = true;
  board.pending.clear();
  board.nextFrame = Clock::now();
  board.lineFree = board.nextFrame;
}

void BoardSimulator::FlushPending(Board& board) {
  while (!board.pending.empty()) {
    const ssize_t written = ::write(masterFd_, board.pending.data(), board.pending.size());
    if (written <= 0) {
      return;  // the reader is behind (EAGAIN) or gone; the poll loop notices which
    }
    board.pending.erase(0, static_cast<std::size_t>(written));
  }
}

void BoardSimulator::Send(Board& board, const std::string& bytes) {
  // The bytes follow the previous ones on the line. The thread wakes a little late now
  // and then; counting from the wake-up would let that latency add up and slow the line,
  // so only a line that has really been idle starts again from now.
  const Clock::time_point now = Clock::now();
  const Clock::time_point begin = now - board.lineFree > kLineIdleAfter ? now : board.lineFree;
  board.lineFree = begin + std::chrono::duration_cast<Clock::duration>(
                               Seconds(static_cast<double>(bytes.size()) / kLineBytesPerSecond));
  board.pending += bytes;
  FlushPending(board);
}

void BoardSimulator::HandleCommand(Board& board, const BoardCommand& command) {
  {
    std::lock_guard lock(logMutex_);
    receivedCommands_.push_back(command.text);
  }
  // A format change takes effect with the next frame of the board's own clock, as on a
  // board whose loop sends one frame per pass: commands never make it send out of turn.
  // Sending a frame at once for each command would put two frames between a program's
  // purge and its synchronisation answer whenever the program writes its commands slowly,
  // and push the answer beyond the 50 bytes it looks at.
  switch (command.kind) {
    case CommandKind::kOutputText:
      board.format = OutputFormat::kText;
      break;
    case CommandKind::kOutputAngles:
      board.format = OutputFormat::kAngles;
      break;
    case CommandKind::kOutputRawSensors:
      board.format = OutputFormat::kRawSensors;
      break;
    case CommandKind::kStreamOn:
      if (!board.streaming) {
        board.streaming = true;
        board.nextFrame = std::max(Clock::now(), board.lineFree);
      }
      break;
    case CommandKind::kStreamOff:
      board.streaming = false;
      break;
    case CommandKind::kErrorsOn:
    case CommandKind::kErrorsOff:
      break;
    case CommandKind::kSync: {
      if (neverAnswerSync_ || silent_) {
        break;
      }
      // Frames are sent whole, so the answer always falls between two frames.
      Send(board, RandomBytes(board, garbageBeforeSync_, true) + SyncAnswerFor(command.text));
      std::lock_guard lock(logMutex_);
      ++stats_.syncAnswers;
      stats_.framesSinceSync = 0;
      break;
    }
  }
  format_ = static_cast<int>(board.format);
}

void BoardSimulator::EmitFrame(Board& board) {
  const double elapsed = Seconds(Clock::now() - board.start).count();
  const double attitudeSpeed =
      options_.attitudeMotionSpeed > 0 ? options_.attitudeMotionSpeed : options_.motionSpeed;
  // Seconds of motion: the tumble's own clock, scaled for what this frame shows.
  const double t =
      elapsed * (board.format == OutputFormat::kRawSensors ? options_.motionSpeed : attitudeSpeed);
  const double rate =
      std::clamp(frameRateHz_.load(), kMinFrameRate,
                 board.format == OutputFormat::kText ? kTextLinesPerSecond
                                                     : LineLimitFrameRate(board.FrameBytes()));
  const double period =
      board.format == OutputFormat::kText ? 1.0 / kTextLinesPerSecond : 1.0 / rate;
  board.nextFrame += std::chrono::duration_cast<Clock::duration>(Seconds(period));
  const Clock::time_point now = Clock::now();
  if (board.nextFrame < now - std::chrono::seconds(1)) {
    board.nextFrame = now;  // after a long stall, go on from now rather than race to catch up
  }

  if (!board.pending.empty()) {
    // The reader has not taken the previous bytes yet: this frame is lost whole, as on a
    // line whose receiver overflowed, and the stream stays aligned.
    std::lock_guard lock(logMutex_);
    ++stats_.framesDropped;
    return;
  }

  std::string bytes;
  std::optional<std::array<float, 3>> angles;
  std::optional<std::array<float, 3>> magnetometer;
  switch (board.format) {
    case OutputFormat::kText: {
      const Attitude attitude = board.motion.AttitudeAt(t);
      bytes = "#YPR=";
      AppendFixed2(bytes, attitude.yaw);
      bytes += ',';
      AppendFixed2(bytes, attitude.pitch);
      bytes += ',';
      AppendFixed2(bytes, attitude.roll);
      bytes += "\r\n";
      break;
    }
    case OutputFormat::kAngles: {
      const Attitude attitude = board.motion.AttitudeAt(t);
      angles = {static_cast<float>(attitude.yaw), static_cast<float>(attitude.pitch),
                static_cast<float>(attitude.roll)};
      for (float value : *angles) {
        AppendLittleEndian(bytes, value);
      }
      break;
    }
    case OutputFormat::kRawSensors: {
      const SensorTriples sensors = board.motion.SensorsAt(t, options_.motionSpeed);
      magnetometer = sensors.magnetometer;
      for (const auto* triple :
           {&sensors.accelerometer, &sensors.magnetometer, &sensors.gyroscope}) {
        for (float value : *triple) {
          AppendLittleEndian(bytes, value);
        }
      }
      break;
    }
  }
  // Logged before the bytes leave, so that whoever reads a frame finds it in the log.
  if (magnetometer && record_ != nullptr) {
    std::string record;
    for (float value : *magnetometer) {
      AppendBigEndian(record, value);
    }
    std::fwrite(record.data(), 1, record.size(), record_);
    std::fflush(record_);
  }
  {
    std::lock_guard lock(logMutex_);
    ++stats_.framesSent;
    ++stats_.framesSinceSync;
    if (options_.keepSentLog) {
      if (angles) {
        sentAngles_.push_back(*angles);
      }
      if (magnetometer) {
        sentMagnetometer_.push_back(*magnetometer);
      }
    }
  }
  Send(board, bytes);
}

void BoardSimulator::Serve() {
  Board board(options_);
  board.start = Clock::now();
  Restart(board);
  bool silenceApplied = false;
  bool junkApplied = false;

  while (!stopRequested_) {
    const double elapsed = Seconds(Clock::now() - board.start).count();
    if (!silenceApplied && options_.silenceAfterSeconds >= 0 &&
        elapsed >= options_.silenceAfterSeconds) {
      silent_ = true;
      silenceApplied = true;
    }
    if (!junkApplied && options_.junkAfterSeconds >= 0 && elapsed >= options_.junkAfterSeconds) {
      junkRequested_ += options_.junkBytes;
      junkApplied = true;
    }
    if (options_.unplugAfterSeconds >= 0 && elapsed >= options_.unplugAfterSeconds) {
      unplugRequested_ = true;
    }
    if (unplugRequested_) {
      RemoveLink();
      unplugged_ = true;  // before the close, so whoever sees the hang-up sees the flag
      hostConnected_ = false;
      ::close(masterFd_);
      masterFd_ = -1;
      while (!stopRequested_) {
        WaitForWake(-1);
      }
      break;
    }

    if (!hostConnected_) {
      pollfd master{masterFd_, POLLIN, 0};
      ::poll(&master, 1, 0);
      if ((master.revents & POLLHUP) != 0) {
        WaitForWake(kIdleCheckMs);
        continue;
      }
      // A program opened the device: the board restarts, as a real one does when its
      // port is opened.
      Restart(board);
      format_ = static_cast<int>(board.format);
      hostConnected_ = true;
      std::lock_guard lock(logMutex_);
      ++stats_.hostOpens;
    }

    // Sleep until the next frame is due, a command arrives or another thread asks.
    const bool sending = board.streaming && !silent_;
    const Clock::time_point due = std::max(board.nextFrame, board.lineFree);
    pollfd fds[2] = {
        {masterFd_, static_cast<short>(POLLIN | (board.pending.empty() ? 0 : POLLOUT)), 0},
        {wakeFd_, POLLIN, 0}};
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (sending || junkRequested_ > 0) {
      const auto wait = std::max(Clock::duration::zero(), due - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeoutPointer = &timeout;
    }
    if (::ppoll(fds, 2, timeoutPointer, nullptr) < 0 && errno != EINTR) {
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      hostConnected_ = false;  // the program closed the device
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint8_t input[256];
      ssize_t got = 0;
      std::vector<BoardCommand> commands;
      while ((got = ::read(masterFd_, input, sizeof input)) > 0) {
        if (!silent_) {
          board.parser.Feed(input, static_cast<std::size_t>(got), commands);
        }
      }
      for (const BoardCommand& command : commands) {
        HandleCommand(board, command);
      }
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      FlushPending(board);
    }
    if (!silent_) {
      if (const int junk = junkRequested_.exchange(0); junk > 0) {
        Send(board, RandomBytes(board, junk, false));
      }
      if (board.streaming && Clock::now() >= std::max(board.nextFrame, board.lineFree)) {
        EmitFrame(board);
      }
    }
  }
}

}  // namespace ahrs::sim
