#pragma once
// The main window: the 3D view filling the client area, the buttons, mode box and
// check-box panels floating over it, and the wiring of every control to the board link and
// the calibration session. It is the screen side of both: it implements their host
// interfaces with its widgets and the scene.

#include <QString>
#include <QWidget>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "connection/board_connection.h"
#include "connection/connection_host.h"
#include "scene/scene.h"
#include "scene/view_controls.h"
#include "ui/control_states.h"
#include "ui/dialog_service.h"
#include "workflow/calibration_session.h"

class QCheckBox;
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
class CoverageMap;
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
};

class MainWindow : public QWidget, public ConnectionHost, public CalibrationHost {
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
  ReportWindow* reportWindow = nullptr;
  PortChooser* portChooser = nullptr;
  QToolButton* helpButton = nullptr;  // its menu: the user guide (also F1) and the About box

  Scene& scene() { return scene_; }
  ViewControls& viewControls() { return viewControls_; }
  DeviceLink& link() { return link_; }
  CalibrationSession& session() { return session_; }
  LinkTimers& timers() { return timers_; }
  // The 3D view, or its stand-in without OpenGL.
  QWidget* view() const { return view_; }
  SceneView* sceneView() const { return sceneView_; }

  // Applies the control states for the present mode, connection, capture, samples and boxes.
  void UpdateControlStates();
  ControlStateInputs CurrentControlInputs() const;

  // Handlers.
  void onSaveClicked() { SaveSampleFile(); }
  // True when a file was written.
  bool SaveSampleFile();
  // Does nothing while a capture runs.
  void onLoadClicked();
  void onReportClicked();
  QStringList FillReport();
  // The verdict on the samples in the store: the calibration run's when they have a
  // calibration, otherwise that of the raw samples (a refused fit, a capture the board
  // ended). Meaningless without samples.
  CaptureQuality StoredSamplesQuality() const;
  void ShowUserGuide();
  void ShowAboutBox();

  // ConnectionHost (SetStartCaption and RefreshControlStates serve CalibrationHost too).
  void SetConnectCaption(const std::string& caption) override;
  void SetStartCaption(const std::string& caption) override;
  void SetWindowTitle(const std::string& title) override;
  void FocusStartButton() override;
  void FocusConnectButton() override;
  void ProcessPendingEvents() override;
  void SetReadoutText(const std::string& text) override;
  void SetCaptureResultText(const std::string& text) override;
  void ShowCaptureCoverage(const DirectionCoverage& coverage) override;
  void PlaceRawMarker(const MagSample& vector, long double scale) override;
  void PlaceCorrectedMarker(const MagSample& vector, long double scale) override;
  void SetHeadAttitude(float yaw, float pitch, float roll) override;
  void StatusOverlayChanged() override;
  void RefreshControlStates() override;

  // CalibrationHost.
  PointCloud& InputCloud() override;
  PointCloud& StandardCloud() override;
  PointCloud& ExtendedCloud() override;
  PointCloud* RefinedCloud() override;
  void SetMinMaxLineNode(int node, const Vec3f& position) override;
  void HideMinMaxLine() override;
  void SetResultText(const std::string& text) override;
  void ShowLoadButton() override;
  void OptionsChanged() override;
  // Shown once control is back in the event loop, never inside the caller (which may be
  // the acquisition tick), after any message box that is open now.
  void ShowFitWarning(const std::string& message) override;
  // Appended to the status log, which shows again for a while: no dialog for a remark.
  void ShowCaptureNote(const std::string& note) override;
  void RepaintView() override;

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
  void WindowCreated();
  void LayOutControls();
  Placement& PlacementOf(QWidget* widget);
  void ApplyControlStates(const ControlStates& states);
  // The coverage map and the verdict in the view, for the present capture or samples.
  void RefreshGuidance();
  void Zoom(int delta);
  void CreateHelp();
  void RestoreSettings();
  void StoreSettings();
  // Where the dialogs start: the folder Load or Save used last, else the default one.
  QString SampleFolder() const;
  QString OpenDialogStart() const;
  void RememberFolderOf(const QString& fileName);

  // Message boxes, one at a time and in order. A message of the operator's own action is
  // shown at once; a queued one waits for the event loop and for any open box.
  struct PendingMessage {
    MessageKind kind;
    QString caption;
    QString text;
  };
  void ShowMessageNow(MessageKind kind, const QString& caption, const QString& text);
  void QueueMessage(MessageKind kind, const QString& caption, const QString& text);
  void ShowPendingMessages();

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

  QWidget* view_ = nullptr;
  SceneView* sceneView_ = nullptr;
  std::vector<Placement> placements_;
  QString lastOpenName_;
  QString lastFolder_;

  // The board is resynchronised on the first activation and on a return from another
  // window of this program, not on a return from another application.
  bool activatedBefore_ = false;
  bool leftForOwnWindow_ = false;  // the last deactivation opened a modal window of ours

  // What the last tick of the running capture reported, and whether the last refresh saw
  // a capture running (a new capture starts from an empty map).
  DirectionCoverage liveCoverage_;
  bool guidanceSawCapture_ = false;

  std::deque<PendingMessage> pendingMessages_;
  bool messageBoxOpen_ = false;
};

}  // namespace ahrs::ui
