#pragma once
// Helpers that drive the main window the way an operator does, with the event loop running.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

namespace ahrs::ui::testing {

// Runs the event loop until `done` holds or `limitMs` has passed; answers `done()`.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs) {
  QDeadlineTimer deadline(limitMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Runs the event loop for about `ms` milliseconds.
inline void RunFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

}  // namespace ahrs::ui::testing
