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
#include <chrono>
#include <climits>
#include <cmath>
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
// The firmware's loop period as the board's clock counts it.
constexpr double kLoopSeconds = 0.02;
// When nobody needed the angles for longer than this (stream off, port closed), the filter
// runs only the last this many seconds of loop passes: by then it has long settled, and a
// board left alone for an hour costs no burst of work.
constexpr double kLongestCatchUpSeconds = 10.0;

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

}  // namespace

struct BoardSimulator::Board {
  explicit Board(const SimulatorOptions& options)
      : motion(options.magnetometer, options.seed, options.motion, options.accelerometer,
               options.gyroscope),
        loopMotion(options.magnetometer, options.seed ^ 0xDC4u, options.motion,
                   options.accelerometer, options.gyroscope),
        attitude(options.firmware),
        random(options.seed ^ 0x5EEDu),
        parser(options.firmware) {
    for (BoardMotion* m : {&motion, &loopMotion}) {
      m->SetHandTremor(options.handTremorDegreesPerSecond, options.handTremorG);
      m->SetStillAttitude(options.stillAttitude);
      m->SetPoseSequence(options.poseSequence);
    }
  }

  BoardMotion motion;
  // The same motion as the firmware's loop reads it for its attitude filter, with noise
  // draws of its own so that the sensor frames sent keep their sequence.
  BoardMotion loopMotion;
  AttitudeFilter attitude;
  double nextLoop = 0;  // seconds from start of the loop's next pass
  std::mt19937 random;
  CommandParser parser;
  OutputMode mode = OutputMode::kAngles;
  OutputFormat format = OutputFormat::kText;
  FlashedCalibration calibration;  // in RAM: the flashed values until "#c" changes them
  bool streaming = true;
  bool singleFrame = false;  // "#f": one frame even while streaming is off
  Clock::time_point start;
  Clock::time_point nextFrame;
  Clock::time_point lineFree;   // when the bytes already sent have left the line
  Clock::time_point lastInput;  // when the last command byte arrived
  std::string pending;          // bytes the pty did not take yet
  int slipDrop = 0;             // bytes still to drop from the stream
  int slipInsert = 0;           // junk still to put inside the next frame
  bool writesStopped = false;   // the port's input is stopped (write-block fault)
  bool writesEverStopped = false;
  bool everOpened = false;  // a program has opened the device since Start
  int printAnswers = 0;     // "#p" answered since Start
  std::string delayed;      // output held back until delayedAt (a paused "#p" answer)
  Clock::time_point delayedAt;

  // The sensors as the firmware's loop reads them this many seconds from start, the motion
  // going at this speed.
  std::array<Triple, 3> LoopFrame(double seconds, double speed) {
    const SensorTriples read = loopMotion.SensorsAt(seconds * speed, speed);
    return {read.accelerometer, read.magnetometer, read.gyroscope};
  }

  // The size of a binary frame, or 0 for text.
  int FrameBytes() const {
    if (format == OutputFormat::kText) return 0;
    switch (mode) {
      case OutputMode::kAngles:
        return kAngleFrameBytes;
      case OutputMode::kRawSensors:
      case OutputMode::kCalibratedSensors:
        return kRawFrameBytes;
      case OutputMode::kBothSensors:
        return kBothFrameBytes;
    }
    return 0;
  }
};

BoardSimulator::BoardSimulator(SimulatorOptions options)
    : options_(std::move(options)),
      frameRateHz_(options_.frameRateHz),
      garbageBeforeSync_(options_.garbageBeforeSync),
      neverAnswerSync_(options_.neverAnswerSync),
      calibration_(options_.flashed) {}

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
void BoardSimulator::InjectSlip(int droppedBytes, int insertedBytes) {
  slipDropRequested_ += std::max(0, droppedBytes);
  slipInsertRequested_ += std::max(0, insertedBytes);
  Wake();
}
void BoardSimulator::ResetBoard() {
  resetRequested_ = true;
  Wake();
}
void BoardSimulator::SetWritesBlocked(bool blocked) {
  writesBlocked_ = blocked;
  Wake();
}
FlashedCalibration BoardSimulator::Calibration() const {
  std::lock_guard lock(logMutex_);
  return calibration_;
}
std::vector<SentSensorFrame> BoardSimulator::SentSensorFrames() const {
  std::lock_guard lock(logMutex_);
  return sentSensorFrames_;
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

// The board as it is after power-on: text lines, streaming, the flashed calibration,
// nothing half-sent or half-read.
void BoardSimulator::Restart(Board& board) {
  board.parser.Reset();
  board.mode = OutputMode::kAngles;
  board.format = OutputFormat::kText;
  board.calibration = options_.flashed;
  const double now = Seconds(Clock::now() - board.start).count();
  board.attitude.Reset(board.LoopFrame(now, AttitudeSpeed()), board.calibration);
  board.nextLoop = now + kLoopSeconds;
  board.streaming = true;
  board.singleFrame = false;
  board.pending.clear();
  board.delayed.clear();
  board.nextFrame = Clock::now();
  board.lineFree = board.nextFrame;
  PublishOutput(board);
  std::lock_guard lock(logMutex_);
  calibration_ = board.calibration;
}

void BoardSimulator::PublishOutput(const Board& board) {
  mode_ = static_cast<int>(board.mode);
  format_ = static_cast<int>(board.format);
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

// A refused write is the pty's own: its slave side's output stopped as by a flow-control
// stop, so the program's write fails (EAGAIN) or waits, exactly as on a port that takes no
// more bytes. The stop is set through a descriptor of our own on the slave side.
void BoardSimulator::ApplyWriteBlock(Board& board) {
  const bool blocked = writesBlocked_;
  if (blocked == board.writesStopped) return;
  const int slave = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  ::tcflow(slave, blocked ? TCOOFF : TCOON);
  ::close(slave);
  board.writesStopped = blocked;
  board.writesEverStopped = board.writesEverStopped || blocked;
}

double BoardSimulator::AttitudeSpeed() const {
  return options_.attitudeMotionSpeed > 0 ? options_.attitudeMotionSpeed : options_.motionSpeed;
}

// The firmware's loop as far as the angles need it: every 20 ms it reads the sensors and, in
// the angle output mode, runs the attitude filter on them; in the sensor modes the filter
// stands still and resumes where it was. The passes are run when their result is needed (an
// angle frame, a change of mode or calibration), each on the sensors of its own moment.
void BoardSimulator::RunLoopUntil(Board& board, double elapsed) {
  if (board.nextLoop > elapsed) return;
  if (board.mode != OutputMode::kAngles || options_.idealAngles) {
    board.nextLoop += (std::floor((elapsed - board.nextLoop) / kLoopSeconds) + 1) * kLoopSeconds;
    return;
  }
  if (elapsed - board.nextLoop > kLongestCatchUpSeconds) {
    board.nextLoop +=
        std::floor((elapsed - board.nextLoop - kLongestCatchUpSeconds) / kLoopSeconds) *
        kLoopSeconds;
  }
  const double speed = AttitudeSpeed();
  for (; board.nextLoop <= elapsed; board.nextLoop += kLoopSeconds) {
    board.attitude.Update(board.LoopFrame(board.nextLoop, speed), board.calibration);
  }
}

void BoardSimulator::HandleCommand(Board& board, const BoardCommand& command) {
  if (command.kind == CommandKind::kOutputText || command.kind == CommandKind::kOutputAngles ||
      command.kind == CommandKind::kOutputSensors || command.kind == CommandKind::kSetCalibration) {
    RunLoopUntil(board, Seconds(Clock::now() - board.start).count());
  }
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
      board.mode = OutputMode::kAngles;
      board.format = OutputFormat::kText;
      break;
    case CommandKind::kOutputAngles:
      board.mode = OutputMode::kAngles;
      board.format = OutputFormat::kBinary;
      break;
    case CommandKind::kOutputSensors:
      // Each letter on its own, as the firmware reads them: an unknown one changes nothing.
      if (command.sensorValues == 'r') board.mode = OutputMode::kRawSensors;
      if (command.sensorValues == 'c') board.mode = OutputMode::kCalibratedSensors;
      if (command.sensorValues == 'b') board.mode = OutputMode::kBothSensors;
      if (command.sensorFormat == 't') board.format = OutputFormat::kText;
      if (command.sensorFormat == 'b') board.format = OutputFormat::kBinary;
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
    case CommandKind::kSingleFrame:
      if (!board.streaming && !board.singleFrame) {
        board.nextFrame = std::max(Clock::now(), board.lineFree);
      }
      board.singleFrame = true;
      break;
    case CommandKind::kErrorsOn:
    case CommandKind::kErrorsOff:
      break;
    case CommandKind::kErrorCount:
      Send(board, "#AMG-ERR:0,0,0\r\n");  // a simulated bus never fails
      break;
    case CommandKind::kMathErrorCount:
      Send(board, "#MATH-ERR:0\r\n");
      break;
    case CommandKind::kPrintCalibration: {
      if (options_.printAnswers >= 0 && board.printAnswers >= options_.printAnswers) break;
      ++board.printAnswers;
      const std::string answer = board.calibration.PrintAnswer();
      if (options_.printDelaySeconds > 0) {  // all of it, late
        board.delayed = answer;
        board.delayedAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             Seconds(options_.printDelaySeconds));
        break;
      }
      if (options_.printPauseSeconds <= 0) {
        Send(board, answer);
        break;
      }
      // The first few lines now, the rest after the pause.
      std::size_t cut = 0;
      for (int line = 0; line < 4; ++line) cut = answer.find('\n', cut) + 1;
      Send(board, answer.substr(0, cut));
      board.delayed = answer.substr(cut);
      board.delayedAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           Seconds(options_.printPauseSeconds));
      break;
    }
    case CommandKind::kSetCalibration: {
      if (options_.ignoreSetCalibration) break;
      board.calibration.Apply(command.setting);
      std::lock_guard lock(logMutex_);
      calibration_ = board.calibration;
      break;
    }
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
  PublishOutput(board);
}

namespace {

void AppendSensorLines(std::string& out, char rawOrCalibrated, const std::array<Triple, 3>& v) {
  static constexpr char kSensors[] = {'A', 'M', 'G'};
  for (int sensor = 0; sensor < 3; ++sensor) {
    out += '#';
    out += kSensors[sensor];
    out += '-';
    out += rawOrCalibrated;
    out += '=';
    for (int axis = 0; axis < 3; ++axis) {
      out += ArduinoFloatText(v[sensor][axis]);
      out += axis < 2 ? "," : "\r\n";
    }
  }
}

void AppendBinary(std::string& out, const std::array<Triple, 3>& v) {
  for (const Triple& triple : v) {
    for (float value : triple) {
      AppendLittleEndian(out, value);
    }
  }
}

}  // namespace

void BoardSimulator::EmitFrame(Board& board) {
  const double elapsed = Seconds(Clock::now() - board.start).count();
  const double attitudeSpeed = AttitudeSpeed();
  const bool sensors = board.mode != OutputMode::kAngles;
  // Seconds of motion: the motion's own clock, scaled for what this frame shows.
  const double t = elapsed * (sensors ? options_.motionSpeed : attitudeSpeed);
  const bool text = board.format == OutputFormat::kText;
  const double rate =
      std::clamp(frameRateHz_.load(), kMinFrameRate,
                 text ? kTextLinesPerSecond : LineLimitFrameRate(board.FrameBytes()));
  const double period = text ? 1.0 / kTextLinesPerSecond : 1.0 / rate;
  board.nextFrame += std::chrono::duration_cast<Clock::duration>(Seconds(period));
  const Clock::time_point now = Clock::now();
  if (board.nextFrame < now - std::chrono::seconds(1)) {
    board.nextFrame = now;  // after a long stall, go on from now rather than race to catch up
  }
  board.singleFrame = false;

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
  std::optional<SentSensorFrame> sensorFrame;
  if (!sensors) {
    std::array<float, 3> values{};
    if (options_.idealAngles) {
      const Attitude attitude = board.motion.AttitudeAt(t);
      values = {static_cast<float>(attitude.yaw), static_cast<float>(attitude.pitch),
                static_cast<float>(attitude.roll)};
    } else {
      RunLoopUntil(board, elapsed);
      values = board.attitude.AnglesDegrees();
    }
    if (text) {
      bytes = "#YPR=" + ArduinoFloatText(values[0]) + "," + ArduinoFloatText(values[1]) + "," +
              ArduinoFloatText(values[2]) + "\r\n";
    } else {
      angles = values;
      for (float value : values) {
        AppendLittleEndian(bytes, value);
      }
    }
  } else {
    const SensorTriples triples = board.motion.SensorsAt(t, options_.motionSpeed);
    SentSensorFrame frame;
    frame.raw = {triples.accelerometer, triples.magnetometer, triples.gyroscope};
    frame.calibrated = board.calibration.Calibrated(frame.raw);
    const bool raw = board.mode != OutputMode::kCalibratedSensors;
    const bool calibrated = board.mode != OutputMode::kRawSensors;
    if (text) {
      if (raw) AppendSensorLines(bytes, 'R', frame.raw);
      if (calibrated) AppendSensorLines(bytes, 'C', frame.calibrated);
    } else {
      if (raw) AppendBinary(bytes, frame.raw);
      if (calibrated) AppendBinary(bytes, frame.calibrated);
      magnetometer = raw ? frame.raw[1] : frame.calibrated[1];
    }
    sensorFrame = frame;
  }
  // A slip: junk in the middle of the frame, bytes lost from its start.
  if (board.slipInsert > 0) {
    bytes.insert(bytes.size() / 2, RandomBytes(board, board.slipInsert, false));
    board.slipInsert = 0;
  }
  if (board.slipDrop > 0) {
    const auto dropped = std::min(bytes.size(), static_cast<std::size_t>(board.slipDrop));
    bytes.erase(0, dropped);
    board.slipDrop -= static_cast<int>(dropped);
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
      if (angles) sentAngles_.push_back(*angles);
      if (magnetometer) sentMagnetometer_.push_back(*magnetometer);
      if (sensorFrame) sentSensorFrames_.push_back(*sensorFrame);
    }
  }
  if (!bytes.empty()) Send(board, bytes);
}

void BoardSimulator::Serve() {
  Board board(options_);
  board.start = Clock::now();
  Restart(board);
  bool silenceApplied = false;
  bool junkApplied = false;
  bool slipApplied = false;
  bool resetApplied = false;
  bool blockApplied = false;
  // The firmware's number reader waits this long for the next byte.
  constexpr auto kNumberTimeout = std::chrono::seconds(1);

  while (!stopRequested_) {
    const double elapsed = Seconds(Clock::now() - board.start).count();
    const auto due = [elapsed](bool& applied, double at) {
      if (applied || at < 0 || elapsed < at) return false;
      applied = true;
      return true;
    };
    if (due(silenceApplied, options_.silenceAfterSeconds)) silent_ = true;
    if (due(junkApplied, options_.junkAfterSeconds)) junkRequested_ += options_.junkBytes;
    if (due(slipApplied, options_.slipAfterSeconds)) {
      slipDropRequested_ += options_.slipDropBytes;
      slipInsertRequested_ += options_.slipInsertBytes;
    }
    if (due(resetApplied, options_.resetAfterSeconds)) resetRequested_ = true;
    if (due(blockApplied, options_.blockWritesAfterSeconds)) writesBlocked_ = true;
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
      // A program opened the device: a board behind an adapter restarts, as a real one
      // does when its port is opened; one that keeps its state goes on from where it was,
      // only its clock catching up with the time nobody listened.
      if (options_.resetOnOpen || !board.everOpened) {
        Restart(board);
        resetRequested_ = false;  // the open has just restarted it
      } else {
        board.pending.clear();
        board.nextFrame = Clock::now();
        board.lineFree = board.nextFrame;
      }
      board.everOpened = true;
      if (board.writesEverStopped) {
        // Whether the tty kept its stop over the close is the kernel's business: set it anew.
        board.writesStopped = !writesBlocked_;
      }
      hostConnected_ = true;
      std::lock_guard lock(logMutex_);
      ++stats_.hostOpens;
    }
    if (resetRequested_.exchange(false)) {
      Restart(board);
      std::lock_guard lock(logMutex_);
      ++stats_.boardResets;
    }
    ApplyWriteBlock(board);
    board.slipDrop += slipDropRequested_.exchange(0);
    board.slipInsert += slipInsertRequested_.exchange(0);

    // Sleep until the next frame is due, a command arrives, the number being read times out
    // or another thread asks. Inside a command the firmware waits for its bytes and sends
    // nothing.
    const bool sending =
        (board.streaming || board.singleFrame) && !silent_ && !board.parser.InsideCommand();
    Clock::time_point wakeAt = std::max(board.nextFrame, board.lineFree);
    if (board.parser.ReadingNumber()) {
      wakeAt = sending ? std::min(wakeAt, board.lastInput + kNumberTimeout)
                       : board.lastInput + kNumberTimeout;
    }
    const bool delaying = !board.delayed.empty();
    if (delaying) wakeAt = sending ? std::min(wakeAt, board.delayedAt) : board.delayedAt;
    pollfd fds[2] = {
        {masterFd_, static_cast<short>(POLLIN | (board.pending.empty() ? 0 : POLLOUT)), 0},
        {wakeFd_, POLLIN, 0}};
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (sending || junkRequested_ > 0 || board.parser.ReadingNumber() || delaying) {
      const auto wait = std::max(Clock::duration::zero(), wakeAt - Clock::now());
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
    // The program closed the device. What it wrote before the close still reaches a board
    // that keeps its state (a last "#ot#o1", say); one that resets forgets it at the next open.
    const bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if (hungUp) {
      hostConnected_ = false;
      if (options_.resetOnOpen) continue;
    }
    std::vector<BoardCommand> commands;
    if ((fds[0].revents & POLLIN) != 0 || hungUp) {
      std::uint8_t input[256];
      ssize_t got = 0;
      while ((got = ::read(masterFd_, input, sizeof input)) > 0) {
        if (!silent_) {
          board.parser.Feed(input, static_cast<std::size_t>(got), commands);
          board.lastInput = Clock::now();
        }
      }
    }
    if (board.parser.ReadingNumber() && Clock::now() >= board.lastInput + kNumberTimeout) {
      board.parser.TimeOut(commands);
    }
    for (const BoardCommand& command : commands) {
      HandleCommand(board, command);
    }
    if (hungUp) {
      board.pending.clear();  // nobody listens: what the board sends now is lost
      continue;
    }
    if ((fds[0].revents & POLLOUT) != 0) {
      FlushPending(board);
    }
    if (!board.delayed.empty() && Clock::now() >= board.delayedAt) {
      Send(board, board.delayed);
      board.delayed.clear();
    }
    if (!silent_) {
      if (const int junk = junkRequested_.exchange(0); junk > 0) {
        Send(board, RandomBytes(board, junk, false));
      }
      if ((board.streaming || board.singleFrame) && !board.parser.InsideCommand() &&
          Clock::now() >= std::max(board.nextFrame, board.lineFree)) {
        EmitFrame(board);
      }
    }
  }
}

}  // namespace ahrs::sim
