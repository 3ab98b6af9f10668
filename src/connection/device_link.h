#pragma once
// The link to the board: the port scan that finds it, the output-mode commands and the
// stream synchronisation, the 50 ms acquisition tick that drains the frames, and the
// once-a-second watchdog. Single-threaded: every call comes from the user-interface thread,
// and the only re-entry is through ConnectionHost::ProcessPendingEvents during a connect.

#include <cstdint>
#include <string>

#include "connection/connection_host.h"
#include "connection/link_timer_switch.h"
#include "connection/status_overlay.h"
#include "maths/calibration.h"
#include "workflow/operating_mode.h"

namespace ahrs {

class SerialChannel;
class CalibrationSession;

struct Attitude {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
};

// Squared lengths below this count as a reading with no direction.
inline constexpr long double kNearZeroSquaredLength = 1e-5L;

class DeviceLink : private StatusOverlayObserver {
 public:
  DeviceLink(SerialChannel& channel, CalibrationSession& session, ConnectionHost& host,
             LinkTimerSwitch& timers);
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // --- operator actions ---
  // The Connect/Disconnect toggle. A press while a scan runs (seen at one of the scan's
  // pending-event points) cancels the scan after the port being tried and disconnects.
  void ToggleConnection();
  // The operator chose a mode (the mode box): the next tick resynchronises with the new
  // mode's output commands.
  void SelectMode(OperatingMode mode);
  // The main window became active (first shown, or back from another window of this
  // program): re-applies the mode without moving the keyboard focus, so the next tick
  // resynchronises; acquisition timer on only with a board.
  void WindowActivated();

  // --- timer handlers ---
  void AcquisitionTick();                   // acquisition tick, every 50 ms
  void WatchdogTick();                      // watchdog, every 1000 ms
  void FadeTick() { overlay_.FadeTick(); }  // status fade, every 20 ms

  // --- connect procedure ---
  void SetConnection(bool on);
  // Tries port numbers from the highest down to 1; true when one answered and synchronised.
  // When none did, the log of the tries stays under "Disconnected" (or says that there is
  // no serial port at all), so the operator sees why.
  // The preferred device, when a candidate names it, is tried before all the others.
  bool ScanPorts();
  // True when the board was found and synchronised on port n (the scan stops there). Before
  // a device is opened, pending input runs, so a cancelling press is seen in time.
  bool TryPort(int portNumber);
  // Sends the mode's output commands and the synchronisation request, and aligns on the
  // answer. True when the next byte queued is the first byte of a frame.
  bool SynchroniseStream();

  // --- readings ---
  // Counts an implausible reading into motionFaults: a turn of more than 90 degrees from the
  // reading tested before (also when either has no direction), and a near-zero length.
  void CheckSample(float x, float y, float z);
  // Tests the reading once more, then rewrites the readout (and, in mode Test, the head's
  // attitude; during a capture, the progress text).
  void UpdateReadout(float r1, float r2, float r3);

  // The device the next scan tries first: the one that answered last (each successful
  // connect sets it), remembered between runs by the window. A device that is not among
  // the candidates changes nothing.
  void SetPreferredDevice(std::string device) { preferredDevice_ = std::move(device); }
  const std::string& preferredDevice() const { return preferredDevice_; }

  // --- state ---
  StatusOverlay& overlay() { return overlay_; }
  const StatusOverlay& overlay() const { return overlay_; }
  OperatingMode mode() const { return mode_; }
  bool connectRequested() const { return connectRequested_; }
  bool deviceFound() const { return deviceFound_; }
  bool streamSynced() const { return streamSynced_; }
  bool scanning() const { return scanning_; }
  bool tickBusy() const { return tickBusy_; }
  std::int32_t framesThisSecond() const { return framesThisSecond_; }
  std::int32_t motionFaults() const { return motionFaults_; }
  // Angle frames of this watchdog second whose values no board sends (mode Test).
  std::int32_t badAngleFrames() const { return badAngleFrames_; }
  const Attitude& lastAngles() const { return lastAngles_; }
  const MagSample& lastMagReading() const { return lastMagReading_; }
  const MagSample& previousVector() const { return previousVector_; }

 private:
  void StatusOverlayChanged() override { host_.StatusOverlayChanged(); }
  void SwitchFadeTimer(bool on) override { timers_.SwitchFade(on); }
  // The port number whose device is `device` (the same name, or a link to the same device
  // file); 0 when none.
  int PortNumberOf(const std::string& device) const;
  // The mode switch without the focus move: flags, title, control states.
  void ApplyMode(OperatingMode mode);
  void DrainAngleFrames();
  void DrainRawFrames();

  SerialChannel& channel_;
  CalibrationSession& session_;
  ConnectionHost& host_;
  LinkTimerSwitch& timers_;
  StatusOverlay overlay_;

  OperatingMode mode_ = OperatingMode::Test;
  bool connectRequested_ = false;
  bool deviceFound_ = false;
  bool streamSynced_ = false;
  bool scanning_ = false;        // a connect is scanning the ports
  bool scanCancelled_ = false;   // a second Connect press asked the scan to stop
  bool scanMetADevice_ = false;  // the scan found a device to try on some port number
  bool tickBusy_ = false;
  std::string preferredDevice_;

  Attitude lastAngles_;
  MagSample lastMagReading_;
  MagSample previousVector_;  // shared by both modes, never reset
  std::int32_t framesThisSecond_ = 0;
  std::int32_t motionFaults_ = 0;
  std::int32_t badAngleFrames_ = 0;
};

}  // namespace ahrs
