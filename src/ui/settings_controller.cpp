#include "ui/settings_controller.h"

#include <QComboBox>
#include <QScreen>
#include <QWidget>

#include "ui/app_settings.h"
#include "ui/connection_controller.h"
#include "ui/sample_folder.h"
#include "workflow/calibration_session.h"

namespace ahrs::ui {

SettingsController::SettingsController(AppSettings* settings, QWidget& window, QComboBox& modeBox,
                                       CalibrationSession& session, SampleFolder& folder,
                                       ConnectionController& connection)
    : settings_(settings),
      window_(window),
      modeBox_(modeBox),
      session_(session),
      folder_(folder),
      connection_(connection) {}

void SettingsController::Restore() {
  if (!settings_) return;
  const RememberedSettings remembered = settings_->Load();
  if (!remembered.windowGeometry.isEmpty()) {
    window_.restoreGeometry(remembered.windowGeometry);
    // A settings file may say anything: the window stays on the screen it opens on.
    if (const QScreen* shown = window_.screen()) {
      window_.setGeometry(FitOnScreen(window_.geometry(), shown->availableGeometry()));
    }
  }
  modeBox_.setCurrentIndex(remembered.mode);
  session_.RestoreOptions(remembered.options);
  folder_.RestoreLastFolder(remembered.sampleFolder);
  connection_.RestorePort(remembered);
}

void SettingsController::Store() {
  if (!settings_) return;
  RememberedSettings remembered = settings_->Load();
  remembered.windowGeometry = window_.saveGeometry();
  remembered.mode = modeBox_.currentIndex();
  remembered.options = session_.options();
  remembered.sampleFolder = folder_.lastFolder();
  connection_.StorePort(remembered);
  settings_->Save(remembered);
}

QString SettingsController::fileName() const {
  return settings_ ? settings_->fileName() : QString();
}

}  // namespace ahrs::ui
