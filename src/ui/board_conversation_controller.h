#pragma once
// The window's conversations with the board: the report (its memo, the firmware dialect and
// Send to board) and Check board. It owns the board's actions and the two windows, opens
// them from their buttons and keeps Check board's button in step with what the board allows.

#include <QObject>
#include <QStringList>

#include "presentation/board_actions.h"

class QPushButton;
class QWidget;

namespace ahrs {
class CalibrationSession;
class DeviceLink;
}  // namespace ahrs

namespace ahrs::presentation {
class WindowPresenter;
}

namespace ahrs::ui {

class BoardCheckWindow;
class DialogService;
class ReportWindow;

class BoardConversationController : public QObject {
  Q_OBJECT

 public:
  // The windows open modal over `window`; the report's verdict line is the presenter's
  // verdict on the samples in the store.
  BoardConversationController(CalibrationSession& session, DeviceLink& link,
                              const presentation::WindowPresenter& presenter,
                              DialogService& dialogs, QWidget* window);
  // The windows read the session: they go with the controller, before it.
  ~BoardConversationController() override;

  // Report opens the report window, Check board the check window.
  void Attach(QPushButton* reportButton, QPushButton* checkButton);
  // Check board: shown in mode Calibration, enabled when the board can be checked now, its
  // hint saying why not otherwise.
  void RefreshCheckButton();

  void OpenReport();
  // The session's report, as the command line writes it.
  QStringList FillReport() const;

  presentation::BoardActions& actions() { return actions_; }
  ReportWindow* reportWindow() const { return reportWindow_; }
  BoardCheckWindow* checkWindow() const { return checkWindow_; }

 private:
  CalibrationSession& session_;
  DeviceLink& link_;
  presentation::BoardActions actions_;
  ReportWindow* reportWindow_;
  BoardCheckWindow* checkWindow_;
  QPushButton* checkButton_ = nullptr;
};

}  // namespace ahrs::ui
