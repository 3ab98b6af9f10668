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

DeviceLink::DeviceLink(SerialChannel& channel, CalibrationSession& session,
                       ConnectionHost& host)
    : channel_(channel), session_(session), host_(host) {
  overlay_.SetObserver(this);
}

// ---------------------------------------------------------------- operator actions

void DeviceLink::ConnectClick() {
  if (scanning_) {
    // Seen at a pending-event point of the scan: stop the scan after the port being tried
    // and disconnect now. Further presses before the scan has wound up change nothing, so
    // a scan is never started inside another one.
    if (scanCancelled_) return;
    scanCancelled_ = true;
    connectRequested_ = false;
    SetConnection(false);
    host_.SwitchAcquisitionTimer(deviceFound_);
    return;
  }
  connectRequested_ = !connectRequested_;
  SetConnection(connectRequested_);
  host_.SwitchAcquisitionTimer(deviceFound_);
}

void DeviceLink::ModeChange(int item) {
  streamSynced_ = false;
  if (item == static_cast<int>(OperatingMode::Calibration)) {
    mode_ = OperatingMode::Calibration;
    host_.SetWindowTitle("AHRS RAZOR calibration");
  } else {
    mode_ = OperatingMode::Test;
    host_.SetWindowTitle("AHRS RAZOR test");
  }
  host_.RefreshControlStates();
  host_.FocusConnectButton();
}

void DeviceLink::FormActivate() {
  ModeChange(static_cast<int>(mode_));
  host_.SwitchAcquisitionTimer(deviceFound_);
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
    host_.SwitchAcquisitionTimer(false);
    deviceFound_ = false;
    streamSynced_ = false;
    // A capture ends without a calibration run; its samples stay in the store.
    session_.store().captureActive = false;
    overlay_.SetStatusText(kDisconnectedText);
    host_.SetReadoutText("");
    overlay_.ShowStatus(kStatusFadeDisconnectMs);
  }

  if (deviceFound_) {
    overlay_.SetStatusColour(kStatusLightGreen);
    host_.SwitchAcquisitionTimer(true);
    host_.SwitchWatchdogTimer(true);
    host_.RefreshControlStates();
    if (mode_ == OperatingMode::Calibration) host_.FocusStartButton();
  } else {
    overlay_.SetStatusColour(kStatusOrangeRed);
    host_.SetConnectCaption("Connect");
    host_.SetStartCaption("Start");
    host_.SwitchAcquisitionTimer(false);
    host_.SwitchWatchdogTimer(false);
  }
  host_.RefreshControlStates();
  host_.ProcessPendingEvents();
}

bool DeviceLink::ScanPorts() {
  overlay_.SetStatusText(kLogStart);
  channel_.RefreshPortList();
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
  SetConnection(false);
  return false;
}

bool DeviceLink::TryPort(int portNumber) {
  host_.SwitchAcquisitionTimer(false);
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
  overlay_.SetStatusColour(kStatusLime);
  overlay_.ShowStatus(mode_ == OperatingMode::Test ? kStatusFadeTestMs
                                                   : kStatusFadeCalibrationMs);
  return true;
}

// ---------------------------------------------------------------- acquisition tick

void DeviceLink::AsyncTimerTimer() {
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
    channel_.ReadFloat(lastAngles_.yaw);
    channel_.ReadFloat(lastAngles_.pitch);
    channel_.ReadFloat(lastAngles_.roll);
    ++framesThisSecond_;
    CheckSample(lastAngles_.yaw, lastAngles_.pitch, lastAngles_.roll);
  }
  UpdateReadout(lastAngles_.yaw, lastAngles_.pitch, lastAngles_.roll);
}

void DeviceLink::DrainRawFrames() {
  SampleStore& store = session_.store();
  while (channel_.WaitForBytes(board::kRawFrameBytes, board::kFrameWaitMs)) {
    channel_.SkipBytes(board::kRawTripleBytes);
    channel_.ReadFloat(lastMagReading_.x);
    channel_.ReadFloat(lastMagReading_.y);
    channel_.ReadFloat(lastMagReading_.z);
    channel_.SkipBytes(board::kRawTripleBytes);
    ++framesThisSecond_;
    // The session stores the sample while a capture runs; on the frame after the store
    // filled up it ends the capture (running the calibration) and stores nothing.
    if (store.captureActive &&
        session_.AppendCapturedSample(lastMagReading_.x, lastMagReading_.y,
                                      lastMagReading_.z)) {
      CheckSample(lastMagReading_.x, lastMagReading_.y, lastMagReading_.z);
    }
  }

  const MagSample reading = lastMagReading_;
  host_.PlaceRawMarker(reading, store.rawDisplayScale);
  const CalibrationOptions& options = session_.options();
  if (options.showExtended) {
    host_.PlaceCorrectedMarker(session_.CorrectExtended(reading), store.rawDisplayScale);
  } else if (options.showStandard) {
    host_.PlaceCorrectedMarker(session_.CorrectStandard(reading), store.standardDisplayScale);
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
    if (store.captureActive) host_.SetCaptureResultText(CaptureProgressText(store.sampleCount));
  }
}

// ---------------------------------------------------------------- watchdog

void DeviceLink::tmMPSTimer() {
  if (mode_ == OperatingMode::Calibration && motionFaults_ >= 2) {
    // Broken stream: realign; a running capture is thrown away.
    streamSynced_ = false;
    SampleStore& store = session_.store();
    if (store.captureActive) {
      store.sampleCount = 0;
      overlay_.SetStatusText(kMeasurementFailedText);
      overlay_.AppendStatus("Resynchronizing... OK\r\n");
      // With no samples left, ending the capture runs no calibration.
      session_.StartButtonClick();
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
