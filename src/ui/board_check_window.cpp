#include "ui/board_check_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "presentation/board_actions.h"
#include "presentation/guidance.h"
#include "ui/report_window.h"
#include "ui/style.h"

namespace ahrs::ui {
namespace {

const QColor kPlainText(235, 235, 235);
const QColor kFailedText(255, 120, 100);

QString Q(const std::string& text) { return QString::fromStdString(text); }

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

QString VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kGood:
      return BoardCheckWindow::tr("good");
    case Verdict::kFair:
      return BoardCheckWindow::tr("fair");
    case Verdict::kPoor:
      break;
  }
  return BoardCheckWindow::tr("poor");
}

}  // namespace

BoardCheckWindow::BoardCheckWindow(presentation::BoardActions& board, QWidget* parent)
    : QDialog(parent), board_(board) {
  setObjectName(QStringLiteral("fmBoardCheck"));
  setWindowTitle(tr("Check the board"));
  setModal(true);
  resize(1000, 620);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kWindowColour);
  setPalette(palette);
  setAutoFillBackground(true);

  instructionLabel = new QLabel(this);
  instructionLabel->setObjectName(QStringLiteral("lInstruction"));
  instructionLabel->setWordWrap(true);
  instructionLabel->setFont(StatusFont());
  SetTextColour(instructionLabel, kPlainText);

  progressBar = new QProgressBar(this);
  progressBar->setObjectName(QStringLiteral("pbCollect"));
  progressBar->setTextVisible(false);

  table = new QTableWidget(0, 4, this);
  table->setObjectName(QStringLiteral("tCheck"));
  table->setHorizontalHeaderLabels(
      {QString(), tr("the board now"), tr("ahrscope's calibration"), tr("verdict")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // The verdict column stays in sight at any width: the two columns of values share what
  // the names and the verdicts leave, their lines wrapped, and nothing scrolls sideways.
  QHeaderView* header = table->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Stretch);
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
  header->setStretchLastSection(false);
  table->setWordWrap(true);
  table->setTextElideMode(Qt::ElideNone);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont tableFont(QStringLiteral("monospace"));
  tableFont.setStyleHint(QFont::Monospace);
  tableFont.setPixelSize(15);
  table->setFont(tableFont);

  summaryLabel = new QLabel(this);
  summaryLabel->setObjectName(QStringLiteral("lSummary"));
  summaryLabel->setWordWrap(true);
  summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetTextColour(summaryLabel, kPlainText);

  startButton = new QPushButton(tr("Start"), this);
  startButton->setObjectName(QStringLiteral("bCheckStart"));
  startButton->setAutoDefault(false);
  cancelButton = new QPushButton(tr("Cancel"), this);
  cancelButton->setObjectName(QStringLiteral("bCheckCancel"));
  cancelButton->setAutoDefault(false);
  closeButton = new QPushButton(tr("Close"), this);
  closeButton->setObjectName(QStringLiteral("bCheckClose"));
  closeButton->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(startButton);
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);
  buttons->addWidget(closeButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(instructionLabel);
  layout->addWidget(progressBar);
  layout->addWidget(table, 1);
  layout->addWidget(summaryLabel);
  layout->addLayout(buttons);

  connect(startButton, &QPushButton::clicked, this, &BoardCheckWindow::onStartClicked);
  connect(cancelButton, &QPushButton::clicked, this, &BoardCheckWindow::onCancelClicked);
  connect(closeButton, &QPushButton::clicked, this, &BoardCheckWindow::reject);
}

void BoardCheckWindow::SetDurations(double turnSeconds, double holdSeconds) {
  turnSeconds_ = turnSeconds;
  holdSeconds_ = holdSeconds;
}

void BoardCheckWindow::showEvent(QShowEvent* event) {
  ShowReady();
  QDialog::showEvent(event);
}

void BoardCheckWindow::reject() {
  // Closing while the board streams ends the collection first; the window closes after.
  if (collecting_) {
    cancelled_ = true;
    return;
  }
  QDialog::reject();
}

void BoardCheckWindow::ShowReady() {
  const QString refusal = BlockText(board_.CheckRefusal());
  instructionLabel->setText(
      refusal.isEmpty()
          ? tr("Press Start, then turn the board slowly through several attitudes for %1 s. "
               "When told, set it down and hold it still for %2 s.")
                .arg(turnSeconds_)
                .arg(holdSeconds_)
          : refusal);
  SetTextColour(instructionLabel, refusal.isEmpty() ? kPlainText : kFailedText);
  startButton->setEnabled(refusal.isEmpty());
  startButton->setToolTip(refusal.isEmpty()
                              ? tr("Stream the board's raw and calibrated values side by side")
                              : refusal);
  cancelButton->setEnabled(false);
  progressBar->setRange(0, static_cast<int>(std::lround((turnSeconds_ + holdSeconds_) * 10)));
  progressBar->setValue(0);
}

void BoardCheckWindow::ShowProgress(double elapsed) {
  if (elapsed < 0.0) {
    instructionLabel->setText(tr("Asking the board for its calibration..."));
    return;
  }
  progressBar->setValue(std::min(progressBar->maximum(), static_cast<int>(elapsed * 10)));
  if (elapsed < turnSeconds_) {
    instructionLabel->setText(tr("Turn the board slowly through several attitudes... %1 s")
                                  .arg(std::ceil(turnSeconds_ - elapsed)));
  } else {
    instructionLabel->setText(
        tr("Now set the board down and hold it still... %1 s")
            .arg(std::max(0.0, std::ceil(turnSeconds_ + holdSeconds_ - elapsed))));
  }
}

void BoardCheckWindow::onStartClicked() {
  if (collecting_ || board_.CheckRefusal()) return;
  collecting_ = true;
  cancelled_ = false;
  startButton->setEnabled(false);
  closeButton->setEnabled(false);
  cancelButton->setEnabled(true);
  table->setRowCount(0);
  summaryLabel->clear();
  const presentation::CheckOutcome outcome =
      board_.Check(turnSeconds_ + holdSeconds_, [this](double elapsed) {
        ShowProgress(elapsed);
        return !cancelled_;
      });
  collecting_ = false;
  closeButton->setEnabled(true);
  ShowReady();
  ShowOutcome(outcome);
}

void BoardCheckWindow::ShowOutcome(const presentation::CheckOutcome& outcome) {
  if (!outcome.error.empty()) {
    summaryLabel->setText(Q(outcome.error));
    SetTextColour(summaryLabel, kFailedText);
    return;
  }
  const CheckComparison comparison = board_.Compare(outcome);
  table->setRowCount(static_cast<int>(comparison.rows.size()));
  for (int row = 0; row < table->rowCount(); ++row) {
    const CheckRow& r = comparison.rows[static_cast<std::size_t>(row)];
    table->setItem(row, 0, new QTableWidgetItem(Q(r.what)));
    table->setItem(row, 1, new QTableWidgetItem(Q(r.boardNow)));
    table->setItem(row, 2, new QTableWidgetItem(Q(r.ahrscope)));
    auto* verdict = new QTableWidgetItem(r.verdict ? VerdictWord(*r.verdict) : QString());
    if (r.verdict) {
      const presentation::LabelColour c = presentation::VerdictColour(*r.verdict);
      verdict->setBackground(QColor(c.r, c.g, c.b));
      verdict->setForeground(Qt::black);
    }
    table->setItem(row, 3, verdict);
  }
  QStringList lines;
  for (const std::string& line : comparison.summary) lines << Q(line);
  for (const std::string& line : comparison.notes) lines << Q(line);
  lines << tr("%1 frames.").arg(outcome.frames);
  summaryLabel->setText(lines.join(QLatin1Char('\n')));
  SetTextColour(summaryLabel, kPlainText);
}

}  // namespace ahrs::ui
