#include "ui/report_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/board_actions.h"
#include "ui/dialog_service.h"
#include "ui/style.h"
#include "ui/timeline_view.h"
#include "workflow/report.h"

namespace ahrs::ui {
namespace {

// Layout of the button panel, in pixels: OK keeps its distance to the right edge, the copy
// button keeps both its left and its right distance and so stretches with the window.
constexpr int kPanelHeight = 48;
constexpr int kButtonTop = 7;
constexpr int kButtonHeight = 33;
constexpr int kOkWidth = 136;
constexpr int kOkRight = 9;
constexpr int kCopyLeft = 256;
constexpr int kCopyRight = 247;
constexpr int kCopyMinimumWidth = 120;
// The source lines are pasted into the firmware in an editor of this system: they get its
// line ends, or the sketch ends up with mixed ones.
#if defined(Q_OS_WIN)
constexpr QLatin1StringView kPlatformLineEnd("\r\n");
#else
constexpr QLatin1StringView kPlatformLineEnd("\n");
#endif

// An 800 x 600 window with the usual frame has a client area of this size.
constexpr int kClientWidth = 792;
constexpr int kClientHeight = 566;

// Texts on the window's dark background.
const QColor kPlainText(235, 235, 235);
const QColor kTookText(90, 230, 120);
const QColor kFailedText(255, 120, 100);

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString BlockText(std::optional<presentation::BoardActions::Block> block) {
  if (!block) return {};
  switch (*block) {
    case presentation::BoardActions::Block::kNoBoard:
      return ReportWindow::tr("Connect the board first.");
    case presentation::BoardActions::Block::kNotAsked:
      return ReportWindow::tr("The board has not been asked for its calibration yet.");
    case presentation::BoardActions::Block::kOldFirmware:
      return ReportWindow::tr(
          "The board does not answer #p: its firmware is older than 1.5.2 and takes a "
          "calibration only in its source. Copy the lines and paste them into the firmware.");
    case presentation::BoardActions::Block::kUnreadable:
      return ReportWindow::tr("The board's answer to #p could not be read.");
    case presentation::BoardActions::Block::kNothingToSend:
      return ReportWindow::tr(
          "There is no calibration to send: capture or load samples and select a calibration.");
    case presentation::BoardActions::Block::kBusy:
      return ReportWindow::tr("The board is busy (a capture or another exchange is under way).");
    case presentation::BoardActions::Block::kOtherMode:
      return ReportWindow::tr("Choose mode Calibration first.");
  }
  return {};
}

ReportWindow::ReportWindow(ReportFill fillReport, DialogService& dialogs, QWidget* parent)
    : QDialog(parent), fillReport_(std::move(fillReport)), dialogs_(dialogs) {
  setObjectName(QStringLiteral("fmReport"));
  setWindowTitle(QStringLiteral("AHRS Calibration Report"));
  setModal(true);
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);
  setMinimumSize(640, 480);

  memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("Memo"));
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setFont(MemoFont());
  QPalette memoPalette = memo->palette();
  memoPalette.setColor(QPalette::Base, kMemoColour);
  memoPalette.setColor(QPalette::Text, Qt::black);
  memo->setPalette(memoPalette);
  // A handle darker than its groove: drawn lighter, as by default, a short handle at the
  // bottom reads as a long one at the top, and the bar seems to run backwards.
  QPalette barPalette = QApplication::palette(memo->verticalScrollBar());
  barPalette.setColor(QPalette::Button, QColor(160, 160, 160));  // the handle
  barPalette.setColor(QPalette::Window, QColor(236, 236, 236));  // the groove
  memo->verticalScrollBar()->setPalette(barPalette);

  qualityLabel = new QLabel(this);
  qualityLabel->setObjectName(QStringLiteral("lQuality"));
  qualityLabel->setWordWrap(true);
  qualityLabel->setContentsMargins(8, 4, 8, 4);
  qualityLabel->setFont(StatusFont());
  qualityLabel->hide();

  buttonPanel = new QWidget(this);
  buttonPanel->setObjectName(QStringLiteral("Panel1"));
  buttonPanel->setFixedHeight(kPanelHeight);
  buttonPanel->setAutoFillBackground(true);

  okButton = new QPushButton(QStringLiteral("OK"), buttonPanel);
  okButton->setObjectName(QStringLiteral("bOK"));
  okButton->setAutoDefault(false);
  copyButton = new QPushButton(QStringLiteral("Copy Results To ClipBoard"), buttonPanel);
  copyButton->setObjectName(QStringLiteral("b2ClipBoard"));
  copyButton->setAutoDefault(false);
  copyButton->setToolTip(
      tr("Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\""));

  boardBar = new QWidget(this);
  boardBar->setObjectName(QStringLiteral("BoardBar"));
  dialectBox = new QComboBox(boardBar);
  dialectBox->setObjectName(QStringLiteral("cbDialect"));
  // Index = FirmwareDialect.
  dialectBox->addItem(tr("Firmware 1.4: #define lines"));
  dialectBox->addItem(tr("Firmware 1.5.2 and later: variables"));
  dialectBox->setToolTip(
      tr("The firmware the lines are pasted into. Chosen by the connected board's answer to "
         "#p; switch it to paste into another firmware."));
  boardLabel = new QLabel(boardBar);
  boardLabel->setObjectName(QStringLiteral("lBoard"));
  boardLabel->setWordWrap(true);
  sendButton = new QPushButton(tr("Send to board"), boardBar);
  sendButton->setObjectName(QStringLiteral("bSend"));
  sendButton->setAutoDefault(false);
  auto* barLayout = new QHBoxLayout(boardBar);
  barLayout->setContentsMargins(8, 4, 8, 4);
  barLayout->addWidget(dialectBox);
  barLayout->addWidget(boardLabel, 1);
  barLayout->addWidget(sendButton);

  dipBar = new QWidget(this);
  dipBar->setObjectName(QStringLiteral("DipBar"));
  dipLabel = new QLabel(dipBar);
  dipLabel->setObjectName(QStringLiteral("lDip"));
  dipLabel->setWordWrap(true);
  dipEdit = new QLineEdit(dipBar);
  dipEdit->setObjectName(QStringLiteral("eLocalDip"));
  dipEdit->setPlaceholderText(tr("unknown"));
  // Room for the placeholder in any language, and for a dip such as "-66.5".
  const QFontMetrics dipMetrics(dipEdit->font());
  dipEdit->setFixedWidth(std::max(dipMetrics.horizontalAdvance(dipEdit->placeholderText()),
                                  dipMetrics.horizontalAdvance(QStringLiteral("-88.8"))) +
                         24);
  dipEdit->setToolTip(
      tr("The field's dip where you calibrate, in degrees (negative south of the magnetic "
         "equator), from a map or a geomagnetic calculator. A measured dip more than a few "
         "degrees off means iron, magnets or a current near the board."));
  auto* dipLayout = new QHBoxLayout(dipBar);
  dipLayout->setContentsMargins(8, 0, 8, 4);
  dipLayout->addWidget(dipLabel, 1);
  dipLayout->addWidget(dipEdit);
  dipBar->hide();

  sendResultLabel = new QLabel(this);
  sendResultLabel->setObjectName(QStringLiteral("lSendResult"));
  sendResultLabel->setWordWrap(true);
  sendResultLabel->setContentsMargins(8, 2, 8, 4);
  sendResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  sendResultLabel->hide();

  for (QWidget* w : {static_cast<QWidget*>(boardLabel), static_cast<QWidget*>(sendResultLabel),
                     static_cast<QWidget*>(dipLabel)}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, kPlainText);
    w->setPalette(palette);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(qualityLabel);
  layout->addWidget(boardBar);
  layout->addWidget(dipBar);
  layout->addWidget(sendResultLabel);
  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabsReport"));
  tabs->setDocumentMode(true);
  tabs->addTab(memo, tr("Report"));
  timelineView = new TimelineView(tabs);
  tabs->addTab(timelineView, tr("Capture timeline"));
  tabs->setTabToolTip(1, tr("The capture's |a| and rotation rate against time: where the board "
                            "was held still, and why other moments were refused"));
  layout->addWidget(tabs, 1);
  layout->addWidget(buttonPanel);

  connect(okButton, &QPushButton::clicked, this, &ReportWindow::onOkClicked);
  connect(copyButton, &QPushButton::clicked, this, &ReportWindow::onCopyClicked);
  connect(sendButton, &QPushButton::clicked, this, &ReportWindow::onSendClicked);
  connect(dipEdit, &QLineEdit::editingFinished, this, &ReportWindow::onDipEntered);
  connect(dialectBox, &QComboBox::currentIndexChanged, this, [this] {
    Refill();
    // The outcome of a send names lines: it follows what the memo now shows.
    if (sentValues_) ShowSendResult(SentText(), kTookText);
  });
  setTabOrder(copyButton, okButton);
}

FirmwareDialect ReportWindow::dialect() const {
  return dialectBox->currentIndex() == 1 ? FirmwareDialect::kVariable : FirmwareDialect::kDefine;
}

void ReportWindow::SetDialect(FirmwareDialect dialect) {
  dialectBox->setCurrentIndex(dialect == FirmwareDialect::kVariable ? 1 : 0);
}

QStringList ReportWindow::Lines() const {
  QStringList lines;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

void ReportWindow::onCopyClicked() {
  if (!clipboard_) return;  // no source lines: the clipboard keeps what it had
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString(*clipboard_).replace(QLatin1StringView("\r\n"), kPlatformLineEnd));
  dialogs_.ShowMessage(MessageKind::Information, QStringLiteral("Information"),
                       QStringLiteral("Result report is copied in ClipBoard"));
}

void ReportWindow::showEvent(QShowEvent* event) {
  WindowShown();
  QDialog::showEvent(event);
}

void ReportWindow::WindowShown() {
  for (QWidget* w : {static_cast<QWidget*>(this), buttonPanel}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    w->setPalette(palette);
  }
  setAutoFillBackground(true);
  // A known board decides the dialect; without one the operator's last choice stands.
  if (board_) {
    if (const std::optional<FirmwareDialect> known = board_->BoardDialect()) SetDialect(*known);
  }
  sendResultLabel->hide();
  sentValues_.reset();
  // The report reflects the main window at the moment it is opened.
  Refill();
  ShowDip();
  const CaptureTimeline* timeline = board_ ? board_->SessionTimeline() : nullptr;
  timelineView->ShowTimeline(timeline);
  tabs->setTabVisible(1, timeline != nullptr);
  // A lone tab would only take room from the memo.
  tabs->tabBar()->setVisible(timeline != nullptr);
  if (!timeline) tabs->setCurrentIndex(0);
  ShowBoardState();
  // A board not yet asked is asked once the window is on the screen.
  if (board_ && board_->CanAsk()) {
    QTimer::singleShot(0, this, [this] { AskBoard(); });
  }
  const std::optional<QualityLine> quality = quality_ ? quality_() : std::nullopt;
  if (quality) {
    qualityLabel->setText(quality->text);
    QPalette palette = qualityLabel->palette();
    palette.setColor(QPalette::WindowText, quality->colour);
    qualityLabel->setPalette(palette);
  }
  qualityLabel->setVisible(quality.has_value());
  FitHeightToReport(Lines());
  (copyButton->isEnabled() ? static_cast<QWidget*>(copyButton) : okButton)->setFocus();
}

void ReportWindow::FitHeightToReport(const QStringList& lines) {
  layout()->activate();
  // The memo's lines as it wraps them at its present width.
  const qreal lineWidth = memo->viewport()->width() - 2 * memo->document()->documentMargin();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(memo->tabStopDistance());
  int shownLines = 0;
  for (const QString& line : lines) {
    QTextLayout text(line, memo->font());
    text.setTextOption(option);
    text.beginLayout();
    for (QTextLine l = text.createLine(); l.isValid(); l = text.createLine()) {
      l.setLineWidth(lineWidth);
      ++shownLines;
    }
    text.endLayout();
  }
  // A line to spare: the memo scrolls by whole lines and counts one partly shown as hidden.
  const int lineSpacing = QFontMetrics(memo->font()).lineSpacing();
  const int needed =
      (shownLines + 1) * lineSpacing + static_cast<int>(2 * memo->document()->documentMargin());
  const int missing = needed - memo->viewport()->height();
  if (missing <= 0) return;
  int tallest = height() + missing;
  if (const QScreen* shownOn = screen()) {
    // The frame's title bar and borders take some of the screen's height.
    tallest = std::min(tallest, shownOn->availableGeometry().height() - 40);
  }
  if (tallest > height()) resize(width(), tallest);
}

void ReportWindow::Refill() {
  const ReportContent content = fillReport_ ? fillReport_(dialect()) : ReportContent{};
  clipboard_ = content.clipboard;
  memo->setPlainText(content.lines.join(QLatin1Char('\n')));
  memo->moveCursor(QTextCursor::Start);
  // Without firmware lines (no calibration, a refused fit) Copy would do nothing: it says so.
  copyButton->setEnabled(clipboard_.has_value());
  copyButton->setToolTip(
      clipboard_ ? tr("Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\"")
                 : tr("Nothing to copy: these results give no lines for \"Razor_AHRS.ino\""));
}

void ReportWindow::ShowDip() {
  const HeadingAnalysis* heading = board_ ? board_->SessionHeading() : nullptr;
  // Axes named from the local dip (a field pointing against it) keep the bar: the dip may be
  // the thing to put right.
  dipBar->setVisible(heading && localDipChange_ && (heading->axesOk || heading->fieldDipKnown));
  if (!dipBar->isVisibleTo(this)) return;
  const QLocale locale;
  const QString measured = locale.toString(heading->dipDegrees, 'f', 1);
  if (heading->finding == HeadingFinding::kDipOffLocal) {
    const double off = std::fabs(heading->dipDegrees - heading->localDipDegrees.value_or(0.0));
    ShowDipText(tr("Measured dip %1°, %2° off the local dip: iron, magnets or a current near the "
                   "board bend the field.")
                    .arg(measured, locale.toString(off, 'f', 1)),
                kFailedText);
  } else {
    ShowDipText(
        tr("Measured dip %1°. The local dip from a map, to check it against:").arg(measured),
        kPlainText);
  }
  if (!dipEdit->hasFocus()) {
    dipEdit->setText(heading->localDipDegrees ? locale.toString(*heading->localDipDegrees, 'f', 1)
                                              : QString());
  }
}

void ReportWindow::ShowDipText(const QString& text, const QColor& colour) {
  dipLabel->setText(text);
  QPalette palette = dipLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  dipLabel->setPalette(palette);
}

void ReportWindow::onDipEntered() {
  if (!localDipChange_) return;
  const QString typed = dipEdit->text().trimmed();
  std::optional<double> dip;
  if (!typed.isEmpty()) {
    bool ok = false;
    double value = QLocale().toDouble(typed, &ok);
    if (!ok) value = QLocale::c().toDouble(typed, &ok);  // a point in any locale
    if (!ok || value < -90.0 || value > 90.0) {
      ShowDipText(tr("The local dip is a number of degrees from -90 to 90."), kFailedText);
      return;
    }
    dip = value;
  }
  const HeadingAnalysis* heading = board_ ? board_->SessionHeading() : nullptr;
  if (heading && heading->localDipDegrees == dip) {
    ShowDip();
    return;
  }
  localDipChange_(dip);  // the calibration runs again
  Refill();
  dipEdit->clearFocus();
  ShowDip();
}

void ReportWindow::ShowBoardState() {
  QString state = tr("No board is connected: choose the firmware you paste into.");
  QString refusal = state;
  if (board_ && board_->connected()) {
    refusal = BlockText(board_->SendRefusal());
    switch (board_->Firmware()) {
      case BoardFirmware::kAnswers:
        state = tr("The board answers #p: firmware 1.5.2 or later.");
        break;
      case BoardFirmware::kSilent:
        state = tr("The board does not answer #p: firmware 1.4.");
        break;
      case BoardFirmware::kUnreadable:
        state =
            tr("The board's answer to #p could not be read: choose the firmware you paste "
               "into.");
        break;
      case BoardFirmware::kNotAsked:
        state = tr("The board has not been asked for its calibration.");
        break;
    }
  }
  boardLabel->setText(state);
  sendButton->setEnabled(refusal.isEmpty());
  sendButton->setToolTip(refusal.isEmpty()
                             ? tr("Write the shown calibration into the board's RAM with #c and "
                                  "read it back with #p")
                             : refusal);
}

void ReportWindow::AskBoard() {
  if (!board_ || !isVisible() || !board_->CanAsk()) return;
  boardLabel->setText(tr("Asking the board for its calibration..."));
  sendButton->setEnabled(false);
  board_->AskBoardOnce();
  if (const std::optional<FirmwareDialect> known = board_->BoardDialect()) SetDialect(*known);
  ShowBoardState();
}

void ReportWindow::ShowSendResult(const QString& text, const QColor& colour) {
  sendResultLabel->setText(text);
  QPalette palette = sendResultLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  sendResultLabel->setPalette(palette);
  sendResultLabel->show();
}

void ReportWindow::onSendClicked() {
  if (!board_ || board_->SendRefusal()) return;
  sendButton->setEnabled(false);
  ShowSendResult(tr("Sending the calibration to the board..."), kPlainText);
  const SendOutcome outcome = board_->Send();
  sentValues_.reset();
  if (outcome.tookAll()) {
    // The board that took #c builds the variable dialect: the memo shows its lines.
    sentDialect_ = board_->BoardDialect().value_or(FirmwareDialect::kVariable);
    sentValues_ = outcome.values;
    SetDialect(sentDialect_);
    ShowSendResult(SentText(), kTookText);
  } else if (!outcome.mismatches.empty()) {
    QStringList lines;
    for (const std::string& line : outcome.mismatches) lines << Q(line);
    ShowSendResult(
        tr("%1 of the %2 values did not take:").arg(outcome.valuesNotTaken).arg(outcome.values) +
            QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
        kFailedText);
  } else if (outcome.valuesWentOut()) {
    // The board may hold some or all of the values: "not sent" would be untrue.
    ShowSendResult(tr("The values went out to the board but could not be confirmed: %1. The "
                      "board may hold them now: Check board shows what it applies.")
                       .arg(Q(outcome.error)),
                   kFailedText);
  } else {
    ShowSendResult(tr("The calibration was not sent: %1").arg(Q(outcome.error)), kFailedText);
  }
  ShowBoardState();
}

QString ReportWindow::SentText() const {
  const QString dialectName =
      dialectBox->itemText(sentDialect_ == FirmwareDialect::kVariable ? 1 : 0);
  QString text =
      tr("The board took all %1 values and uses them now. They last only until the board "
         "resets (many USB adapters reset it when the port opens): to keep them, copy the "
         "lines for the board's firmware (%2) into the firmware and flash it.")
          .arg(*sentValues_)
          .arg(dialectName);
  if (dialect() != sentDialect_) {
    text += QLatin1Char(' ') +
            tr("The lines shown now are for another firmware and would not build on this "
               "board: switch back to \"%1\" to copy the board's lines.")
                .arg(dialectName);
  }
  return text;
}

void ReportWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutPanel();
}

void ReportWindow::LayOutPanel() {
  const int width = this->width();  // the panel spans the whole window
  okButton->setGeometry(width - kOkRight - kOkWidth, kButtonTop, kOkWidth, kButtonHeight);
  const int copyWidth = std::max(kCopyMinimumWidth, width - kCopyLeft - kCopyRight);
  copyButton->setGeometry(kCopyLeft, kButtonTop, copyWidth, kButtonHeight);
}

}  // namespace ahrs::ui
