#pragma once
// A LinkObserver and LinkTimerSwitch that records what the link announces and how it switches
// its timers, and lets pending Qt events run when asked to (with an optional hook, to press
// Connect mid-scan).

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "connection/link_observer.h"
#include "connection/link_timer_switch.h"
#include "connection/readout_format.h"
#include "connection/status_overlay.h"

namespace ahrs::testing {

class RecordingHost : public LinkObserver, public LinkTimerSwitch {
 public:
  void SwitchAcquisition(bool on) override { acquisitionOn = on; }
  void SwitchWatchdog(bool on) override { watchdogOn = on; }
  void SwitchFade(bool on) override { fadeOn = on; }
  void LinkPhaseChanged(LinkPhase previous) override { phases.push_back(previous); }
  void ModeApplied() override { ++modesApplied; }
  void LetPendingEventsRun() override {
    ++pendingEventPoints;
    QCoreApplication::processEvents();
    if (onPendingEvents) onPendingEvents();
  }
  // The readings are kept as the readout shows them.
  void AttitudeReceived(const Attitude& a) override {
    readout = AttitudeReadout(a.yaw, a.pitch, a.roll);
    ++readoutWrites;
    attitude = {a.yaw, a.pitch, a.roll};
    ++attitudeUpdates;
  }
  void MagnetometerReceived(const MagSample& m) override {
    readout = MagnetometerReadout(m.x, m.y, m.z);
    ++readoutWrites;
    magnetometer = m;
  }
  void ReadingsCleared() override { readout.clear(); }
  void BoardAnswerChanged() override { ++boardAnswers; }
  void BoardTalkChanged() override { ++talkChanges; }
  void StatusLogChanged() override {
    if (overlay != nullptr && (statusTexts.empty() || statusTexts.back() != overlay->text())) {
      statusTexts.push_back(overlay->text());
    }
  }

  const StatusOverlay* overlay = nullptr;  // set once the link exists
  std::function<void()> onPendingEvents;
  bool acquisitionOn = false;
  bool watchdogOn = false;
  bool fadeOn = false;
  std::vector<LinkPhase> phases;  // the phase before each change
  int modesApplied = 0;
  int pendingEventPoints = 0;
  int boardAnswers = 0;
  int talkChanges = 0;
  std::string readout;
  int readoutWrites = 0;
  MagSample magnetometer;
  std::vector<float> attitude;
  int attitudeUpdates = 0;
  std::vector<std::string> statusTexts;  // every distinct text the log went through
};

}  // namespace ahrs::testing
