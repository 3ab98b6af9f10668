#pragma once
// The settings the window remembers between runs (AppSettings): its place and size, its
// mode, the calibration options, the folder Load and Save used last and the board's port.
// Restored as the window opens, each to its owner; stored as it closes.

class QComboBox;
class QString;
class QWidget;

namespace ahrs {
class CalibrationSession;
}

namespace ahrs::ui {

class AppSettings;
class ConnectionController;
class SampleFolder;

class SettingsController {
 public:
  // `settings` null: nothing is remembered.
  SettingsController(AppSettings* settings, QWidget& window, QComboBox& modeBox,
                     CalibrationSession& session, SampleFolder& folder,
                     ConnectionController& connection);

  void Restore();
  void Store();
  // Where they are kept; empty when nothing is remembered.
  QString fileName() const;

 private:
  AppSettings* settings_;
  QWidget& window_;
  QComboBox& modeBox_;
  CalibrationSession& session_;
  SampleFolder& folder_;
  ConnectionController& connection_;
};

}  // namespace ahrs::ui
