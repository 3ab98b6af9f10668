#include "connection/device_link.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "connection/board_protocol.h"
#include "connection/readout_format.h"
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

DeviceLink::DeviceLink(SerialChannel& channel, CalibrationSession& session, ConnectionHost& host,
                       LinkTimerSwitch& timers)
    : channel_(channel), session_(session), host_(host), timers_(timers) {
  overlay_.SetObserver(this);
}

// ---------------------------------------------------------------- operator actions

void DeviceLink::ToggleConnection() {
  if (scanning_) {
    // Seen at a pending-event point of the scan: stop the scan after the port being tried
    // and disconnect now. Further presses before the scan has wound up change nothing, so
    // a scan is never started inside another one.
    if (scanCancelled_) return;
    scanCancelled_ = true;
    connectRequested_ = false;
    SetConnection(false);
    timers_.SwitchAcquisition(deviceFound_);
    return;
  }
  connectRequested_ = !connectRequested_;
  SetConnection(connectRequested_);
  timers_.SwitchAcquisition(deviceFound_);
}

void DeviceLink::SelectMode(OperatingMode mode) {
  ApplyMode(mode);
  host_.FocusConnectButton();
}

void DeviceLink::ApplyMode(OperatingMode mode) {
  streamSynced_ = false;
  if (mode == OperatingMode::Calibration) {
    mode_ = OperatingMode::Calibration;
    host_.SetWindowTitle("AHRS RAZOR calibration");
  } else {
    mode_ = OperatingMode::Test;
    host_.SetWindowTitle("AHRS RAZOR test");
  }
  host_.RefreshControlStates();
}

void DeviceLink::WindowActivated() {
  // As a mode change, but the keyboard focus stays where the operator left it: a return to
  // the window must not turn the next Space into a press of another button.
  ApplyMode(mode_);
  timers_.SwitchAcquisition(deviceFound_);
}

// ---------------------------------------------------------------- connect procedure

void DeviceLink::SetConnection(bool on) {
  connectRequested_ = on;
  overlay_.SetStatusColour(kStatusWhite);
  if (on) {
    FlagScope scan(scanning_);
    scanCancelled_ = false;
    host_.ProcessPendingEvents();
    if (!scanCancelled_) {
      overlay_.SetStatusText(kInitializationText);
      overlay_.ShowStatus(kStatusSteady);
      host_.SetConnectCaption("Disconnect");
      host_.ProcessPendingEvents();
    }
    // Its answer is not needed: the outcome is read from deviceFound below.
    if (!scanCancelled_) ScanPorts();
  } else {
    host_.SetConnectCaption("Connect");
    host_.ProcessPendingEvents();
    channel_.ClosePort();
    timers_.SwitchAcquisition(false);
    deviceFound_ = false;
    streamSynced_ = false;
    // A capture ends without a calibration run; its samples stay in the store, and the
    // progress line says that nothing is being captured any more.
    SampleStore& store = session_.store();
    if (store.captureActive) {
      store.captureActive = false;
      host_.SetCaptureResultText(CaptureStoppedText(store.sampleCount));
    }
    overlay_.SetStatusText(kDisconnectedText);
    host_.SetReadoutText("");
    overlay_.ShowStatus(kStatusFadeDisconnectMs);
  }

  if (deviceFound_) {
    overlay_.SetStatusColour(kStatusLightGreen);
    timers_.SwitchAcquisition(true);
    timers_.SwitchWatchdog(true);
    host_.RefreshControlStates();
    if (mode_ == OperatingMode::Calibration) host_.FocusStartButton();
  } else {
    overlay_.SetStatusColour(kStatusOrangeRed);
    host_.SetConnectCaption("Connect");
    host_.SetStartCaption("Start");
    timers_.SwitchAcquisition(false);
    timers_.SwitchWatchdog(false);
  }
  host_.RefreshControlStates();
  host_.ProcessPendingEvents();
}

bool DeviceLink::ScanPorts() {
  overlay_.SetStatusText(kLogStart);
  channel_.RefreshPortList();
  scanMetADevice_ = false;
  // The board is most likely where it answered last time; the others follow in their usual
  // order.
  const int preferred = PortNumberOf(preferredDevice_);
  if (preferred != 0 && TryPort(preferred)) return true;
  for (int port = board::kHighestPort; port >= 1; --port) {
    // A cancelling press has already disconnected: nothing more to do.
    if (scanCancelled_) return false;
    if (port != preferred && TryPort(port)) return true;
  }
  if (scanCancelled_) return false;
  // The disconnect replaces the log, but the operator needs to see why each port failed
  // (busy, permission, no such device) to put it right: the scan's lines go under
  // "Disconnected" and stay until the next connect.
  std::string scanLog = overlay_.text();
  if (scanLog.starts_with(kLogStart)) scanLog.erase(0, std::string_view(kLogStart).size());
  SetConnection(false);
  overlay_.AppendStatus(scanMetADevice_ ? std::string_view(scanLog) : kNoPortText);
  overlay_.ShowStatus(kStatusSteady);
  return false;
}

bool DeviceLink::TryPort(int portNumber) {
  timers_.SwitchAcquisition(false);
  if (!channel_.PortDeviceName(portNumber).empty()) {
    scanMetADevice_ = true;
    // A Connect press during the previous port's wait is seen here, before the next port
    // is opened: opening a board's port resets the board.
    host_.ProcessPendingEvents();
    if (scanCancelled_) return false;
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
  host_.SetReadoutText("");
  host_.ProcessPendingEvents();
  if (scanCancelled_) return false;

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
  deviceFound_ = true;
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
  streamSynced_ = false;
  channel_.PurgePort();
  if (mode_ == OperatingMode::Test) {
    channel_.SendString(board::kTestOutput);
  } else {
    for (std::string_view command : board::kCalibrationOutput) channel_.SendString(command);
  }
  channel_.SendString(board::kSyncRequest);
  if (!channel_.WaitForBytes(board::kSyncBytes, board::kSyncWaitMs)) return false;
  if (!channel_.ExpectAnswer(board::kSyncAnswer)) return false;

  streamSynced_ = true;
  badAngleFrames_ = 0;
  overlay_.SetStatusColour(kStatusLime);
  overlay_.ShowStatus(mode_ == OperatingMode::Test ? kStatusFadeTestMs : kStatusFadeCalibrationMs);
  return true;
}

// ---------------------------------------------------------------- acquisition tick

void DeviceLink::AcquisitionTick() {
  if (tickBusy_ || !channel_.IsPortOpen()) return;
  FlagScope busy(tickBusy_);

  if (!streamSynced_) {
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
  SampleStore& store = session_.store();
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
    if (store.captureActive && session_.AppendCapturedSample(frame.x, frame.y, frame.z)) {
      CheckSample(frame.x, frame.y, frame.z);
    }
    // Such a reading has no place on the screen either: the readout and the markers keep
    // showing the last one that was a number.
    if (std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.z)) {
      lastMagReading_ = frame;
    }
  }

  const MagSample reading = lastMagReading_;
  host_.PlaceRawMarker(reading, store.rawDisplayScale);
  switch (session_.selectedCalibration()) {
    case SelectedCalibration::kExtended:
      host_.PlaceCorrectedMarker(session_.CorrectExtended(reading), store.rawDisplayScale);
      break;
    case SelectedCalibration::kRefined:
      if (session_.hasRefinedCalibration()) {
        host_.PlaceCorrectedMarker(session_.CorrectRefined(reading), store.refinedDisplayScale);
      }
      break;
    case SelectedCalibration::kStandard:
      host_.PlaceCorrectedMarker(session_.CorrectStandard(reading), store.standardDisplayScale);
      break;
    case SelectedCalibration::kNone:
      break;
  }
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
  if (mode_ == OperatingMode::Test) {
    host_.SetReadoutText(AttitudeReadout(r1, r2, r3));
    host_.SetHeadAttitude(r1, r2, r3);
  } else {
    host_.SetReadoutText(MagnetometerReadout(r1, r2, r3));
    const SampleStore& store = session_.store();
    if (store.captureActive) {
      // Coverage of the raw samples, seen from the centre of the sphere fitting them best:
      // the operator can stop as soon as every direction is in.
      const CaptureQuality live = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
      host_.SetCaptureResultText(CaptureProgressText(store.sampleCount, live.coverage));
      host_.ShowCaptureCoverage(live.cells);
    }
  }
}

// ---------------------------------------------------------------- watchdog

void DeviceLink::WatchdogTick() {
  if (mode_ == OperatingMode::Test && badAngleFrames_ >= kBadFramesForResync) {
    // Frames out of step with the stream (junk bytes on the line): realign, as mode
    // Calibration does on implausible readings.
    streamSynced_ = false;
    badAngleFrames_ = 0;
    motionFaults_ = 0;
    return;
  }
  badAngleFrames_ = 0;
  if (mode_ == OperatingMode::Calibration && motionFaults_ >= 2) {
    // Broken stream: realign; a running capture is thrown away.
    streamSynced_ = false;
    SampleStore& store = session_.store();
    if (store.captureActive) {
      store.sampleCount = 0;
      overlay_.SetStatusText(kMeasurementFailedText);
      overlay_.AppendStatus("Resynchronizing... OK\r\n");
      // With no samples left, ending the capture runs no calibration.
      session_.ToggleCapture();
    }
    motionFaults_ = 0;
    // framesThisSecond goes on counting into the next second here.
    return;
  }
  motionFaults_ = 0;
  if (framesThisSecond_ == 0 && streamSynced_) {
    SetConnection(false);
    overlay_.AppendStatus({"AHRS is lost", kLineEnd});
  }
  framesThisSecond_ = 0;
}

}  // namespace ahrs
