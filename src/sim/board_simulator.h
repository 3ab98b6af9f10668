#pragma once
// A simulated board on a pseudo-terminal, served by a thread of its own. Programs open the
// device path (the pty's slave side) like a serial port. Like a board behind a USB serial
// adapter, which restarts when a program opens its port, it starts over in text mode every
// time the device is opened: "#YPR=yaw,pitch,roll\r\n" lines at 50 Hz, with the flashed
// calibration; like a board with native USB or a Bluetooth link, it can instead keep its
// output mode and the values set in RAM across opens (resetOnOpen false). It reads commands as its
// firmware does: "#ob" binary angle frames (12 bytes),
// "#osrb", "#oscb", "#osbb" raw, calibrated or both sensor frames (36, 36, 72 bytes), "#osrt",
// "#osct", "#osbt" the same as "#A-R=x,y,z" lines, "#sXY" answered with "#SYNCHXY\r\n"
// between two frames; firmware 1.6 also prints its calibration on "#p" and changes it in RAM
// with "#c" until the next reset. The angles are those its firmware computes from its
// sensors through the calibration in RAM (sim/attitude_filter.h). Output is paced to what a
// 57600-baud line carries. Faults can be injected by option (timed from Start) or at any moment
// through the methods below. Every public method is safe to call from any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/attitude_filter.h"
#include "sim/board_commands.h"
#include "sim/board_firmware.h"
#include "sim/board_motion.h"

namespace ahrs::sim {

// What the board sends, as its firmware's output mode and format.
enum class OutputMode { kAngles, kRawSensors, kCalibratedSensors, kBothSensors };
enum class OutputFormat { kText, kBinary };

// The line carries 5760 bytes per second (57600 baud, 10 bits per byte).
inline constexpr double kLineBytesPerSecond = 5760.0;
inline constexpr int kAngleFrameBytes = 12;
inline constexpr int kRawFrameBytes = 36;   // also a calibrated frame
inline constexpr int kBothFrameBytes = 72;  // raw then calibrated
inline constexpr double kTextLinesPerSecond = 50.0;

// The highest frame rate the line allows for frames of this size.
constexpr double LineLimitFrameRate(int frameBytes) { return kLineBytesPerSecond / frameBytes; }

struct SimulatorOptions {
  // Binary frames per second, from 1 up to the line's limit for the frame size (480 angle
  // frames, 160 raw or calibrated frames, 80 frames of both); higher rates are held at the
  // limit.
  double frameRateHz = 50.0;
  // Optional symbolic link to the device, made at Start and removed at Stop or unplug.
  // An existing link is replaced; any other file there makes Start fail.
  std::string linkPath;
  // Optional file that receives the magnetometer triple of every binary sensor frame sent
  // (the raw one of a frame of both), as 12-byte records of three big-endian binary32 floats
  // (the sample file format).
  std::string recordPath;
  std::uint32_t seed = 1;
  MagnetometerTruth magnetometer = MagnetometerTruth::Typical();
  AccelerometerTruth accelerometer = AccelerometerTruth::Typical();
  GyroscopeTruth gyroscope = GyroscopeTruth::Typical();
  MotionKind motion = MotionKind::kTumble;
  // The attitude of the still motion (yaw, pitch, roll in degrees).
  Attitude stillAttitude{0, 0, 0};
  // The poses of the pose-sequence motion, timed from Start.
  std::vector<ScriptedPose> poseSequence;
  // A hand holding the board in the held-poses script's holds (see BoardMotion::SetHandTremor):
  // the rotation's tremor in deg/s and the acceleration's in g; none by default (a table).
  double handTremorDegreesPerSecond = 0.0;
  double handTremorG = 0.0;
  // The firmware generation: 1.4 ignores "#p" and "#c" as that firmware does.
  FirmwareVersion firmware = FirmwareVersion::k1_4;
  // The calibration in the firmware's source; the board starts with it after every reset.
  FlashedCalibration flashed;
  // True: opening the port restarts the board (text angles, the flashed calibration), as
  // an adapter's DTR line does. False: the board runs on as the last program left it, its
  // output mode, stream and "#c" values kept, as native-USB and Bluetooth boards do.
  bool resetOnOpen = true;
  // Time scale of the motion: 2 turns the board twice as fast. A short capture of the tumble
  // at a higher speed still sweeps every direction of the field; the held-poses script wants
  // 1, or its holds get too short to count as still.
  double motionSpeed = 1.0;
  // Time scale of the motion as the angle outputs (text lines, angle frames) show it; 0 or
  // less means motionSpeed. Lets raw sensor frames tumble fast while the head in mode Test
  // still turns at a pace the eye can follow.
  double attitudeMotionSpeed = 0.0;
  // False: the angles the board sends are its firmware's, from its sensors through the
  // calibration in RAM and the firmware's attitude filter, so that a board with a poor
  // calibration shows a wrong heading, as a real one does. True: the true attitude of the
  // motion, exactly, whatever the calibration (for tests that follow the motion itself).
  bool idealAngles = false;
  // Keep every frame's values in memory (SentAngles, SentMagnetometer, SentSensorFrames);
  // for tests.
  bool keepSentLog = false;

  // Faults. Times are seconds after Start; negative means never.
  int garbageBeforeSync = 0;            // bytes sent before every synchronisation answer
  bool neverAnswerSync = false;         // synchronisation requests go unanswered
  double silenceAfterSeconds = -1;      // the board stops sending anything and stays silent
  int junkBytes = 0;                    // junk inserted once between two frames ...
  double junkAfterSeconds = -1;         // ... at this time
  double unplugAfterSeconds = -1;       // the device disappears
  int slipDropBytes = 0;                // bytes of the stream lost once ...
  int slipInsertBytes = 0;              // ... or extra bytes inside one frame ...
  double slipAfterSeconds = -1;         // ... at this time
  double resetAfterSeconds = -1;        // the board restarts by itself (text mode, flashed values)
  double blockWritesAfterSeconds = -1;  // the port stops accepting the program's writes
  // Firmware 1.6 misbehaving on "#p" and "#c":
  int printAnswers = -1;              // "#p" is answered this many times, then ignored
  double printPauseSeconds = 0;       // the "#p" answer stops this long after its first lines
  double printDelaySeconds = 0;       // the "#p" answer begins only this long after "#p"
  bool ignoreSetCalibration = false;  // "#c" commands are read and change nothing
};

// The board that `ahrscope --demo` shows: handled as an operator calibrating all three
// sensors handles it (held still, then set down on each face in turn and held for 2 s, turned
// between the holds so that the magnetometer sees every direction), at the motion's own pace
// since the holds must last in real time, 100 raw frames a second, on the newer firmware so
// that it answers #p and takes #c. One pass of the twelve poses takes about a minute.
inline SimulatorOptions DemoBoardOptions() {
  SimulatorOptions demo;
  demo.frameRateHz = 100.0;
  demo.motion = MotionKind::kHeldPoses;
  demo.motionSpeed = 1.0;
  demo.attitudeMotionSpeed = 1.0;
  demo.firmware = FirmwareVersion::k1_6;
  return demo;
}

// One sensor frame sent, as the board computed it.
struct SentSensorFrame {
  std::array<Triple, 3> raw;         // accelerometer, magnetometer, gyroscope
  std::array<Triple, 3> calibrated;  // the same through the calibration in RAM
};

struct SimulatorStats {
  std::uint64_t framesSent = 0;       // binary frames and text lines handed to the line
  std::uint64_t framesSinceSync = 0;  // frames after the last synchronisation answer
  std::uint64_t framesDropped = 0;    // frames skipped because the reader fell behind
  std::uint64_t syncAnswers = 0;
  std::uint64_t hostOpens = 0;    // times a program opened the device
  std::uint64_t boardResets = 0;  // restarts of the board without an open (fault)
};

class BoardSimulator {
 public:
  explicit BoardSimulator(SimulatorOptions options = {});
  ~BoardSimulator();
  BoardSimulator(const BoardSimulator&) = delete;
  BoardSimulator& operator=(const BoardSimulator&) = delete;

  // Creates the pseudo-terminal (and the link) and starts serving it. Answers the device
  // path, or an empty string with the reason in LastError().
  std::string Start();
  // Stops the thread, closes the device and removes the link; flushes the recording.
  void Stop();
  std::string DevicePath() const;
  std::string LastError() const;

  void SetFrameRate(double hz);
  void SetGarbageBeforeSync(int bytes);
  void SetNeverAnswerSync(bool never);
  void SetSilent(bool silent);
  void InjectJunk(int bytes);
  // Once, at the next frame: drops droppedBytes of the stream (as a receiver overrun does)
  // and puts insertedBytes of junk inside the frame, shifting every later frame.
  void InjectSlip(int droppedBytes, int insertedBytes);
  // Restarts the board as on power-up, without the program reopening the device.
  void ResetBoard();
  // While set, the program's writes to the device are refused (the port takes no bytes).
  void SetWritesBlocked(bool blocked);
  // Closes the device as if its cable were pulled; it does not come back.
  void Unplug();
  bool IsUnplugged() const { return unplugged_.load(); }
  // True while a program holds the device open.
  bool HostConnected() const { return hostConnected_.load(); }

  OutputMode Mode() const { return static_cast<OutputMode>(mode_.load()); }
  OutputFormat Format() const { return static_cast<OutputFormat>(format_.load()); }
  SimulatorStats Stats() const;
  const MagnetometerTruth& Truth() const { return options_.magnetometer; }
  // The calibration the board applies now (the flashed one changed by "#c" commands).
  FlashedCalibration Calibration() const;
  // Values of every binary frame sent since Start, when keepSentLog is set.
  std::vector<std::array<float, 3>> SentAngles() const;
  std::vector<std::array<float, 3>> SentMagnetometer() const;
  // Every sensor frame sent (binary or text) since Start, when keepSentLog is set.
  std::vector<SentSensorFrame> SentSensorFrames() const;
  // Every command recognised since Start, as received ("#ob", "#s00", ...).
  std::vector<std::string> ReceivedCommands() const;

 private:
  struct Board;  // the state owned by the serving thread
  void Serve();
  void Wake();
  void WaitForWake(int timeoutMs) const;
  void CloseDevice();
  void RemoveLink();
  // Serving-thread helpers.
  void Restart(Board& board);
  void RunLoopUntil(Board& board, double elapsed);
  double AttitudeSpeed() const;
  void PublishOutput(const Board& board);
  void ApplyWriteBlock(Board& board);
  std::string FrameBytes(Board& board, double elapsed);
  void HandleCommand(Board& board, const BoardCommand& command);
  void EmitFrame(Board& board);
  void Send(Board& board, const std::string& bytes);
  void FlushPending(Board& board);
  std::string RandomBytes(Board& board, int count, bool nonText) const;

  SimulatorOptions options_;
  std::thread thread_;
  int masterFd_ = -1;
  int wakeFd_ = -1;
  std::string devicePath_;
  std::string lastError_;
  bool linkMade_ = false;
  std::FILE* record_ = nullptr;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> unplugged_{false};
  std::atomic<bool> hostConnected_{false};
  std::atomic<int> mode_{0};
  std::atomic<int> format_{0};
  // Settings and requests handed to the serving thread.
  std::atomic<double> frameRateHz_;
  std::atomic<int> garbageBeforeSync_;
  std::atomic<bool> neverAnswerSync_;
  std::atomic<bool> silent_{false};
  std::atomic<int> junkRequested_{0};
  std::atomic<bool> unplugRequested_{false};
  std::atomic<int> slipDropRequested_{0};
  std::atomic<int> slipInsertRequested_{0};
  std::atomic<bool> resetRequested_{false};
  std::atomic<bool> writesBlocked_{false};

  mutable std::mutex logMutex_;
  SimulatorStats stats_;
  std::vector<std::array<float, 3>> sentAngles_;
  std::vector<std::array<float, 3>> sentMagnetometer_;
  std::vector<SentSensorFrame> sentSensorFrames_;
  FlashedCalibration calibration_;  // a copy of the board's, for Calibration()
  std::vector<std::string> receivedCommands_;
};

}  // namespace ahrs::sim
