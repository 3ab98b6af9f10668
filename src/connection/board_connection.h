#pragma once
// The board link as the programs use it, wired in one place: the calibration session, the
// link over a given serial channel, and the Qt timers that drive the link. The window, the
// command-line tool and the tests differ only in the observers they give the two.

#include <functional>

#include "connection/device_link.h"
#include "connection/link_timers.h"
#include "workflow/calibration_session.h"

namespace ahrs {

class SerialChannel;

class BoardConnection {
 public:
  // The link drives its own timers.
  explicit BoardConnection(SerialChannel& channel);
  // The link switches `timers` instead (tests record the switches; nothing ticks by itself).
  BoardConnection(SerialChannel& channel, LinkTimerSwitch& timers);
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;

  // Who hears of the session's and the link's changes (null: nobody).
  void SetObservers(CalibrationObserver* calibration, LinkObserver* link) {
    session_.SetObserver(calibration);
    link_.SetObserver(link);
  }

  CalibrationSession& session() { return session_; }
  const CalibrationSession& session() const { return session_; }
  DeviceLink& link() { return link_; }
  const DeviceLink& link() const { return link_; }
  LinkTimers& timers() { return timers_; }

  // Called after every acquisition tick and every watchdog tick, so a host can look at the
  // outcome (the command-line capture does).
  void SetAfterTick(std::function<void()> afterTick) { afterTick_ = std::move(afterTick); }

 private:
  void AfterTick();

  CalibrationSession session_;
  LinkTimers timers_;
  DeviceLink link_;
  std::function<void()> afterTick_;
};

}  // namespace ahrs
