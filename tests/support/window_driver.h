#pragma once
// Helpers that drive the main window the way an operator does, with the event loop running.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdio>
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

// Saves the window with its frame as the screen shows it, and says where it went.
inline bool GrabWindow(const QWidget& window, const QString& file) {
  QScreen* screen = window.screen();
  const QRect frame = window.frameGeometry();
  const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const bool saved = shot.save(file);
  std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
  return saved;
}

}  // namespace ahrs::ui::testing
