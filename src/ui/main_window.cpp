#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <filesystem>

#include "presentation/guidance.h"
#include "presentation/scene_states.h"
#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "ui/about_box.h"
#include "ui/app_settings.h"
#include "ui/bevel_panel.h"
#include "ui/board_check_window.h"
#include "ui/coverage_map.h"
#include "ui/dialog_service.h"
#include "ui/face_indicator.h"
#include "ui/guide_prompt.h"
#include "ui/hud_painter.h"
#include "ui/port_chooser.h"
#include "ui/report_window.h"
#include "ui/style.h"
#include "ui/verdict_rows.h"
#include "workflow/report.h"
#include "workflow/sample_file.h"

namespace ahrs::ui {
namespace {

constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
// Room the verdict leaves on the right for the column of buttons and the coverage map.
constexpr int kVerdictRightMargin = 8 + 136 + 8;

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
  if (options_.withOpenGL) {
    sceneView_ = new SceneView(scene_, viewControls_, this);
    sceneView_->setObjectName(QStringLiteral("GLSceneViewer"));
    sceneView_->SetModeProvider([this] { return link_.mode(); });
    sceneView_->SetYawProvider([this] { return link_.lastAngles().yaw; });
    view_ = sceneView_;
  } else {
    auto* standIn = new OverlayOnlyView(scene_, options_.noOpenGLReason, this);
    standIn->setMouseTracking(true);
    standIn->installEventFilter(this);
    view_ = standIn;
  }

  CreateControls();
  reportWindow = new ReportWindow(
      [this](FirmwareDialect dialect) {
        ReportContent content;
        for (const std::string& line : boardActions_.ReportLines(dialect)) content.lines << Q(line);
        if (const auto text = boardActions_.ClipboardText(dialect)) content.clipboard = Q(*text);
        return content;
      },
      dialogs_, this);
  reportWindow->SetBoard(&boardActions_);
  checkWindow = new BoardCheckWindow(boardActions_, this);
  reportWindow->SetQualityProvider([this]() -> std::optional<QualityLine> {
    if (session_.sampleCount() == 0 || session_.capturing()) return {};
    const CaptureQuality quality = StoredSamplesQuality();
    const presentation::LabelColour c = presentation::VerdictColour(quality.verdict);
    return QualityLine{Q(presentation::QualityReportText(quality, session_.decimalSeparator())),
                       QColor(c.r, c.g, c.b)};
  });
  WindowCreated();
  RestoreSettings();
}

MainWindow::~MainWindow() {
  // No timer may call into the link while the members go away.
  timers_.SwitchAcquisition(false);
  timers_.SwitchWatchdog(false);
  timers_.SwitchFade(false);
  // The view and the report read the scene and the session, which go before the children.
  delete reportWindow;
  delete checkWindow;
  delete view_;
  view_ = nullptr;
  sceneView_ = nullptr;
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
  checkButton = MakeButton(this, "bCheckBoard", tr("Check board"),
                           tr("The calibration the board applies now, against ahrscope's"));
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
  // above the result text where the verdict stands.
  faceIndicator = new FaceIndicator(this);
  guidePrompt = new GuidePromptLine(this);
  verdictRows = new VerdictRows(this);
  placements_.push_back({faceIndicator, true, 8 + CoverageMap::kWidth + 6, true, 90,
                         FaceIndicator::kWidth, FaceIndicator::kHeight});
  placements_.push_back({guidePrompt, false, 160, true, 96, 320, 64});
  placements_.push_back({verdictRows, false, 160, true, 96, 320, 190});

  // Left of Connect, clear of the log and the readout at the top left in both modes.
  portChooser = new PortChooser(this);
  if (channel_.UsesChosenDevices()) {
    portChooser->OfferDevices(channel_.CandidateDevices());
    portChooser->Choose(channel_.CandidateDevices());
  }
  if (!options_.simulatedDevice.empty()) {
    portChooser->OfferDevices({options_.simulatedDevice});
    // A name that fits the box; the entry's hint gives the device.
    portChooser->NameDevice(
        options_.simulatedDevice, tr("Demo board"),
        tr("The simulated board, on %1").arg(QString::fromStdString(options_.simulatedDevice)));
    portChooser->Choose({options_.simulatedDevice});
    // Nothing to choose or plug in: the demonstration starts connected, once the event loop
    // runs (the window is shown by then).
    QTimer::singleShot(0, this, [this] {
      if (!link_.connectRequested() && !link_.scanning()) connectButton->click();
    });
  }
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

  setTabOrder(modeBox, portChooser);
  setTabOrder(portChooser, connectButton);
  setTabOrder(connectButton, xButton);
  setTabOrder(xButton, yButton);
  setTabOrder(yButton, zButton);
  setTabOrder(zButton, loadButton);
  setTabOrder(loadButton, filterBox);
  setTabOrder(filterBox, reportButton);
  setTabOrder(reportButton, inputBox);
  setTabOrder(inputBox, standardBox);
  setTabOrder(standardBox, extendedBox);
  setTabOrder(extendedBox, refinedBox);
  setTabOrder(refinedBox, startButton);
  setTabOrder(startButton, saveButton);
  setTabOrder(saveButton, centerButton);

  connect(modeBox, &QComboBox::currentIndexChanged, this, [this](int item) {
    link_.SelectMode(static_cast<OperatingMode>(item));
    connectButton->setFocus();
  });
  connect(connectButton, &QPushButton::clicked, this, [this] {
    // A new scan looks where the chooser says; a press during a scan only cancels it.
    if (!link_.connectRequested() && !link_.scanning()) {
      channel_.SelectDevices(portChooser->ChosenDevices());
      portChooser->setEnabled(false);
    }
    link_.ToggleConnection();
  });
  connect(startButton, &QPushButton::clicked, this, [this] { session_.ToggleCapture(); });
  connect(loadButton, &QPushButton::clicked, this, [this] { onLoadClicked(); });
  connect(saveButton, &QPushButton::clicked, this, [this] { onSaveClicked(); });
  connect(reportButton, &QPushButton::clicked, this, [this] { onReportClicked(); });
  connect(checkButton, &QPushButton::clicked, this, [this] { checkWindow->exec(); });
  connect(centerButton, &QPushButton::clicked, this, [this] {
    viewControls_.CenterOnHeading(link_.lastAngles().yaw);
    Repaint();
  });
  auto axisView = [this](ViewAxis axis) {
    viewControls_.SetAxisView(axis);
    Repaint();
  };
  connect(xButton, &QPushButton::clicked, this, [axisView] { axisView(ViewAxis::X); });
  connect(yButton, &QPushButton::clicked, this, [axisView] { axisView(ViewAxis::Y); });
  connect(zButton, &QPushButton::clicked, this, [axisView] { axisView(ViewAxis::Z); });

  // Each box asks the session; the boxes then show the session's options.
  connect(filterBox, &QCheckBox::clicked, this,
          [this](bool checked) { session_.SetFilter(checked); });
  connect(inputBox, &QCheckBox::clicked, this,
          [this](bool checked) { session_.SetShowInput(checked); });
  connect(standardBox, &QCheckBox::clicked, this, [this](bool checked) {
    session_.SetCalibrationShown(SelectedCalibration::kStandard, checked);
  });
  connect(extendedBox, &QCheckBox::clicked, this, [this](bool checked) {
    session_.SetCalibrationShown(SelectedCalibration::kExtended, checked);
  });
  connect(refinedBox, &QCheckBox::clicked, this, [this](bool checked) {
    session_.SetCalibrationShown(SelectedCalibration::kRefined, checked);
  });
}

void MainWindow::CreateHelp() {
  helpButton = new QToolButton(this);
  helpButton->setObjectName(QStringLiteral("bHelp"));
  helpButton->setText(QStringLiteral("?"));
  helpButton->setToolTip(tr("User guide (F1) and About"));
  helpButton->setPopupMode(QToolButton::InstantPopup);
  helpButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  auto* menu = new QMenu(helpButton);
  QAction* guide = menu->addAction(QStringLiteral("User guide"), this, [this] { ShowUserGuide(); });
  guide->setShortcut(QKeySequence::HelpContents);
  addAction(guide);  // F1 works without the menu open
  menu->addAction(QStringLiteral("About ahrscope"), this, [this] { ShowAboutBox(); });
  helpButton->setMenu(menu);
  // The top-right corner is free in both modes.
  placements_.push_back({helpButton, true, 8, false, 8, 33, 33});
}

void MainWindow::WindowCreated() {
  InstallHintFont();

  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, kWindowColour);
  setPalette(windowPalette);
  setAutoFillBackground(true);
  scene_.backgroundColour = {32.0f / 255.0f, 0.0f, 48.0f / 255.0f, 1.0f};

  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kClientWidth, kClientHeight);
  // The scene's proportions were designed for the view's height in the layout.
  scene_.initialViewerHeight = kLayoutViewerHeight;
  view_->setGeometry(rect());
  LayOutControls();
  scene_.Resize(view_->height());

  scene_.statusText.colour = {1, 1, 1, 1};
  scene_.readoutText.colour = {1, 1, 0, 1};
  scene_.refinedCloud.palette = presentation::RefinedCloudPalette();
  session_.SetDecimalSeparator(QLocale().decimalPoint().toStdString());
  // New samples with a usable refined calibration show it; the operator can switch back.
  session_.SetSelectRefinedWhenFitted(true);

  channel_.ClosePort();

  std::vector<std::string> searchPath = options_.headModelSearchPath;
  if (searchPath.empty()) {
    searchPath = HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString());
  }
  const std::string headError = scene_.LoadHeadModel(kHeadModelFileName, searchPath);
  if (!headError.empty()) {
    // The window still works without the head: scales and circles are set below.
    dialogs_.ShowMessage(MessageKind::Error, QStringLiteral("Error"), Q(headError));
  }

  scene_.BuildAxisCircles();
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
  FitTextArea(guidePrompt);
  FitTextArea(verdictRows);
}

void MainWindow::FitTextArea(QLabel* label) {
  // Left of the face indicator, as tall as the text, standing on the placement's bottom
  // edge; never up into the buttons at the top right, which reach over it in a narrow window.
  const Placement& p = PlacementOf(label);
  const int bottom = height() - p.vertical;
  const int right = faceIndicator->x() - 8;
  const int width = std::max(0, right - p.horizontal);
  const int top = checkButton->geometry().bottom() + 8;
  const int wanted = label->text().isEmpty() ? 0 : label->heightForWidth(width);
  const int shown = std::clamp(wanted, 0, std::max(0, bottom - top));
  const int before = label->y();
  label->setGeometry(p.horizontal, bottom - shown, width, shown);
  // The status log stops above the text: it has room for more or fewer lines now.
  if (label->isVisible() && label->y() != before) presenter_.StatusLogChanged();
}

float MainWindow::ReadoutBottom() const {
  const HudText& hud = scene_.readoutText;
  QFont font(Q(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  const float scale = hud.scale > 0.0f ? hud.scale : 1.0f;
  // Three lines (yaw, pitch, roll or the magnetometer's x, y, z) whether shown yet or not.
  return hud.y + 3.0f * static_cast<float>(QFontMetrics(font).height()) * scale;
}

int MainWindow::StatusLogBottom() const {
  // Above whatever stands below the log at the left: the option panels, the prompt or the
  // verdict rows, the verdict and the result text.
  int bottom = height();
  for (const QWidget* w :
       std::initializer_list<const QWidget*>{filterPanel, inputPanel, standardPanel, extendedPanel,
                                             refinedPanel, guidePrompt, verdictRows}) {
    if (w->isVisible()) bottom = std::min(bottom, w->y());
  }
  for (const HudText* hud : {&scene_.verdictText, &scene_.resultText}) {
    if (hud->visible && !hud->text.empty()) {
      bottom = std::min(bottom, static_cast<int>(hud->y));
    }
  }
  return bottom - 4;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->setGeometry(rect());
  LayOutControls();
  scene_.Resize(view_ ? view_->height() : height());
  ShowVerdict(shownVerdict_);     // the advice is wrapped to the view's width
  presenter_.StatusLogChanged();  // so are the log's lines
  Repaint();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!MayDropSamples()) {
    event->ignore();
    return;
  }
  StoreSettings();
  QWidget::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowDeactivate:
      // A modal window of this program (the report window, a dialog, a message box) is
      // taking over; anything else is another application.
      leftForOwnWindow_ = QApplication::activeModalWidget() != nullptr;
      break;
    case QEvent::WindowActivate:
      // Each resynchronisation holds the window for a moment and loses a capture's frames:
      // only the first showing and a return from one of the program's own windows get one.
      // A return from another application finds the board as it was left.
      if (!activatedBefore_ || leftForOwnWindow_) link_.WindowActivated();
      activatedBefore_ = true;
      leftForOwnWindow_ = false;
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void MainWindow::Zoom(int delta) {
  if (sceneView_) {
    sceneView_->WheelZoom(delta);
  } else {
    viewControls_.WheelZoom(delta);
  }
  Repaint();
}

void MainWindow::wheelEvent(QWheelEvent* event) {
  // Wheel turned over a control that does not use it: zoom all the same.
  Zoom(event->angleDelta().y());
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == modeBox && event->type() == QEvent::Wheel) {
    // The mode box keeps its own reaction to the wheel; the view zooms as well.
    Zoom(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return false;
  }
  if (watched == view_ && !sceneView_) {
    // Mouse handling of the stand-in view; the OpenGL view does this by itself.
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        viewControls_.MouseDown(mouse->position().toPoint().x(), mouse->position().toPoint().y());
        return false;
      }
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool held =
            mouse->buttons() != Qt::NoButton ||
            (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        viewControls_.MouseMove(mouse->position().toPoint().x(), mouse->position().toPoint().y(),
                                held);
        return false;
      }
      case QEvent::MouseButtonDblClick:
        viewControls_.DoubleClick(link_.mode(), link_.lastAngles().yaw);
        return false;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- control states ---

void MainWindow::ShowPresentation(const presentation::WindowPresentation& p) {
  if (session_.capturing()) {
    unsavedCapture_ = true;
    magnetometerOnlySaved_ = false;
    framesSaved_ = false;
  }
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
  const std::optional<presentation::BoardActions::Block> checkBlock = boardActions_.CheckRefusal();
  checkButton->setVisible(link_.mode() == OperatingMode::Calibration);
  checkButton->setEnabled(!checkBlock);
  checkButton->setToolTip(checkBlock ? BlockText(checkBlock)
                                     : tr("The calibration the board applies now, against "
                                          "ahrscope's"));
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

void MainWindow::ShowVerdict(const std::optional<CaptureQuality>& quality) {
  shownVerdict_ = quality;
  if (!quality) {
    scene_.SetVerdictText("");
    return;
  }
  // The advice is a sentence of up to some 150 characters.
  std::string text = presentation::VerdictHeadline(*quality);
  if (const std::string advice = presentation::AdviceSentence(*quality); !advice.empty()) {
    const int viewWidth = view_ ? view_->width() : width();
    text += "\r\n" + WrapToView(scene_.verdictText, advice, viewWidth - kVerdictRightMargin);
  }
  const presentation::LabelColour c = presentation::VerdictColour(quality->verdict);
  scene_.verdictText.colour = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
  scene_.SetVerdictText(text);
}

std::string MainWindow::WrapToView(const HudText& hud, const std::string& text, int right) const {
  QFont font(Q(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  const QFontMetrics metrics(font);
  const float scale = hud.scale > 0.0f ? hud.scale : 1.0f;
  const int available = static_cast<int>((static_cast<float>(right) - hud.x) / scale);
  const auto measure = [&metrics](const std::string& s) { return metrics.horizontalAdvance(Q(s)); };
  std::string wrapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    // Empty lines place the log below the readout: they stay.
    if (line.empty() || measure(line) <= available) {
      wrapped += line;
    } else {
      std::string joined;
      for (std::string part : presentation::WrapWords(line, available, measure)) {
        // A word wider than the room (a long device path) is cut where it must be.
        while (measure(part) > available && part.size() > 1) {
          std::size_t cut = part.size() - 1;
          while (cut > 1 && measure(part.substr(0, cut)) > available) --cut;
          // Never inside a character of several bytes.
          while (cut > 1 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
          joined += (joined.empty() ? "" : "\r\n") + part.substr(0, cut);
          part.erase(0, cut);
        }
        joined += (joined.empty() ? "" : "\r\n") + part;
      }
      wrapped += joined;
    }
    if (end == std::string::npos) break;
    wrapped += "\r\n";
    start = end + 2;
  }
  return wrapped;
}

std::string MainWindow::FitStatusText(const std::string& text) {
  // Left of the port chooser and Check board, which stand level with the log's lines.
  const int right = std::min(portChooser->x(), checkButton->x()) - 8;
  const std::string wrapped = WrapToView(scene_.statusText, text, right);
  // As many of the newest lines as fit above what stands below the log; the empty lines at
  // its start keep it below the readout.
  QFont font(Q(scene_.statusText.fontFamily));
  font.setPixelSize(scene_.statusText.pixelSize);
  font.setBold(scene_.statusText.bold);
  const float scale = scene_.statusText.scale > 0.0f ? scene_.statusText.scale : 1.0f;
  const float lineHeight = static_cast<float>(QFontMetrics(font).height()) * scale;
  const int fitting =
      static_cast<int>((static_cast<float>(StatusLogBottom()) - scene_.statusText.y) / lineHeight);
  QStringList lines = Q(wrapped).split(QStringLiteral("\r\n"));
  qsizetype leading = 0;
  while (leading < lines.size() && lines[leading].isEmpty()) ++leading;
  // The empty lines at the start were counted for the log's font; the readout's lines are
  // taller: as many more as keep its first line clear of the readout.
  const float readoutBottom = ReadoutBottom();
  while (leading < lines.size() &&
         scene_.statusText.y + static_cast<float>(leading) * lineHeight < readoutBottom + 2.0f) {
    lines.insert(0, QString());
    ++leading;
  }
  // Empty lines at the end take no room.
  qsizetype trailing = 0;
  while (trailing < lines.size() - leading && lines[lines.size() - 1 - trailing].isEmpty()) {
    ++trailing;
  }
  const qsizetype shown = lines.size() - trailing;
  const qsizetype excess = shown - std::max<qsizetype>(fitting, leading + 1);
  if (excess > 0) lines.remove(leading, std::min(excess, shown - leading - 1));
  return lines.join(QStringLiteral("\r\n")).toStdString();
}

void MainWindow::ShowGuide(const presentation::GuidePresentation& guide) {
  faceIndicator->SetFaces(guide.faces, guide.intervals, guide.stillSeconds);
  faceIndicator->setVisible(guide.indicatorVisible);
  guidePrompt->ShowPrompt(guide.promptVisible ? guide.prompt : presentation::GuidePrompt::kNone,
                          guide.missingFaces, guide.secondsLeft);
  FitTextArea(guidePrompt);
}

void MainWindow::ShowVerdictRows(const std::vector<presentation::VerdictRow>& rows) {
  verdictRows->ShowRows(rows);
  FitTextArea(verdictRows);
}

// --- sample files and the report ---

QString MainWindow::SaveFilters(bool wholeCapture) {
  const QString csv = tr("Whole capture, all sensors (*.csv)");
  const QString floats = tr("Magnetometer samples only (*.float)");
  return wholeCapture ? csv + QStringLiteral(";;") + floats : floats;
}

QString MainWindow::LoadFilters() {
  return tr("Capture files (*.csv *.float)") + QStringLiteral(";;") +
         tr("Whole captures, all sensors (*.csv)") + QStringLiteral(";;") +
         tr("Magnetometer samples (*.float)");
}

bool MainWindow::SaveSampleFile() {
  const QString folderName = sampleFolder_.Folder();
  QDir().mkpath(folderName);  // a failure shows when the file is written
  // A capture with frames is saved whole by default: a *.float keeps the magnetometer alone.
  const bool wholeCapture = !session_.frames().empty();
  QString name = ProposedSaveName(folderName, wholeCapture);
  for (;;) {
    for (;;) {
      const QString chosen = dialogs_.AskSaveFileName(name, SaveFilters(wholeCapture));
      if (chosen.isEmpty()) return false;
      name = chosen;
      if (!QFileInfo::exists(name)) break;
      const QuestionAnswer answer =
          dialogs_.AskQuestion(QStringLiteral("Question"),
                               name + QStringLiteral("already exists!") + QStringLiteral("\r\n") +
                                   QStringLiteral("Overrwrite It?"));
      if (answer == QuestionAnswer::Yes) break;
      if (answer == QuestionAnswer::Cancel) return false;
      // No: the dialog opens again with the chosen name.
    }
    QString caption, error;
    if (IsFrameLogName(name)) {
      // Every frame of the capture, all three sensors: the whole board can be calibrated
      // from it again.
      if (!wholeCapture) {
        messages_.ShowNow(MessageKind::Error, tr("Save"),
                          tr("These samples came from a *.float file, which holds the "
                             "magnetometer alone: save them as *.float."));
        continue;
      }
      const FrameFileResult saved = session_.SaveFrames(name.toStdString());
      if (!saved.ok) caption = tr("Save"), error = Q(saved.error);
    } else {
      const SampleFileResult result = session_.SaveSamples(name.toStdString());
      if (!result.succeeded()) caption = Q(result.caption), error = Q(result.message);
    }
    if (error.isEmpty()) {
      sampleFolder_.FileSaved(name);
      // The frames stay unsaved when only the magnetometer's samples were written and no
      // *.csv of this capture was saved before.
      const bool onlyMagnetometer = wholeCapture && !IsFrameLogName(name);
      framesSaved_ = framesSaved_ || (wholeCapture && !onlyMagnetometer);
      magnetometerOnlySaved_ = onlyMagnetometer && !framesSaved_;
      unsavedCapture_ = magnetometerOnlySaved_;
      if (onlyMagnetometer) {
        messages_.ShowNow(MessageKind::Information, tr("Save"),
                          tr("%1 keeps the magnetometer's samples only: the accelerometer and "
                             "gyroscope frames of this capture are not in it. Save as *.csv to "
                             "keep the whole capture.")
                              .arg(QFileInfo(name).fileName()));
      }
      return true;
    }
    // The samples are still only in memory: the dialog comes back with the name that failed,
    // so that another folder can be chosen.
    messages_.ShowNow(MessageKind::Error, caption, error);
  }
}

bool MainWindow::MayDropSamples() {
  if (!unsavedCapture_ || session_.sampleCount() == 0) return true;
  const QString question =
      magnetometerOnlySaved_
          ? tr("Only the magnetometer's samples of this capture were saved. Save the whole "
               "capture, with the accelerometer and gyroscope frames?")
          : QStringLiteral("Save the %1 samples of this capture?").arg(session_.sampleCount());
  const SaveAnswer answer = dialogs_.AskToSave(QStringLiteral("Question"), question);
  if (answer == SaveAnswer::Discard) return true;
  if (answer == SaveAnswer::Cancel) return false;
  // A running capture ends first, so that the file holds what the window then shows.
  if (session_.capturing()) session_.FinishCapture();
  return SaveSampleFile();
}

void MainWindow::onLoadClicked() {
  // The file's samples would be mixed into the running capture (the button is disabled
  // then; this also holds for any other way in).
  if (session_.capturing()) return;
  if (!MayDropSamples()) return;
  const QString name = dialogs_.AskOpenFileName(sampleFolder_.OpenDialogStart(), LoadFilters());
  if (name.isEmpty()) return;
  sampleFolder_.FileLoaded(name);
  magnetometerOnlySaved_ = false;
  framesSaved_ = IsFrameLogName(name);
  if (IsFrameLogName(name)) {
    std::vector<std::string> notes;
    const FrameFileResult loaded = session_.LoadFrames(name.toStdString(), &notes);
    if (!loaded.ok) {
      messages_.ShowNow(MessageKind::Error, tr("Load"),
                        name + QStringLiteral(": ") + Q(loaded.error));
      return;
    }
    unsavedCapture_ = false;
    for (const std::string& note : notes) presenter_.CaptureNote(note);
    return;
  }
  const SampleFileResult result = session_.LoadSamples(name.toStdString());
  if (result.succeeded()) unsavedCapture_ = false;
  if (result.message.empty()) return;
  // Shown now, so it comes before the fit's own warning about the loaded samples.
  const MessageKind kind = result.succeeded() ? MessageKind::Warning : MessageKind::Error;
  messages_.ShowNow(kind, Q(result.caption), Q(result.message));
}

void MainWindow::onReportClicked() { reportWindow->exec(); }

QStringList MainWindow::FillReport() {
  QStringList lines;
  for (const std::string& line : ahrs::FillReport(session_)) lines << Q(line);
  return lines;
}

// --- help and remembered settings ---

void MainWindow::ShowUserGuide() {
  const QString problem = OpenUserGuide(QCoreApplication::applicationDirPath());
  if (!problem.isEmpty()) {
    messages_.ShowNow(MessageKind::Information, QStringLiteral("User guide"), problem);
  }
}

void MainWindow::ShowAboutBox() {
  OpenAboutBox(this, AboutText(QCoreApplication::applicationVersion(), sampleFolder_.Folder(),
                               options_.settings ? options_.settings->fileName() : QString()));
}

void MainWindow::RestoreSettings() {
  if (!options_.settings) return;
  const RememberedSettings remembered = options_.settings->Load();
  if (!remembered.windowGeometry.isEmpty()) {
    restoreGeometry(remembered.windowGeometry);
    // A settings file may say anything: the window stays on the screen it opens on.
    if (const QScreen* shown = screen()) {
      setGeometry(FitOnScreen(geometry(), shown->availableGeometry()));
    }
  }
  modeBox->setCurrentIndex(remembered.mode);
  session_.RestoreOptions(remembered.options);
  sampleFolder_.RestoreLastFolder(remembered.sampleFolder);
  if (options_.rememberPort && !remembered.lastPort.isEmpty()) {
    link_.SetPreferredDevice(remembered.lastPort.toStdString());
    // Offered in the chooser too when the system does not list it (a by-id link).
    if (QFileInfo::exists(remembered.lastPort)) {
      portChooser->OfferDevices({remembered.lastPort.toStdString()});
    }
  }
}

void MainWindow::StoreSettings() {
  if (!options_.settings) return;
  RememberedSettings remembered = options_.settings->Load();
  remembered.windowGeometry = saveGeometry();
  remembered.mode = modeBox->currentIndex();
  remembered.options = session_.options();
  remembered.sampleFolder = sampleFolder_.lastFolder();
  if (options_.rememberPort) {
    remembered.lastPort = QString::fromStdString(link_.preferredDevice());
  }
  options_.settings->Save(remembered);
}

// --- WindowView ---

void MainWindow::FocusStartButton() { startButton->setFocus(); }

void MainWindow::QueueFitWarning(const std::string& message) {
  // The refusal may come from inside the acquisition tick (a full store ends the capture):
  // a modal box there would run its event loop while the tick holds the line, and the
  // watchdog, seeing no frames, would drop the board.
  messages_.Queue(MessageKind::FitRefused, QStringLiteral("Warning"), Q(message));
}

void MainWindow::LetPendingEventsRun() { QCoreApplication::processEvents(); }

void MainWindow::ShowOptions(const CalibrationOptions& o) {
  filterBox->setChecked(o.filter);
  inputBox->setChecked(o.showInput);
  standardBox->setChecked(o.showStandard);
  extendedBox->setChecked(o.showExtended);
  refinedBox->setChecked(o.showRefined);
}

void MainWindow::Repaint() {
  if (view_) view_->update();
}

}  // namespace ahrs::ui
