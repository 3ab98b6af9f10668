#pragma once
// What the desktop program remembers between runs, in the user's settings file
// (~/.config/ahrscope/ahrscope.conf on Linux): the window's place and size, the mode, the
// check boxes, the folder that Load and Save used last and the port that answered last.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <memory>

#include "workflow/calibration_session.h"

class QSettings;

namespace ahrs::ui {

struct RememberedSettings {
  QByteArray windowGeometry;   // QWidget::saveGeometry(); empty: the first-run placement
  int mode = 0;                // item of the mode box: 0 Test, 1 Calibration
  CalibrationOptions options;  // Filter all, Input, and the one calibration shown
  QString sampleFolder;        // empty: the default folder
  QString lastPort;            // the device that answered last; empty: none yet
};

class AppSettings {
 public:
  // The user's settings file.
  AppSettings();
  // A settings file of the caller's choosing (tests keep theirs in a temporary folder).
  explicit AppSettings(const QString& fileName);
  ~AppSettings();
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // What was stored, each value the program cannot use replaced by its first-run value: an
  // unknown mode, more than one calibration shown, a folder that no longer exists (it may
  // have been on a removed drive, and Save would make it again on the local disk).
  RememberedSettings Load() const;
  void Save(const RememberedSettings& settings);
  QString fileName() const;

 private:
  std::unique_ptr<QSettings> settings_;
};

// A restored window geometry that fits in `available` (the screen's free area): no larger
// than it and moved inside it, so that a corrupt or foreign settings file (a size of
// 99999 x 99999, a place on a screen that is gone) never opens a window beyond the screen.
// A geometry that already fits is kept; an empty `available` (no screen known) changes
// nothing.
QRect FitOnScreen(const QRect& window, const QRect& available);

// The folder for captures when none was used yet: the documents folder + "/ahrscope", as a
// clean path. `documents` empty (no such folder on this system): `home` + "/ahrscope".
QString DefaultSampleFolder(const QString& documents, const QString& home);

// The same for this user. Without HOME, Qt takes "/" for the home folder and names the
// documents folder "//Documents"; the account's home folder from the user database is
// used then.
QString DefaultSampleFolder();

}  // namespace ahrs::ui
