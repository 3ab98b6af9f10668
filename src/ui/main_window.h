#pragma once
// The main window: the 3D view filling the client area, the buttons, mode box and
// check-box panels floating over it, and the wiring of every control to the board link and
// the calibration session. What the two announce reaches it through its presenter, which
// decides what the widgets show; the window keeps widgets, placement, events, settings,
// files and help.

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
#include "ui/dialog_service.h"
#include "ui/message_queue.h"
#include "ui/sample_folder.h"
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
  presentation::BoardActions& boardActions() { return boardActions_; }
  presentation::WindowPresenter& presenter() { return presenter_; }
  // The 3D view, or its stand-in without OpenGL.
  QWidget* view() const { return view_; }
  SceneView* sceneView() const { return sceneView_; }

  // Handlers.
  void onSaveClicked() { SaveSampleFile(); }
  // True when a file was written. A failed write shows why and opens the dialog again.
  bool SaveSampleFile();
  // Does nothing while a capture runs; asks first about a capture that was never saved.
  void onLoadClicked();
  void onReportClicked();
  QStringList FillReport();
  // The verdict on the samples in the store (see WindowPresenter).
  CaptureQuality StoredSamplesQuality() const { return presenter_.StoredSamplesQuality(); }
  void ShowUserGuide();
  void ShowAboutBox();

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
  // Lines of `text` broken at blanks to end before the column of buttons, as `hud` draws
  // them at its present scale.
  // `text` broken into lines that end left of `right` (window pixels).
  std::string WrapToView(const HudText& hud, const std::string& text, int right) const;
  // Places the prompt or the verdict rows to fit their text.
  void FitTextArea(QLabel* label);
  // The window's y the status log's lines end above, and the readout's lines end at.
  int StatusLogBottom() const;
  float ReadoutBottom() const;

  void ApplyControlStates(const presentation::ControlStates& states);
  // Before the samples in the store are replaced or the window closes: a capture that was
  // never saved is offered for saving. False when the operator keeps the samples.
  bool MayDropSamples();
  // The sample-file dialogs' filters, the proposed kind first.
  static QString SaveFilters(bool wholeCapture);
  static QString LoadFilters();
  void Zoom(int delta);
  void CreateHelp();
  void RestoreSettings();
  void StoreSettings();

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
  presentation::BoardActions boardActions_{link_, session_};
  MessageQueue messages_{dialogs_};
  SampleFolder sampleFolder_{options_.sampleFolder};

  QWidget* view_ = nullptr;
  SceneView* sceneView_ = nullptr;
  std::vector<Placement> placements_;

  // The board is resynchronised on the first activation and on a return from another
  // window of this program, not on a return from another application.
  bool activatedBefore_ = false;
  bool leftForOwnWindow_ = false;  // the last deactivation opened a modal window of ours
  // The samples in the store come from a capture and were not written since (a load or a
  // save clears it).
  bool unsavedCapture_ = false;
  bool magnetometerOnlySaved_ = false;  // a *.float written from a capture with frames
  bool framesSaved_ = false;            // the capture's frames are in a *.csv
  // The verdict shown, kept to wrap its advice again when the view's width changes.
  std::optional<CaptureQuality> shownVerdict_;
};

}  // namespace ahrs::ui
