#pragma once
// Everything the board link does to the screen goes through this interface; its timers go
// through LinkTimerSwitch. The desktop window implements it with its widgets and the 3D
// scene, the command-line tool with text on stderr, and the tests by recording the calls.
//
// All calls arrive on the user-interface thread, from inside DeviceLink's handlers
// (ToggleConnection, SelectMode, WindowActivated, AcquisitionTick, WatchdogTick) or from the
// status overlay's fade step. None of them may call back into the DeviceLink, except
// ProcessPendingEvents, whose whole point is to let queued input (a Connect press, a timer
// tick) run.

#include <string>

#include "maths/calibration.h"
#include "workflow/capture_quality.h"

namespace ahrs {

class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;

  // Caption of the Connect button: "Connect" or "Disconnect".
  virtual void SetConnectCaption(const std::string& caption) = 0;
  // Caption of the Start button; the link only ever writes "Start" (after a disconnect).
  virtual void SetStartCaption(const std::string& caption) = 0;
  // Main window title: "AHRS RAZOR test" or "AHRS RAZOR calibration".
  virtual void SetWindowTitle(const std::string& title) = 0;

  // Keyboard focus to the Start button (after a connect in mode Calibration) or to the
  // Connect button (after a mode change).
  virtual void FocusStartButton() = 0;
  virtual void FocusConnectButton() = 0;

  // Let the user-interface thread handle what is pending (repaints, timer ticks, input)
  // before the link goes on. Called at fixed points of the connect procedure, so the log
  // grows line by line on screen and a second Connect press is seen during a scan.
  virtual void ProcessPendingEvents() = 0;

  // The live readout in the view's top-left corner ("Y: 360\r\nP: ..." or "MagX:..."); an
  // empty text clears it.
  virtual void SetReadoutText(const std::string& text) = 0;
  // The result overlay, written by the link only while a capture runs (its progress,
  // "\r\n1234 12%").
  virtual void SetCaptureResultText(const std::string& text) = 0;

  // The directions a running capture has covered so far, after each tick that showed its
  // progress. Hosts that draw no coverage keep the default.
  virtual void ShowCaptureCoverage(const DirectionCoverage& /*coverage*/) {}

  // The live markers of mode Calibration: the raw reading and its corrected form, each
  // placed at vector * scale (scale in 80 bits; the product is stored as 32-bit floats).
  virtual void PlaceRawMarker(const MagSample& vector, long double scale) = 0;
  virtual void PlaceCorrectedMarker(const MagSample& vector, long double scale) = 0;
  // The head model's attitude in mode Test, in degrees, as the board sent them.
  virtual void SetHeadAttitude(float yaw, float pitch, float roll) = 0;

  // The status overlay (DeviceLink::overlay()) changed: text, colour, opacity or visibility.
  virtual void StatusOverlayChanged() = 0;
  // Flags that decide the control states changed: re-run the control-state routine.
  virtual void RefreshControlStates() = 0;
};

}  // namespace ahrs
