#include "connection/device_link.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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

// A little-endian binary32, as the board sends its values.
float FloatAt(const char* bytes) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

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
  if (talking_) {
    // The port belongs to the conversation until it has ended; it ends at its next wait.
    disconnectAfterTalk_ = true;
    talkCancelled_ = true;
    return;
  }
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
  ForgetBoardAnswer();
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
    // A board whose port opening does not reset it (a Bluetooth link) is left talking text,
    // so the next search finds its banner.
    if (channel_.IsPortOpen()) Send(board::kTextOutput);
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
  unsynchronisedBoard_.clear();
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
  if (!channel_.ExpectAnswer(board::kBanner)) {
    // A board that another program left streaming binary (its port opening does not reset
    // it, as over Bluetooth) is asked for its text output and looked at once more. A port
    // that talks but never says the banner is not the board: on to the next port.
    channel_.PurgePort();
    if (!Send(board::kTextOutput) || !AwaitBanner(channel_, board::kBannerWaitMs)) {
      overlay_.AppendStatus({"Failed", kLineEnd});
      return false;
    }
  }

  overlay_.AppendStatus({"OK", kLineEnd});
  overlay_.AppendStatus("Synchronizing... ");
  if (!SynchroniseStream()) {
    overlay_.AppendStatus(
        {writesRefused_ ? "failed: the port accepts no data" : "failed", kLineEnd});
    unsynchronisedBoard_ = channel_.PortDeviceName(portNumber);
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
  bool sent = true;
  if (mode_ == OperatingMode::Test) {
    sent = Send(board::kTestOutput);
  } else {
    for (std::string_view command : board::kCalibrationOutput) sent = sent && Send(command);
  }
  // Without its commands the board will not answer: no wait for it.
  if (!sent || !Send(board::kSyncRequest)) return false;
  if (!channel_.WaitForBytes(board::kSyncBytes, board::kSyncWaitMs)) return false;
  if (!channel_.ExpectAnswer(board::kSyncAnswer)) return false;

  // During a scan this is the moment the board is found.
  Transition(LinkPhase::kSynchronised);
  badAngleFrames_ = 0;
  // The stream is in step from here: what a capture stored so far stands.
  reader_.Restart();
  confirmed_ = session_.Checkpoint();
  overlay_.SetStatusColour(kStatusLime);
  overlay_.ShowStatus(mode_ == OperatingMode::Test ? kStatusFadeTestMs : kStatusFadeCalibrationMs);
  return true;
}

// ---------------------------------------------------------------- conversations

std::string DeviceLink::TalkRefusal() const {
  if (talking_) return "the board is busy answering";
  if (scanning()) return "a connect is under way";
  if (!deviceFound() || !channel_.IsPortOpen()) return "no board is connected";
  if (session_.capturing()) return "a capture is running";
  return {};
}

bool DeviceLink::TalkToBoard(const std::function<void(BoardTalk&)>& conversation,
                             const std::function<bool()>& poll) {
  // Not from inside a tick (it reads the same stream); asked between ticks it never is.
  if (!TalkRefusal().empty() || tickBusy_) return false;
  talking_ = true;
  talkCancelled_ = false;
  disconnectAfterTalk_ = false;
  timers_.SwitchAcquisition(false);
  // Whatever was read of the stream is stale once the board has talked.
  MarkUnsynchronised();
  reader_.DropHeld();
  if (observer_) observer_->BoardTalkChanged();
  {
    BoardTalk talk(channel_, {}, kLinkTalkTimings);
    talk.SetPoll([this, &poll] {
      LetPendingEventsRun();
      return !talkCancelled_ && (!poll || poll());
    });
    talk.StopOutput();
    if (!talk.cancelled()) conversation(talk);
    // A stream left running ("#osbb") is stopped, so the resynchronisation starts clean.
    if (channel_.IsPortOpen()) channel_.SendString("#o0");
  }
  talking_ = false;
  if (observer_) observer_->BoardTalkChanged();
  if (disconnectAfterTalk_) {
    disconnectAfterTalk_ = false;
    ToggleConnection();
    return true;
  }
  // The next tick sends the mode's output commands and realigns.
  MarkUnsynchronised();
  timers_.SwitchAcquisition(deviceFound());
  return true;
}

bool DeviceLink::AskBoardAnswer() {
  if (boardAnswer_.firmware != BoardFirmware::kNotAsked) return true;
  std::optional<SettingsAnswer> answer;
  const bool talked = TalkToBoard([&answer](BoardTalk& talk) {
    SettingsAnswer reply = talk.AskSettings();
    if (!talk.cancelled()) answer = std::move(reply);
  });
  if (answer && deviceFound()) TakeBoardAnswer(*answer);
  return talked && answer.has_value();
}

void DeviceLink::TakeBoardAnswer(const SettingsAnswer& answer) {
  boardAnswer_.settings = answer.settings;
  boardAnswer_.error = answer.error;
  boardAnswer_.firmware = answer.settings   ? BoardFirmware::kAnswers
                          : answer.answered ? BoardFirmware::kUnreadable
                                            : BoardFirmware::kSilent;
  if (observer_) observer_->BoardAnswerChanged();
}

void DeviceLink::ForgetBoardAnswer() {
  if (boardAnswer_.firmware == BoardFirmware::kNotAsked) return;
  boardAnswer_ = BoardAnswer{};
  if (observer_) observer_->BoardAnswerChanged();
}

// ---------------------------------------------------------------- acquisition tick

void DeviceLink::AcquisitionTick() {
  // Only a board that was found is read. A tick overdue after a long fit may run at the
  // pending-event point of a disconnect, with the port still open: resynchronising there
  // would hold a board the operator has just let go.
  if (tickBusy_ || talking_ || !deviceFound() || !channel_.IsPortOpen()) return;
  FlagScope busy(tickBusy_);

  if (phase_ != LinkPhase::kSynchronised) {
    // Nothing else in this tick, whatever the outcome.
    if (SynchroniseStream()) {
      failedResyncs_ = 0;
      return;
    }
    if (writesRefused_ && !writesRefusalShown_) {
      writesRefusalShown_ = true;
      overlay_.AppendStatus({"The port accepts no data", kLineEnd});
      overlay_.ShowStatus(kStatusSteady);
    }
    if (session_.capturing() && ++failedResyncs_ >= kResyncsBeforeFailure) {
      // A stream that cannot be realigned ends the capture; what was stored in step stays.
      failedResyncs_ = 0;
      session_.RollBackTo(confirmed_);
      overlay_.SetStatusText(kMeasurementFailedText);
      overlay_.ShowStatus(kStatusSteady);
      session_.AbortCapture(CaptureAbortReason::kStreamBroken);
    }
    return;
  }
  if (mode_ == OperatingMode::Test) {
    DrainAngleFrames();
  } else {
    DrainRawFrames();
  }
}

void DeviceLink::TakeQueuedBytes(int frameBytes) {
  std::uint8_t byte = 0;
  std::string bytes;
  // What is queued now; then, for a frame cut short, at most the frame wait for its rest.
  // Never longer: at the line rate bytes keep coming and the tick must end.
  // Bounded, so a flood faster than any serial line still lets the tick end.
  constexpr std::size_t kMostBytesPerTick = 1 << 16;
  for (int queued = channel_.QueuedBytes();
       queued > 0 && reader_.held() + bytes.size() < kMostBytesPerTick;
       queued = channel_.QueuedBytes()) {
    for (int i = 0; i < queued && channel_.ReadByte(byte); ++i) {
      bytes.push_back(static_cast<char>(byte));
    }
  }
  const std::size_t held = reader_.held() + bytes.size();
  const int partial = static_cast<int>(held % static_cast<std::size_t>(frameBytes));
  if (partial > 0 && channel_.WaitForBytes(frameBytes - partial, board::kFrameWaitMs)) {
    for (int i = partial; i < frameBytes && channel_.ReadByte(byte); ++i) {
      bytes.push_back(static_cast<char>(byte));
    }
  }
  reader_.Take(bytes);
}

bool DeviceLink::Send(std::string_view command) {
  if (channel_.SendString(command)) {
    writesRefused_ = false;
    writesRefusalShown_ = false;
    return true;
  }
  writesRefused_ = true;
  return false;
}

void DeviceLink::StreamSlipped(int dropped) {
  // Every frame since the last confirmed boundary may have been read across two frames:
  // none of them is kept, the stream is realigned, and the capture goes on.
  session_.RollBackTo(confirmed_);
  ++slips_;
  overlay_.AppendStatus({"Stream out of step: ", std::to_string(dropped),
                         dropped == 1 ? " frame dropped" : " frames dropped", kLineEnd});
  overlay_.ShowStatus(kStatusFadeCalibrationMs);
  MarkUnsynchronised();
}

template <typename HandleFrame>
void DeviceLink::ReadFrames(int frameBytes, HandleFrame handle) {
  // Hands the reader's frames on and keeps the capture's checkpoint at each confirmed
  // boundary; a frame's handling that ended the stream stops the read.
  class Sink : public FrameSink {
   public:
    Sink(DeviceLink& link, HandleFrame& handle) : link_(link), handle_(handle) {}
    bool Frame(const char* bytes, double share) override {
      ++link_.framesThisSecond_;
      handle_(bytes, share);
      return link_.phase_ == LinkPhase::kSynchronised;
    }
    void BoundaryConfirmed() override { link_.confirmed_ = link_.session_.Checkpoint(); }

   private:
    DeviceLink& link_;
    HandleFrame& handle_;
  };
  TakeQueuedBytes(frameBytes);
  Sink sink(*this, handle);
  const FrameReader::ReadResult read = reader_.Read(static_cast<std::size_t>(frameBytes), sink);
  if (read.end == FrameReader::ReadEnd::kCheckDue) Send(reader_.RequestCheck());
  if (read.end == FrameReader::ReadEnd::kSlipped) StreamSlipped(read.dropped);
}

void DeviceLink::DrainAngleFrames() {
  ReadFrames(board::kAngleFrameBytes, [this](const char* bytes, double /*share*/) {
    const Attitude frame{FloatAt(bytes), FloatAt(bytes + 4), FloatAt(bytes + 8)};
    CheckSample(frame.yaw, frame.pitch, frame.roll);
    // Angles no board sends (junk on the line, a frame out of step) are counted towards a
    // resynchronisation and never shown: the head and the readout keep the last good ones.
    if (PlausibleAttitude(frame)) {
      lastAngles_ = frame;
    } else {
      ++badAngleFrames_;
    }
  });
  UpdateReadout(lastAngles_.yaw, lastAngles_.pitch, lastAngles_.roll);
}

void DeviceLink::DrainRawFrames() {
  // A tick reads every frame that arrived since the last one at once: their arrival times
  // are spread evenly over that time (at most a tick and a half, so frames after a silence
  // are not spread over it), which the still detection's windows measure on.
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
  const double from = std::max(lastRawTick_, now - kMostFrameSpreadSeconds);
  lastRawTick_ = now;
  ReadFrames(board::kRawFrameBytes, [this, now, from](const char* bytes, double share) {
    RawFrame raw;
    raw.t = from + (now - from) * share;
    for (int k = 0; k < 3; ++k) {
      raw.accel[std::size_t(k)] = FloatAt(bytes + 4 * k);
      raw.magn[std::size_t(k)] = FloatAt(bytes + 12 + 4 * k);
      raw.gyro[std::size_t(k)] = FloatAt(bytes + 24 + 4 * k);
    }
    const MagSample frame{raw.magn[0], raw.magn[1], raw.magn[2]};
    // The session keeps the frame and stores its reading while a capture runs; on the frame
    // after the store filled up it ends the capture (running the calibration) and stores
    // nothing. It also drops, and counts, a reading that is not a finite number.
    if (session_.capturing() && session_.AppendFrame(raw)) {
      CheckSample(frame.x, frame.y, frame.z);
    }
    // Such a reading has no place on the screen either: the readout and the markers keep
    // showing the last one that was a number.
    if (std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.z)) {
      lastMagReading_ = frame;
    }
  });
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
  if (talking_) {
    // No frames flow while the board is talked to: this second says nothing.
    framesThisSecond_ = 0;
    motionFaults_ = 0;
    badAngleFrames_ = 0;
    return;
  }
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
    // Readings no turning board gives: the stream is read off its boundaries (or the
    // board glitched). What came since the last confirmed boundary goes, the stream is
    // realigned, and a running capture goes on.
    if (session_.capturing()) {
      StreamSlipped(reader_.Slip());
    } else {
      MarkUnsynchronised();
    }
    motionFaults_ = 0;
    // framesThisSecond goes on counting into the next second here.
    return;
  }
  motionFaults_ = 0;
  // Bytes waiting to be read mean the program was busy (a long fit, a dialog), not that the
  // board went quiet.
  if (framesThisSecond_ == 0 && phase_ == LinkPhase::kSynchronised && channel_.QueuedBytes() == 0) {
    SetConnection(false);
    overlay_.AppendStatus({"AHRS is lost", kLineEnd});
  }
  framesThisSecond_ = 0;
}

}  // namespace ahrs
