/*
 * Runs the link's three periodic jobs on Qt timers. Watchdog and fade simply repeat, while
 * acquisition is a single shot that is re-armed after each tick from a stored due time, so time
 * spent in the handler does not stretch the period.
 */
#include "connection/link_timers.h"

#include <algorithm>

#include "connection/status_overlay.h"

namespace ahrs {

LinkTimers::LinkTimers(Handlers handlers) : handlers_(std::move(handlers)) {
  clock_.start();
  acquisition_.setSingleShot(true);
  acquisition_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&acquisition_, &QTimer::timeout, [this] { AcquisitionDue(); });

  watchdog_.setInterval(kWatchdogPeriodMs);
  QObject::connect(&watchdog_, &QTimer::timeout, [this] {
    if (handlers_.watchdog) handlers_.watchdog();
  });

  fade_.setInterval(kFadeIntervalMs);
  fade_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&fade_, &QTimer::timeout, [this] {
    if (handlers_.fade) handlers_.fade();
  });
}

void LinkTimers::SwitchAcquisition(bool on) {
  if (on == acquisitionOn_) return;
  acquisitionOn_ = on;
  if (inAcquisitionTick_) return;  // the tick's end re-arms or not
  if (on) {
    nextDueMs_ = clock_.elapsed() + kAcquisitionPeriodMs;
    ArmAcquisition();
  } else {
    acquisition_.stop();
  }
}

void LinkTimers::AcquisitionDue() {
  if (!acquisitionOn_) return;
  const qint64 due = nextDueMs_;
  inAcquisitionTick_ = true;
  if (handlers_.acquisition) handlers_.acquisition();
  inAcquisitionTick_ = false;
  if (!acquisitionOn_) return;  // switched off during the tick
  const qint64 now = clock_.elapsed();
  // Counting from the due time, not from now, prevents drift: a tick due at 100 and handled by 130
  // is followed by one at 150, but handled by 170 it is followed by one at 220.
  nextDueMs_ = due + kAcquisitionPeriodMs;
  if (nextDueMs_ <= now) nextDueMs_ = now + kAcquisitionPeriodMs;  // overran: no catch-up
  ArmAcquisition();
}

void LinkTimers::ArmAcquisition() {
  // The due time may already have passed here, and QTimer takes no negative interval.
  const qint64 remaining = std::max<qint64>(0, nextDueMs_ - clock_.elapsed());
  acquisition_.start(static_cast<int>(remaining));
}

void LinkTimers::SwitchWatchdog(bool on) {
  // Calling start() on a running QTimer would restart its period.
  if (on == watchdog_.isActive()) return;
  if (on) {
    watchdog_.start();
  } else {
    watchdog_.stop();
  }
}

void LinkTimers::SwitchFade(bool on) {
  if (on == fade_.isActive()) return;
  if (on) {
    fade_.start();
  } else {
    fade_.stop();
  }
}

}  // namespace ahrs
