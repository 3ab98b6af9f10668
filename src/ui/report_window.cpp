#include "ui/report_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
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
// An 800 x 600 window with the usual frame has a client area of this size.
constexpr int kClientWidth = 792;
constexpr int kClientHeight = 566;

}  // namespace

TfmReport::TfmReport(ReportLines fillReport, DialogService& dialogs, QWidget* parent)
    : QDialog(parent), fillReport_(std::move(fillReport)), dialogs_(dialogs) {
  setObjectName(QStringLiteral("fmReport"));
  setWindowTitle(QStringLiteral("AHRS Calibration Report"));
  setModal(true);
  setFont(WindowFont());
  resize(kClientWidth, kClientHeight);
  setMinimumSize(640, 480);

  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(MemoFont());
  QPalette memoPalette = Memo->palette();
  memoPalette.setColor(QPalette::Base, kMemoColour);
  memoPalette.setColor(QPalette::Text, Qt::black);
  Memo->setPalette(memoPalette);

  lQuality = new QLabel(this);
  lQuality->setObjectName(QStringLiteral("lQuality"));
  lQuality->setWordWrap(true);
  lQuality->setContentsMargins(8, 4, 8, 4);
  lQuality->setFont(StatusFont());
  lQuality->hide();

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(kPanelHeight);
  Panel1->setAutoFillBackground(true);

  bOK = new QPushButton(QStringLiteral("OK"), Panel1);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setAutoDefault(false);
  b2ClipBoard = new QPushButton(QStringLiteral("Copy Results To ClipBoard"), Panel1);
  b2ClipBoard->setObjectName(QStringLiteral("b2ClipBoard"));
  b2ClipBoard->setAutoDefault(false);
  b2ClipBoard->setToolTip(
      QString::fromUtf8("Скопировать результаты в буфер для вставки в \"Razor_AHRS.ino\""));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(lQuality);
  layout->addWidget(Memo, 1);
  layout->addWidget(Panel1);

  connect(bOK, &QPushButton::clicked, this, &TfmReport::bOKClick);
  connect(b2ClipBoard, &QPushButton::clicked, this, &TfmReport::b2ClipBoardClick);
  setTabOrder(b2ClipBoard, bOK);
}

QStringList TfmReport::Lines() const {
  QStringList lines;
  for (QTextBlock block = Memo->document()->begin(); block.isValid(); block = block.next()) {
    lines << block.text();
  }
  return lines;
}

void TfmReport::b2ClipBoardClick() {
  std::vector<std::string> lines;
  for (const QString& line : Lines()) lines.push_back(line.toStdString());
  const std::optional<std::string> text = ClipboardText(lines);
  if (!text) return;  // no source lines: the clipboard keeps what it had
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(*text));
  dialogs_.ShowMessage(MessageKind::Information, QStringLiteral("Information"),
                       QStringLiteral("Result report is copied in ClipBoard"));
}

void TfmReport::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfmReport::FormShow() {
  for (QWidget* w : {static_cast<QWidget*>(this), Panel1}) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, kWindowColour);
    w->setPalette(palette);
  }
  setAutoFillBackground(true);
  // The report reflects the main window at the moment it is opened.
  const QStringList lines = fillReport_ ? fillReport_() : QStringList();
  Memo->setPlainText(lines.join(QLatin1Char('\n')));
  Memo->moveCursor(QTextCursor::Start);
  const std::optional<QualityLine> quality = quality_ ? quality_() : std::nullopt;
  if (quality) {
    lQuality->setText(quality->text);
    QPalette palette = lQuality->palette();
    palette.setColor(QPalette::WindowText, quality->colour);
    lQuality->setPalette(palette);
  }
  lQuality->setVisible(quality.has_value());
  b2ClipBoard->setFocus();
}

void TfmReport::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutPanel();
}

void TfmReport::LayOutPanel() {
  const int width = this->width();  // the panel spans the whole window
  bOK->setGeometry(width - kOkRight - kOkWidth, kButtonTop, kOkWidth, kButtonHeight);
  const int copyWidth = std::max(kCopyMinimumWidth, width - kCopyLeft - kCopyRight);
  b2ClipBoard->setGeometry(kCopyLeft, kButtonTop, copyWidth, kButtonHeight);
}

}  // namespace ahrs::ui
