#pragma once
// The three timers of the board link on Qt's event loop, shared by the window and the
// command-line tool:
// - acquisition, every 50 ms: a tick is due 50 ms after the previous one became due; ticks
//   never overlap and never queue up, and after an overrun the next one is due 50 ms after
//   the handling ended (no catch-up). It is a single-shot timer re-armed after each tick.
// - watchdog, every 1000 ms;
// - status fade, every 20 ms.
// Switching a timer on while it is on keeps its phase; off then on restarts it.

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "connection/link_timer_switch.h"

namespace ahrs {

inline constexpr int kAcquisitionPeriodMs = 50;
inline constexpr int kWatchdogPeriodMs = 1000;

class LinkTimers : public LinkTimerSwitch {
 public:
  struct Handlers {
    std::function<void()> acquisition;
    std::function<void()> watchdog;
    std::function<void()> fade;
  };

  explicit LinkTimers(Handlers handlers);
  LinkTimers(const LinkTimers&) = delete;
  LinkTimers& operator=(const LinkTimers&) = delete;

  void SwitchAcquisition(bool on) override;
  void SwitchWatchdog(bool on) override;
  void SwitchFade(bool on) override;

  bool acquisitionOn() const { return acquisitionOn_; }
  bool watchdogOn() const { return watchdog_.isActive(); }
  bool fadeOn() const { return fade_.isActive(); }

 private:
  void AcquisitionDue();
  void ArmAcquisition();

  Handlers handlers_;
  QTimer acquisition_;
  QTimer watchdog_;
  QTimer fade_;
  QElapsedTimer clock_;
  qint64 nextDueMs_ = 0;
  bool acquisitionOn_ = false;
  bool inAcquisitionTick_ = false;
};

}  // namespace ahrs
