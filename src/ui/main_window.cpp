#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QWheelEvent>

#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "ui/about_box.h"
#include "ui/bevel_panel.h"
#include "ui/coverage_map.h"
#include "ui/engine_phrases.h"
#include "ui/face_indicator.h"
#include "ui/guide_prompt.h"
#include "ui/label_room.h"
#include "ui/port_chooser.h"
#include "ui/style.h"
#include "ui/verdict_rows.h"

namespace ahrs::ui {
namespace {

constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
// Room the verdict leaves on the right for the column of buttons and the coverage map.
constexpr int kVerdictRightMargin = 8 + 136 + 8;
// The prompt and the verdict rows: their left edge, and how far above the window's bottom
// they stand (above the result text, where the verdict stands).
constexpr int kGuideLeft = 160;
constexpr int kGuideBottom = 96;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(hint);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

MainWindow::MainWindow(QtSerialChannel& channel, DialogService* dialogs, MainWindowOptions options,
                       QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      ownDialogs_(dialogs ? nullptr : std::make_unique<QtDialogService>(this)),
      dialogs_(dialogs ? *dialogs : *ownDialogs_),
      channel_(channel),
      board_(channel) {
  board_.SetObservers(&presenter_, &presenter_);
  setObjectName(QStringLiteral("fmMain"));
  setWindowTitle(QStringLiteral("AHRS RAZOR test"));
  setFont(WindowFont());

  // The 3D view lies under every control, so it is created first.
  views_ = std::make_unique<SceneViewController>(scene_, viewControls_, link_, this,
                                                 options_.withOpenGL, options_.noOpenGLReason);

  // The view turned by the mouse: the labels find their places again before it paints.
  if (SceneView* turned = views_->sceneView()) {
    connect(turned, &SceneView::ViewChanged, this, [this] { KeepLabelsClear(); });
  }
  CreateControls();
  conversation_ =
      std::make_unique<BoardConversationController>(session_, link_, presenter_, dialogs_, this);
  conversation_->Attach(reportButton, checkButton);
  reportWindow = conversation_->reportWindow();
  checkWindow = conversation_->checkWindow();
  WindowCreated();
  settings_ = std::make_unique<SettingsController>(options_.settings, *this, *modeBox, session_,
                                                   files_.folder(), *connection_);
  settings_->Restore();
}

MainWindow::~MainWindow() {
  // No timer may call into the link while the members go away. (The controllers, declared
  // after the scene and the session, take the view and the windows that read them first.)
  timers_.SwitchAcquisition(false);
  timers_.SwitchWatchdog(false);
  timers_.SwitchFade(false);
}

void MainWindow::CreateControls() {
  modeBox = new QComboBox(this);
  modeBox->setObjectName(QStringLiteral("cbMode"));
  modeBox->addItems({QStringLiteral("Test"), QStringLiteral("Calibration")});
  modeBox->setCurrentIndex(0);
  modeBox->setEditable(false);
  modeBox->setFrame(false);
  modeBox->setMaxVisibleItems(3);
  modeBox->setToolTip(tr("Choose the mode: Test or Calibration"));
  modeBox->installEventFilter(this);  // the wheel zooms over it too
  // The filter has zoomed already: a turn the box does not use (it is disabled during a
  // capture) must not reach the window and zoom a second time.
  modeBox->setAttribute(Qt::WA_NoMousePropagation);

  connectButton = MakeButton(this, "bConnect", QStringLiteral("Connect"),
                             tr("Connect or disconnect the AHRS RAZOR"));
  startButton =
      MakeButton(this, "bStart", QStringLiteral("Start"), tr("Start or end the calibration"));
  loadButton = MakeButton(this, "bLoad", QStringLiteral("&Load"), tr("Load earlier results"));
  saveButton = MakeButton(this, "bSave", QStringLiteral("&Save"), tr("Save the current results"));
  reportButton = MakeButton(this, "bReport", QStringLiteral("&Report"),
                            tr("Calibration report for \"RAZOR_AHRS.ino\""));
  centerButton = MakeButton(this, "bCenter", QStringLiteral("Center"),
                            tr("Center (the sensor's Y axis perpendicular to the screen)"));
  zButton = MakeButton(this, "bZ", QStringLiteral("&Z"), tr("Center on the Z axis"));
  yButton = MakeButton(this, "bY", QStringLiteral("&Y"), tr("Center on the Y axis"));
  xButton = MakeButton(this, "bX", QStringLiteral("&X"), tr("Center on the X axis"));
  CreateCheckBoxPanels();
  // Its hint is the board conversation's: it says why the board cannot be checked now.
  checkButton = MakeButton(this, "bCheckBoard", tr("Check board"), QString());
  coverageMap = new CoverageMap(this);
  coverageMap->setToolTip(tr("Directions covered: turn the sensor until the whole map is filled"));

  placements_ = {
      {modeBox, true, 8, false, 48, 136, 33},
      {connectButton, true, 8, false, 96, 136, 33},
      {startButton, true, 8, false, 144, 136, 33},
      {loadButton, true, 8, false, 208, 136, 33},
      {saveButton, true, 8, false, 256, 136, 33},
      {reportButton, true, 8, true, 95, 136, 33},
      {centerButton, true, 8, true, 47, 136, 33},
      {zButton, true, 112, true, 4, 33, 33},
      {yButton, true, 60, true, 4, 33, 33},
      {xButton, true, 8, true, 4, 33, 33},
      {filterPanel, false, 7, true, 149, 138, 32},
      {inputPanel, false, 7, true, 101, 138, 32},
      {standardPanel, false, 7, true, 53, 138, 32},
      {extendedPanel, false, 7, true, 5, 138, 32},
      // Additions: the refined box above the other four; the map above Report's place in
      // mode Calibration, clear of Save down to the smallest window.
      {refinedPanel, false, 7, true, 197, 138, 32},
      {coverageMap, true, 8, true, 90, CoverageMap::kWidth, CoverageMap::kHeight},
  };
  // A whole-board capture: the faces left of the map; the prompt, then the verdict rows,
  // above the result text where the verdict stands (placed to fit their text, TextRoomNow).
  guide_ = std::make_unique<CaptureGuideController>(scene_, presenter_, this,
                                                    [this] { return TextRoomNow(); });
  faceIndicator = guide_->faceIndicator();
  guidePrompt = guide_->guidePrompt();
  verdictRows = guide_->verdictRows();
  placements_.push_back({faceIndicator, true, 8 + CoverageMap::kWidth + 6, true, 90,
                         FaceIndicator::kWidth, FaceIndicator::kHeight});
  // Left of Connect, clear of the log and the readout at the top left in both modes.
  connection_ = std::make_unique<ConnectionController>(
      channel_, link_, this, options_.simulatedDevice, options_.rememberPort);
  portChooser = connection_->portChooser();
  placements_.push_back({portChooser, true, 152, false, 96, 184, 33});
  placements_.push_back({checkButton, true, 152, false, 144, 184, 33});
  CreateHelp();

  // States at creation; the first activation applies mode Test to all of them.
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           startButton, saveButton, reportButton, filterPanel, inputPanel, standardPanel,
           extendedPanel, refinedPanel, coverageMap, faceIndicator, guidePrompt, verdictRows,
           checkButton}) {
    hidden->hide();
  }
  const std::initializer_list<QWidget*> tabOrder = {
      modeBox,    portChooser, connectButton, xButton,     yButton,     zButton,
      loadButton, filterBox,   reportButton,  inputBox,    standardBox, extendedBox,
      refinedBox, startButton, saveButton,    centerButton};
  for (auto next = tabOrder.begin() + 1; next != tabOrder.end(); ++next) {
    setTabOrder(*(next - 1), *next);
  }
  ConnectControls();
}

void MainWindow::CreateCheckBoxPanels() {
  // A panel carries the hint; its check box has none, so pointing at the box shows the
  // panel's hint (tooltip requests go up to the parent).
  auto makePanel = [this](const char* panelName, const QString& hint, const char* boxName,
                          const QString& caption, QRect boxGeometry, bool checked,
                          QCheckBox*& box) {
    auto* panel = new BevelPanel(this);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->setToolTip(hint);
    box = new QCheckBox(caption, panel);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setGeometry(boxGeometry);
    box->setChecked(checked);
    return panel;
  };
  filterPanel = makePanel("pFilter", tr("Filter the input data"), "cbFilter",
                          QStringLiteral("&Filter all"), QRect(8, 8, 113, 17), false, filterBox);
  inputPanel = makePanel("pInput", tr("Show the input data"), "cbShowInput",
                         QStringLiteral("Input"), QRect(8, 6, 113, 22), true, inputBox);
  standardPanel =
      makePanel("pStandart", tr("Show the Standard calibration's results"), "cbShowStandart",
                QStringLiteral("Standart"), QRect(8, 8, 113, 17), false, standardBox);
  extendedPanel =
      makePanel("pExtended", tr("Show the Extended calibration's results"), "cbExtended",
                QStringLiteral("Extended"), QRect(8, 8, 121, 17), true, extendedBox);
  refinedPanel = makePanel("pRefined", tr("Show the Refined calibration's results"), "cbRefined",
                           QStringLiteral("Refined"), QRect(8, 8, 121, 17), false, refinedBox);
}

void MainWindow::CreateHelp() {
  helpButton = new QToolButton(this);
  helpButton->setObjectName(QStringLiteral("bHelp"));
  helpButton->setText(QStringLiteral("?"));
  helpButton->setToolTip(tr("User guide (F1) and About"));
  helpButton->setPopupMode(QToolButton::InstantPopup);
  helpButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  auto* menu = new QMenu(helpButton);
  QAction* guide = menu->addAction(UserGuideTitle(), this, [this] { ShowUserGuide(); });
  guide->setShortcut(QKeySequence::HelpContents);
  addAction(guide);  // F1 works without the menu open
  menu->addAction(AboutTitle(), this, [this] { ShowAboutBox(); });
  helpButton->setMenu(menu);
  // The top-right corner is free in both modes.
  placements_.push_back({helpButton, true, 8, false, 8, 33, 33});
}

void MainWindow::ConnectControls() {
  connect(modeBox, &QComboBox::currentIndexChanged, this, [this](int item) {
    link_.SelectMode(static_cast<OperatingMode>(item));
    connectButton->setFocus();
  });
  connection_->Attach(connectButton);
  connect(startButton, &QPushButton::clicked, this, [this] { session_.ToggleCapture(); });
  connect(loadButton, &QPushButton::clicked, this, [this] { onLoadClicked(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { onSaveClicked(); });
  connect(centerButton, &QPushButton::clicked, this, [this] { views_->CenterOnHeading(); });
  for (auto [button, axis] : {std::pair{xButton, ViewAxis::X}, std::pair{yButton, ViewAxis::Y},
                              std::pair{zButton, ViewAxis::Z}}) {
    connect(button, &QPushButton::clicked, this, [this, axis = axis] { views_->ShowAxis(axis); });
  }

  // Each box asks the session; the boxes then show the session's options.
  connect(filterBox, &QCheckBox::clicked, this,
          [this](bool checked) { session_.SetFilter(checked); });
  connect(inputBox, &QCheckBox::clicked, this,
          [this](bool checked) { session_.SetShowInput(checked); });
  for (auto [box, calibration] : {std::pair{standardBox, SelectedCalibration::kStandard},
                                  std::pair{extendedBox, SelectedCalibration::kExtended},
                                  std::pair{refinedBox, SelectedCalibration::kRefined}}) {
    connect(box, &QCheckBox::clicked, this, [this, calibration = calibration](bool checked) {
      session_.SetCalibrationShown(calibration, checked);
    });
  }
}

void MainWindow::WindowCreated() {
  InstallHintFont();
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, kWindowColour);
  setPalette(windowPalette);
  setAutoFillBackground(true);
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kClientWidth, kClientHeight);
  views_->FitToWindow();
  LayOutControls();

  session_.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
  // New samples with a usable refined calibration show it; the operator can switch back.
  session_.SetSelectRefinedWhenFitted(true);
  channel_.ClosePort();
  if (const std::string error = views_->LoadHeadModel(options_.headModelSearchPath);
      !error.empty()) {
    dialogs_.ShowMessage(MessageKind::Error, QStringLiteral("Error"), Q(error));
  }
  presenter_.StatusLogChanged();

  // Centre on the screen the window opens on.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
  connectButton->setFocus();
}

MainWindow::Placement& MainWindow::PlacementOf(QWidget* widget) {
  for (Placement& p : placements_) {
    if (p.widget == widget) return p;
  }
  Q_UNREACHABLE();
}

void MainWindow::LayOutControls() {
  for (const Placement& p : placements_) {
    const int x = p.fromRight ? width() - p.horizontal - p.width : p.horizontal;
    const int y = p.fromBottom ? height() - p.vertical - p.height : p.vertical;
    p.widget->setGeometry(x, y, p.width, p.height);
  }
  guide_->FitTextAreas();
}

TextRoom MainWindow::TextRoomNow() const {
  TextRoom room;
  // The prompt and the rows: left of the face indicator, never up into the buttons at the
  // top right.
  const int top = checkButton->geometry().bottom() + 8;
  const int right = faceIndicator->x() - 8;
  // Above the result text, which grows with the window's height.
  const int bottom = std::min(height() - kGuideBottom, static_cast<int>(scene_.resultText.y) - 4);
  room.guide = QRect(kGuideLeft, top, right - kGuideLeft, bottom - top);
  room.verdictRight = views_->view()->width() - kVerdictRightMargin;
  // Left of the port chooser and Check board, which stand level with the log's lines;
  // above the option panels.
  room.logRight = std::min(portChooser->x(), checkButton->x()) - 8;
  room.logBottom = height();
  for (const QWidget* w : std::initializer_list<const QWidget*>{
           filterPanel, inputPanel, standardPanel, extendedPanel, refinedPanel}) {
    if (w->isVisible()) room.logBottom = std::min(room.logBottom, w->y());
  }
  // Below them the log's lines may reach the column of buttons, the faces and the map:
  // a connect's line then stays whole.
  room.logWideTop = std::max(portChooser->geometry().bottom(),
                             checkButton->isVisible() ? checkButton->geometry().bottom() : 0) +
                    4;
  room.logWideRight = width();
  for (const QWidget* w : std::initializer_list<const QWidget*>{
           helpButton, modeBox, connectButton, startButton, loadButton, saveButton, reportButton,
           centerButton, faceIndicator, coverageMap}) {
    if (w->isVisible() && w->geometry().bottom() >= room.logWideTop && w->y() < room.logBottom) {
      room.logWideRight = std::min(room.logWideRight, w->x() - 8);
    }
  }
  return room;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  views_->FitToWindow();
  LayOutControls();
  guide_->RewrapVerdict();        // the advice is wrapped to the view's width
  presenter_.StatusLogChanged();  // so are the log's lines
  Repaint();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!files_.MayDropSamples()) {
    event->ignore();
    return;
  }
  StoreSettings();
  QWidget::closeEvent(event);
}

void MainWindow::StoreSettings() { settings_->Store(); }

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) {
    // A modal window of this program (the report window, a dialog, a message box) is
    // taking over; anything else is another application.
    connection_->WindowDeactivated(QApplication::activeModalWidget() != nullptr);
  } else if (event->type() == QEvent::WindowActivate) {
    connection_->WindowActivated();
  }
  return QWidget::event(event);
}

void MainWindow::wheelEvent(QWheelEvent* event) {
  // Wheel turned over a control that does not use it: zoom all the same.
  views_->Zoom(event->angleDelta().y());
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == modeBox && event->type() == QEvent::Wheel) {
    // The mode box keeps its own reaction to the wheel; the view zooms as well.
    views_->Zoom(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

// --- control states ---

void MainWindow::ShowPresentation(const presentation::WindowPresentation& p) {
  files_.SessionShown();
  setWindowTitle(Q(p.title));
  connectButton->setText(Q(p.connectCaption));
  startButton->setText(Q(p.startCaption));
  portChooser->setEnabled(p.portChooserEnabled);
  ApplyControlStates(p.states);
}

void MainWindow::ApplyControlStates(const presentation::ControlStates& s) {
  if (s.modeBoxEnabled) modeBox->setEnabled(*s.modeBoxEnabled);
  if (s.connectVisible) connectButton->setVisible(*s.connectVisible);
  startButton->setVisible(s.startVisible);
  loadButton->setVisible(s.loadVisible);
  loadButton->setEnabled(s.loadEnabled);
  saveButton->setVisible(s.saveVisible);
  reportButton->setVisible(s.reportVisible);
  centerButton->setVisible(s.centerVisible);
  for (BevelPanel* panel : {filterPanel, inputPanel, standardPanel, extendedPanel, refinedPanel}) {
    panel->setVisible(s.panelsVisible);
  }
  refinedBox->setEnabled(s.refinedEnabled);
  coverageMap->setVisible(s.coverageMap);
  conversation_->RefreshCheckButton();
  if (s.reportAtCenterPlace) {
    // Report takes Center's place and keeps it; in mode Test it is hidden anyway.
    Placement& report = PlacementOf(reportButton);
    const Placement& center = PlacementOf(centerButton);
    report.horizontal = center.horizontal;
    report.vertical = center.vertical;
    LayOutControls();
  }
}

void MainWindow::ShowCoverage(const DirectionCoverage& coverage) {
  coverageMap->SetCoverage(coverage);
}

void MainWindow::ShowOptions(const CalibrationOptions& o) {
  filterBox->setChecked(o.filter);
  inputBox->setChecked(o.showInput);
  standardBox->setChecked(o.showStandard);
  extendedBox->setChecked(o.showExtended);
  refinedBox->setChecked(o.showRefined);
}

// The texts beside the view are the guide's.
void MainWindow::ShowVerdict(const std::optional<CaptureQuality>& q) { guide_->ShowVerdict(q); }
void MainWindow::ShowGuide(const presentation::GuidePresentation& g) { guide_->ShowGuide(g); }
void MainWindow::ShowVerdictRows(const std::vector<presentation::VerdictRow>& rows) {
  guide_->ShowVerdictRows(rows);
}
std::string MainWindow::FitStatusText(const std::string& text) {
  return guide_->FitStatusText(TranslateLines(text));
}
std::string MainWindow::Words(const std::string& text) { return TranslateLines(text); }

void MainWindow::FocusStartButton() { startButton->setFocus(); }

void MainWindow::QueueFitWarning(const std::string& message) {
  // The refusal may come from inside the acquisition tick (a full store ends the capture):
  // a modal box there would run its event loop while the tick holds the line, and the
  // watchdog, seeing no frames, would drop the board.
  messages_.Queue(MessageKind::FitRefused, QStringLiteral("Warning"), Q(message));
}

void MainWindow::LetPendingEventsRun() { QCoreApplication::processEvents(); }

void MainWindow::Repaint() {
  if (!views_) return;
  KeepLabelsClear();
  views_->Repaint();
}

void MainWindow::KeepLabelsClear() {
  std::vector<QRectF> texts;
  for (const HudText* hud :
       {&scene_.statusText, &scene_.readoutText, &scene_.resultText, &scene_.verdictText}) {
    const std::vector<QRectF> lines = HudLineRects(*hud);
    texts.insert(texts.end(), lines.begin(), lines.end());
  }
  for (const QWidget* text :
       {static_cast<QWidget*>(guidePrompt), static_cast<QWidget*>(verdictRows)}) {
    if (text && text->isVisible()) texts.emplace_back(text->geometry());
  }
  LabelsGiveWay(scene_, views_->view()->size(), texts);
}

// --- help ---

void MainWindow::ShowUserGuide() {
  const QString problem = OpenUserGuide(QCoreApplication::applicationDirPath());
  if (!problem.isEmpty()) {
    messages_.ShowNow(MessageKind::Information, UserGuideTitle(), problem);
  }
}

void MainWindow::ShowAboutBox() {
  OpenAboutBox(this, AboutText(QCoreApplication::applicationVersion(), files_.folder().Folder(),
                               settings_->fileName()));
}

}  // namespace ahrs::ui
