#pragma once
// What the board link announces. The window's presenter turns it into captions, the log,
// the readout, the head and the markers; the command-line tool prints what it needs; tests
// record it. Every hook has an empty default.
//
// All calls arrive on the user-interface thread, from inside DeviceLink's handlers
// (ToggleConnection, SelectMode, WindowActivated, AcquisitionTick, WatchdogTick) or from the
// status log's fade step, after the link's state is complete. None may call back into the
// DeviceLink, except that LetPendingEventsRun exists to let queued input (a Connect press, a
// timer tick) run.

#include "maths/calibration.h"

namespace ahrs {

// Where the link stands.
enum class LinkPhase {
  kIdle,          // no board held, no scan running
  kScanning,      // a connect is trying the ports
  kScanEnding,    // the scan was cancelled or found nothing; it is winding up
  kConnected,     // the board answered; the stream is not aligned (after a mode change)
  kSynchronised,  // the board answered and the next byte queued starts a frame
};
const char* PhaseName(LinkPhase phase);

struct Attitude {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
};

class LinkObserver {
 public:
  virtual ~LinkObserver() = default;
  // Once per phase change.
  virtual void LinkPhaseChanged(LinkPhase /*previous*/) {}
  // The operating mode was (re)applied: a mode change, or the window's return.
  virtual void ModeApplied() {}
  // The status log (DeviceLink::statusLog()) changed: text, tone, opacity or visibility.
  virtual void StatusLogChanged() {}
  // Let the user-interface thread handle what is pending (repaints, timer ticks, input)
  // before the link goes on. Called at fixed points of the connect procedure, so the log
  // grows line by line on screen and a second Connect press is seen during a scan.
  virtual void LetPendingEventsRun() {}
  // After each tick in mode Test: the attitude to show (the last plausible one).
  virtual void AttitudeReceived(const Attitude& /*angles*/) {}
  // After each tick in mode Calibration: the magnetometer reading to show (the last one
  // that was a number).
  virtual void MagnetometerReceived(const MagSample& /*reading*/) {}
  // The readings shown so far no longer hold (a port being tried, a disconnect).
  virtual void ReadingsCleared() {}
  // What the board said to "#p" is known for this connection, or no longer (a disconnect):
  // DeviceLink::boardAnswer().
  virtual void BoardAnswerChanged() {}
  // A conversation with the board began or ended (DeviceLink::talking()).
  virtual void BoardTalkChanged() {}
};

}  // namespace ahrs
