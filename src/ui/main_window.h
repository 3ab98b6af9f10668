#pragma once
// The main window: the 3D view filling the client area, the buttons, mode box and
// check-box panels floating over it, and the wiring of every control to the board link and
// the calibration session. What the two announce reaches it through its presenter, which
// decides what the widgets show. The window makes the widgets, places them and routes events;
// each flow has a controller of its own, which owns its dialogs: the 3D view
// (SceneViewController), the capture files (CaptureFilesController), the conversations with
// the board (BoardConversationController), the texts a capture puts beside the view
// (CaptureGuideController), the connection (ConnectionController) and the remembered
// settings (SettingsController).

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/board_connection.h"
#include "presentation/board_actions.h"
#include "presentation/control_states.h"
#include "presentation/window_presenter.h"
#include "scene/scene.h"
#include "scene/view_controls.h"
#include "ui/board_conversation_controller.h"
#include "ui/capture_files_controller.h"
#include "ui/capture_guide_controller.h"
#include "ui/connection_controller.h"
#include "ui/dialog_service.h"
#include "ui/message_queue.h"
#include "ui/scene_view_controller.h"
#include "ui/settings_controller.h"
#include "workflow/calibration_session.h"

class QCheckBox;
class QLabel;
class QComboBox;
class QPushButton;
class QToolButton;

namespace ahrs {
class QtSerialChannel;
class SceneView;
}  // namespace ahrs

namespace ahrs::ui {

class AppSettings;
class BevelPanel;
class BoardCheckWindow;
class CoverageMap;
class FaceIndicator;
class GuidePromptLine;
class VerdictRows;
class PortChooser;
class ReportWindow;

struct MainWindowOptions {
  // Make the OpenGL view. Without it (no context could be made, or a widget test) a
  // stand-in shows the overlays and `noOpenGLReason`.
  bool withOpenGL = true;
  QString noOpenGLReason;
  // Folders searched for the head model; empty means the usual places (current directory,
  // the program's folder, the installed data folder).
  std::vector<std::string> headModelSearchPath;
  // Folder proposed for sample files until Load or Save has used one; empty means the
  // user's documents folder + "/ahrscope" (made when a save first needs it).
  QString sampleFolder;
  // Where the window's settings are remembered between runs; null remembers nothing.
  AppSettings* settings = nullptr;
  // Whether the device that answered is remembered (not a simulated board's, whose
  // pseudo-terminal goes with the program).
  bool rememberPort = true;
  // The built-in simulator's device (--demo): named so in the port chooser, and connected
  // as soon as the window is up.
  std::string simulatedDevice;
};

class MainWindow : public QWidget, private presentation::WindowView {
  Q_OBJECT

 public:
  // `dialogs` answers file dialogs and message boxes; null means the real ones.
  // The port chooser starts on the channel's devices (the command line's --port) or all
  // ports, and its choice goes to `channel` whenever Connect starts a scan.
  MainWindow(QtSerialChannel& channel, DialogService* dialogs, MainWindowOptions options = {},
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Controls, named as in the layout.
  QComboBox* modeBox = nullptr;
  QPushButton* connectButton = nullptr;
  QPushButton* startButton = nullptr;
  QPushButton* loadButton = nullptr;
  QPushButton* saveButton = nullptr;
  QPushButton* reportButton = nullptr;
  // Mode Calibration: the calibration the board applies now, against ahrscope's.
  QPushButton* checkButton = nullptr;
  QPushButton* centerButton = nullptr;
  QPushButton* zButton = nullptr;
  QPushButton* yButton = nullptr;
  QPushButton* xButton = nullptr;
  BevelPanel* filterPanel = nullptr;
  BevelPanel* inputPanel = nullptr;
  BevelPanel* standardPanel = nullptr;
  BevelPanel* extendedPanel = nullptr;
  BevelPanel* refinedPanel = nullptr;
  QCheckBox* filterBox = nullptr;
  QCheckBox* inputBox = nullptr;
  QCheckBox* standardBox = nullptr;
  QCheckBox* extendedBox = nullptr;
  QCheckBox* refinedBox = nullptr;
  // The directions covered: live while capturing, then those of the samples in the store.
  CoverageMap* coverageMap = nullptr;
  // A whole-board capture: the faces held beside the map, the prompt while capturing, one
  // verdict row per sensor after it.
  FaceIndicator* faceIndicator = nullptr;
  GuidePromptLine* guidePrompt = nullptr;
  VerdictRows* verdictRows = nullptr;
  ReportWindow* reportWindow = nullptr;
  BoardCheckWindow* checkWindow = nullptr;
  PortChooser* portChooser = nullptr;
  QToolButton* helpButton = nullptr;  // its menu: the user guide (also F1) and the About box

  Scene& scene() { return scene_; }
  ViewControls& viewControls() { return viewControls_; }
  DeviceLink& link() { return link_; }
  CalibrationSession& session() { return session_; }
  LinkTimers& timers() { return timers_; }
  presentation::BoardActions& boardActions() { return conversation_->actions(); }
  presentation::WindowPresenter& presenter() { return presenter_; }
  CaptureFilesController& files() { return files_; }
  BoardConversationController& conversation() { return *conversation_; }
  CaptureGuideController& guide() { return *guide_; }
  // The 3D view, or its stand-in without OpenGL.
  QWidget* view() const { return views_->view(); }
  SceneView* sceneView() const { return views_->sceneView(); }

  // Handlers (see the controllers).
  void onSaveClicked() { SaveSampleFile(); }
  bool SaveSampleFile() { return files_.Save(); }
  void onLoadClicked() { files_.Load(); }
  void onReportClicked() { conversation_->OpenReport(); }
  QStringList FillReport() const { return conversation_->FillReport(); }
  // The verdict on the samples in the store (see WindowPresenter).
  CaptureQuality StoredSamplesQuality() const { return presenter_.StoredSamplesQuality(); }
  void ShowUserGuide();
  void ShowAboutBox();
  // What a close stores; also when the program is ended by a signal, without a close.
  void StoreSettings();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Where a control sits: its distances to the anchored edges are kept on resize.
  struct Placement {
    QWidget* widget;
    bool fromRight;   // else from the left edge
    int horizontal;   // distance to that edge
    bool fromBottom;  // else from the top edge
    int vertical;
    int width;
    int height;
  };

  void CreateControls();
  void CreateCheckBoxPanels();
  void CreateHelp();
  void ConnectControls();
  void WindowCreated();
  void LayOutControls();
  Placement& PlacementOf(QWidget* widget);
  // Where the texts over the view may go, as the controls stand now.
  TextRoom TextRoomNow() const;
  void ApplyControlStates(const presentation::ControlStates& states);
  // The scene's labels that a text over the view or a nearer label would stand on give way.
  void KeepLabelsClear();

  // WindowView.
  void ShowPresentation(const presentation::WindowPresentation& presentation) override;
  void ShowOptions(const CalibrationOptions& options) override;
  void ShowCoverage(const DirectionCoverage& coverage) override;
  void ShowVerdict(const std::optional<CaptureQuality>& quality) override;
  void ShowGuide(const presentation::GuidePresentation& guide) override;
  void ShowVerdictRows(const std::vector<presentation::VerdictRow>& rows) override;
  void FocusStartButton() override;
  void QueueFitWarning(const std::string& message) override;
  void LetPendingEventsRun() override;
  void Repaint() override;
  std::string FitStatusText(const std::string& text) override;
  std::string Words(const std::string& text) override;

  MainWindowOptions options_;
  std::unique_ptr<DialogService> ownDialogs_;
  DialogService& dialogs_;
  QtSerialChannel& channel_;
  Scene scene_;
  ViewControls viewControls_{scene_};
  BoardConnection board_;
  CalibrationSession& session_ = board_.session();
  DeviceLink& link_ = board_.link();
  LinkTimers& timers_ = board_.timers();
  presentation::WindowPresenter presenter_{session_, link_, scene_, *this};
  MessageQueue messages_{dialogs_};
  std::unique_ptr<SceneViewController> views_;
  CaptureFilesController files_{session_, presenter_, dialogs_, messages_, options_.sampleFolder};
  // Made with the widgets: theirs take their places in the stacking and the focus order.
  std::unique_ptr<CaptureGuideController> guide_;
  std::unique_ptr<ConnectionController> connection_;
  std::unique_ptr<SettingsController> settings_;
  std::unique_ptr<BoardConversationController> conversation_;

  std::vector<Placement> placements_;
};

}  // namespace ahrs::ui
