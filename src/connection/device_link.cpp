#include "connection/device_link.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "connection/board_protocol.h"
#include "serial/serial_channel.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

constexpr const char* kLogStart = "\r\n\r\n\r\n";
constexpr const char* kInitializationText = "\r\n\r\n\r\nInitialization...";
constexpr const char* kDisconnectedText = "\r\n\r\n\r\nDisconnected\r\n";
constexpr const char* kMeasurementFailedText = "\r\n\r\n\r\nMeasurement FAILED\r\n";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kNoPortText = "No serial port found\r\n";

// Bad angle frames within one watchdog second that make mode Test resynchronise.
constexpr int kBadFramesForResync = 2;
// A frame out of step with the stream reads bytes of two frames as one float, most often
// far outside any angle (or not a number); shifted by whole floats, it puts roll or yaw
// where pitch belongs. Pitch is an arc sine, within +-90 degrees; yaw and roll are given
// room for boards that count a full turn from 0 to 360.
constexpr float kMaxPitchDegrees = 91.0f;
constexpr float kMaxTurnDegrees = 360.0f;

bool PlausibleAttitude(const Attitude& a) {
  // Written so that NaN fails too.
  return std::fabs(a.yaw) <= kMaxTurnDegrees && std::fabs(a.pitch) <= kMaxPitchDegrees &&
         std::fabs(a.roll) <= kMaxTurnDegrees;
}

// Clears a flag when the scope ends, however it ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

const char* PhaseName(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::kIdle:
      return "idle";
    case LinkPhase::kScanning:
      return "scanning";
    case LinkPhase::kScanEnding:
      return "scan ending";
    case LinkPhase::kConnected:
      return "connected";
    case LinkPhase::kSynchronised:
      return "synchronised";
  }
  return "?";
}

DeviceLink::DeviceLink(SerialChannel& channel, CalibrationSession& session, LinkObserver* observer,
                       LinkTimerSwitch& timers)
    : channel_(channel), session_(session), observer_(observer), timers_(timers) {
  overlay_.SetObserver(this);
}

void DeviceLink::Transition(LinkPhase next) {
  if (next == phase_) return;
  const LinkPhase previous = phase_;
  phase_ = next;
  if (observer_) observer_->LinkPhaseChanged(previous);
}

void DeviceLink::MarkUnsynchronised() {
  if (phase_ == LinkPhase::kSynchronised) Transition(LinkPhase::kConnected);
}

// ---------------------------------------------------------------- operator actions

void DeviceLink::ToggleConnection() {
  if (phase_ == LinkPhase::kScanning) {
    // Seen at a pending-event point of the scan: stop the scan after the port being tried
    // and disconnect now. Further presses before the scan has wound up change nothing, so
    // a scan is never started inside another one.
    Transition(LinkPhase::kScanEnding);
    SetConnection(false);
    timers_.SwitchAcquisition(deviceFound());
    return;
  }
  if (phase_ == LinkPhase::kScanEnding) return;
  SetConnection(!connectRequested());
  timers_.SwitchAcquisition(deviceFound());
}

void DeviceLink::SelectMode(OperatingMode mode) { ApplyMode(mode); }

void DeviceLink::ApplyMode(OperatingMode mode) {
  MarkUnsynchronised();
  mode_ = mode == OperatingMode::Calibration ? OperatingMode::Calibration : OperatingMode::Test;
  if (observer_) observer_->ModeApplied();
}

void DeviceLink::WindowActivated() {
  ApplyMode(mode_);
  timers_.SwitchAcquisition(deviceFound());
}

// ---------------------------------------------------------------- connect procedure

void DeviceLink::SetConnection(bool on) {
  overlay_.SetStatusColour(kStatusWhite);
  if (on) {
    if (scanning()) return;  // never a scan inside another one
    Transition(LinkPhase::kScanning);
    LetPendingEventsRun();
    if (phase_ == LinkPhase::kScanning) {
      overlay_.SetStatusText(kInitializationText);
      overlay_.ShowStatus(kStatusSteady);
      LetPendingEventsRun();
    }
    // Its answer is not needed: the outcome is read from the phase below.
    if (phase_ == LinkPhase::kScanning) ScanPorts();
    // A cancelled scan has wound up; a failed one has disconnected already.
    if (scanning()) Transition(LinkPhase::kIdle);
  } else {
    // Kept while a cancelled scan winds up, so no new scan starts inside it.
    if (phase_ != LinkPhase::kScanEnding) Transition(LinkPhase::kIdle);
    LetPendingEventsRun();
    channel_.ClosePort();
    timers_.SwitchAcquisition(false);
    // A capture ends without a calibration run; its samples stay in the store.
    session_.AbortCapture(CaptureAbortReason::kBoardLost);
    overlay_.SetStatusText(kDisconnectedText);
    if (observer_) observer_->ReadingsCleared();
    overlay_.ShowStatus(kStatusFadeDisconnectMs);
  }

  if (deviceFound()) {
    overlay_.SetStatusColour(kStatusLightGreen);
    timers_.SwitchAcquisition(true);
    timers_.SwitchWatchdog(true);
  } else {
    overlay_.SetStatusColour(kStatusOrangeRed);
    timers_.SwitchAcquisition(false);
    timers_.SwitchWatchdog(false);
  }
  LetPendingEventsRun();
}

bool DeviceLink::ScanPorts() {
  overlay_.SetStatusText(kLogStart);
  channel_.RefreshPortList();
  int devicesMet = 0;
  // The board is most likely where it answered last time; the others follow in their usual
  // order.
  const int preferred = PortNumberOf(preferredDevice_);
  if (preferred != 0 && TryPort(preferred, devicesMet)) return true;
  for (int port = board::kHighestPort; port >= 1; --port) {
    // A cancelling press has already disconnected: nothing more to do.
    if (phase_ != LinkPhase::kScanning) return false;
    if (port != preferred && TryPort(port, devicesMet)) return true;
  }
  if (phase_ != LinkPhase::kScanning) return false;
  // The disconnect replaces the log, but the operator needs to see why each port failed
  // (busy, permission, no such device) to put it right: the scan's lines go under
  // "Disconnected" and stay until the next connect.
  std::string scanLog = overlay_.text();
  if (scanLog.starts_with(kLogStart)) scanLog.erase(0, std::string_view(kLogStart).size());
  Transition(LinkPhase::kScanEnding);
  SetConnection(false);
  overlay_.AppendStatus(devicesMet > 0 ? std::string_view(scanLog) : kNoPortText);
  overlay_.ShowStatus(kStatusSteady);
  return false;
}

bool DeviceLink::TryPort(int portNumber, int& devicesMet) {
  timers_.SwitchAcquisition(false);
  if (!channel_.PortDeviceName(portNumber).empty()) {
    ++devicesMet;
    // A Connect press during the previous port's wait is seen here, before the next port
    // is opened: opening a board's port resets the board.
    LetPendingEventsRun();
    if (phase_ != LinkPhase::kScanning) return false;
  }
  channel_.OpenPort(portNumber);
  if (!channel_.IsPortOpen()) {
    // Numbers without a device fail silently; a device that exists but refuses (permission,
    // busy) is named with the reason, so the operator can fix it.
    std::string reason = channel_.LastOpenError();
    if (!reason.empty()) {
      overlay_.AppendStatus(
          {"Cannot open ", channel_.PortDeviceName(portNumber), ": ", reason, kLineEnd});
    }
    if (portNumber <= 1) overlay_.AppendStatus({"Failed", kLineEnd});
    return false;
  }

  overlay_.AppendStatus({"Connecting to ", channel_.PortDeviceName(portNumber), "... "});
  overlay_.AppendStatus({"OK", kLineEnd});
  overlay_.AppendStatus("Trying to find AHRS RAZOR... ");
  if (observer_) observer_->ReadingsCleared();
  LetPendingEventsRun();
  if (phase_ != LinkPhase::kScanning) return false;

  if (!channel_.WaitForBytes(board::kBannerBytes, board::kBannerWaitMs)) {
    overlay_.AppendStatus({"Failed", kLineEnd});
    return false;
  }
  // A port that talks but never says the banner is not the board: on to the next port.
  if (!channel_.ExpectAnswer(board::kBanner)) {
    overlay_.AppendStatus({"Failed", kLineEnd});
    return false;
  }

  overlay_.AppendStatus({"OK", kLineEnd});
  overlay_.AppendStatus("Synchronizing... ");
  if (!SynchroniseStream()) {
    overlay_.AppendStatus({"failed", kLineEnd});
    return false;
  }
  overlay_.AppendStatus({"OK", kLineEnd});
  preferredDevice_ = channel_.PortDeviceName(portNumber);
  return true;
}

int DeviceLink::PortNumberOf(const std::string& device) const {
  if (device.empty()) return 0;
  // A /dev/serial/by-id link names the same device as the listed port it points at.
  // (filesystem::equivalent refuses character devices, so the resolved paths are compared.)
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(device, error);
  for (int port = 1; port <= board::kHighestPort; ++port) {
    const std::string name = channel_.PortDeviceName(port);
    if (name.empty()) continue;
    if (name == device || (!target.empty() && std::filesystem::canonical(name, error) == target)) {
      return port;
    }
  }
  return 0;
}

bool DeviceLink::SynchroniseStream() {
  MarkUnsynchronised();
  channel_.PurgePort();
  if (mode_ == OperatingMode::Test) {
    channel_.SendString(board::kTestOutput);
  } else {
    for (std::string_view command : board::kCalibrationOutput) channel_.SendString(command);
  }
  channel_.SendString(board::kSyncRequest);
  if (!channel_.WaitForBytes(board::kSyncBytes, board::kSyncWaitMs)) return false;
  if (!channel_.ExpectAnswer(board::kSyncAnswer)) return false;

  // During a scan this is the moment the board is found.
  Transition(LinkPhase::kSynchronised);
  badAngleFrames_ = 0;
  overlay_.SetStatusColour(kStatusLime);
  overlay_.ShowStatus(mode_ == OperatingMode::Test ? kStatusFadeTestMs : kStatusFadeCalibrationMs);
  return true;
}

// ---------------------------------------------------------------- acquisition tick

void DeviceLink::AcquisitionTick() {
  if (tickBusy_ || !channel_.IsPortOpen()) return;
  FlagScope busy(tickBusy_);

  if (phase_ != LinkPhase::kSynchronised) {
    // Nothing else in this tick, whatever the outcome.
    SynchroniseStream();
    return;
  }
  if (mode_ == OperatingMode::Test) {
    DrainAngleFrames();
  } else {
    DrainRawFrames();
  }
}

void DeviceLink::DrainAngleFrames() {
  while (channel_.WaitForBytes(board::kAngleFrameBytes, board::kFrameWaitMs)) {
    Attitude frame;
    channel_.ReadFloat(frame.yaw);
    channel_.ReadFloat(frame.pitch);
    channel_.ReadFloat(frame.roll);
    ++framesThisSecond_;
    CheckSample(frame.yaw, frame.pitch, frame.roll);
    // Angles no board sends (junk on the line, a frame out of step) are counted towards a
    // resynchronisation and never shown: the head and the readout keep the last good ones.
    if (PlausibleAttitude(frame)) {
      lastAngles_ = frame;
    } else {
      ++badAngleFrames_;
    }
  }
  UpdateReadout(lastAngles_.yaw, lastAngles_.pitch, lastAngles_.roll);
}

void DeviceLink::DrainRawFrames() {
  while (channel_.WaitForBytes(board::kRawFrameBytes, board::kFrameWaitMs)) {
    MagSample frame;
    channel_.SkipBytes(board::kRawTripleBytes);
    channel_.ReadFloat(frame.x);
    channel_.ReadFloat(frame.y);
    channel_.ReadFloat(frame.z);
    channel_.SkipBytes(board::kRawTripleBytes);
    ++framesThisSecond_;
    // The session stores the sample while a capture runs; on the frame after the store
    // filled up it ends the capture (running the calibration) and stores nothing. It also
    // drops, and counts, a reading that is not a finite number.
    if (session_.capturing() && session_.AppendSample(frame)) {
      CheckSample(frame.x, frame.y, frame.z);
    }
    // Such a reading has no place on the screen either: the readout and the markers keep
    // showing the last one that was a number.
    if (std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.z)) {
      lastMagReading_ = frame;
    }
  }
  const MagSample reading = lastMagReading_;
  UpdateReadout(reading.x, reading.y, reading.z);
}

void DeviceLink::CheckSample(float x, float y, float z) {
  const long double vx = x, vy = y, vz = z;
  const long double qx = previousVector_.x, qy = previousVector_.y, qz = previousVector_.z;
  const long double vv = vx * vx + vy * vy + vz * vz;
  const long double qq = qx * qx + qy * qy + qz * qz;
  // Cosine of the angle between this reading and the previous one; 0/0 (either vector
  // zero) and NaN readings give NaN, which fails the test like a turn beyond 90 degrees.
  const long double cosine = (vx * qx + vy * qy + vz * qz) / std::sqrt(vv * qq);
  if (!(cosine >= 0.0L)) ++motionFaults_;
  if (vv < kNearZeroSquaredLength) ++motionFaults_;
  previousVector_ = MagSample{x, y, z};
}

void DeviceLink::UpdateReadout(float r1, float r2, float r3) {
  CheckSample(r1, r2, r3);
  if (!observer_) return;
  if (mode_ == OperatingMode::Test) {
    observer_->AttitudeReceived({r1, r2, r3});
  } else {
    observer_->MagnetometerReceived({r1, r2, r3});
  }
}

// ---------------------------------------------------------------- watchdog

void DeviceLink::WatchdogTick() {
  if (mode_ == OperatingMode::Test && badAngleFrames_ >= kBadFramesForResync) {
    // Frames out of step with the stream (junk bytes on the line): realign, as mode
    // Calibration does on implausible readings.
    MarkUnsynchronised();
    badAngleFrames_ = 0;
    motionFaults_ = 0;
    return;
  }
  badAngleFrames_ = 0;
  if (mode_ == OperatingMode::Calibration && motionFaults_ >= 2) {
    // Broken stream: realign; a running capture is thrown away.
    MarkUnsynchronised();
    if (session_.capturing()) {
      overlay_.SetStatusText(kMeasurementFailedText);
      overlay_.AppendStatus("Resynchronizing... OK\r\n");
      session_.AbortCapture(CaptureAbortReason::kStreamBroken);
    }
    motionFaults_ = 0;
    // framesThisSecond goes on counting into the next second here.
    return;
  }
  motionFaults_ = 0;
  if (framesThisSecond_ == 0 && phase_ == LinkPhase::kSynchronised) {
    SetConnection(false);
    overlay_.AppendStatus({"AHRS is lost", kLineEnd});
  }
  framesThisSecond_ = 0;
}

}  // namespace ahrs
