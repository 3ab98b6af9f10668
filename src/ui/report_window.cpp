#include "ui/report_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialog_service.h"
#include "ui/style.h"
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

}  // namespace

ReportWindow::ReportWindow(ReportLines fillReport, DialogService& dialogs, QWidget* parent)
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

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(qualityLabel);
  layout->addWidget(memo, 1);
  layout->addWidget(buttonPanel);

  connect(okButton, &QPushButton::clicked, this, &ReportWindow::onOkClicked);
  connect(copyButton, &QPushButton::clicked, this, &ReportWindow::onCopyClicked);
  setTabOrder(copyButton, okButton);
}

QStringList ReportWindow::Lines() const {
  QStringList lines;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

void ReportWindow::onCopyClicked() {
  std::vector<std::string> lines;
  for (const QString& line : Lines()) lines.push_back(line.toStdString());
  const std::optional<std::string> text = ClipboardText(lines);
  if (!text) return;  // no source lines: the clipboard keeps what it had
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(
      QString::fromStdString(*text).replace(QLatin1StringView("\r\n"), kPlatformLineEnd));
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
  // The report reflects the main window at the moment it is opened.
  const QStringList lines = fillReport_ ? fillReport_() : QStringList();
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  memo->moveCursor(QTextCursor::Start);
  // Without firmware lines (no calibration, a refused fit) Copy would do nothing: it says so.
  std::vector<std::string> memoLines;
  for (const QString& line : lines) memoLines.push_back(line.toStdString());
  const bool firmwareLines = ClipboardText(memoLines).has_value();
  copyButton->setEnabled(firmwareLines);
  copyButton->setToolTip(
      firmwareLines ? tr("Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\"")
                    : tr("Nothing to copy: these results give no lines for \"Razor_AHRS.ino\""));
  const std::optional<QualityLine> quality = quality_ ? quality_() : std::nullopt;
  if (quality) {
    qualityLabel->setText(quality->text);
    QPalette palette = qualityLabel->palette();
    palette.setColor(QPalette::WindowText, quality->colour);
    qualityLabel->setPalette(palette);
  }
  qualityLabel->setVisible(quality.has_value());
  FitHeightToReport(lines);
  (firmwareLines ? static_cast<QWidget*>(copyButton) : okButton)->setFocus();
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
