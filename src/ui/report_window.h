#pragma once
// The calibration report: the Rmax/Rmin ratios and the firmware source lines of the
// selected calibration (then the accelerometer's and the gyroscope's), refilled every time
// the window is shown, with a button that copies the source lines shown to the clipboard.
// The lines are written in the connected board's dialect once it has answered "#p"; a
// switch writes them for the other generation. Send to board writes the shown calibration
// into a 1.5.2+ board's RAM and reads it back.

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "presentation/board_actions.h"
#include "workflow/firmware_lines.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ahrs::ui {

class DialogService;

// What the memo shows and what Copy puts on the clipboard ("\r\n" line ends; none: nothing
// to paste).
struct ReportContent {
  QStringList lines;
  std::optional<QString> clipboard;
};

// The capture's verdict as the report window shows it, above the memo.
struct QualityLine {
  QString text;
  QColor colour;
};

// The reason a board action is not possible, for a hint or a label; empty for none.
QString BlockText(std::optional<presentation::BoardActions::Block> block);

class ReportWindow : public QDialog {
  Q_OBJECT
 public:
  using ReportFill = std::function<ReportContent(FirmwareDialect)>;
  using ReportQuality = std::function<std::optional<QualityLine>()>;
  ReportWindow(ReportFill fillReport, DialogService& dialogs, QWidget* parent = nullptr);

  // The board the dialect and Send to board are about; null (the default): no board, the
  // dialect is the operator's, Send is disabled.
  void SetBoard(presentation::BoardActions* board) { board_ = board; }

  // Asked each time the window is shown; no line (or no provider) hides the label.
  void SetQualityProvider(ReportQuality quality) { quality_ = std::move(quality); }

  // The verdict, coverage and spread of the samples, colour-coded. A label of its own:
  // the memo's lines are the fixed format that the clipboard copies.
  QLabel* qualityLabel;
  QWidget* buttonPanel;
  QPushButton* okButton;
  QPushButton* copyButton;
  QPlainTextEdit* memo;
  // Above the memo: the dialect switch, what the board said, and Send to board.
  QWidget* boardBar;
  QComboBox* dialectBox;
  QLabel* boardLabel;
  QPushButton* sendButton;
  // Under the bar: the outcome of the last send, until the window is shown again.
  QLabel* sendResultLabel;

  FirmwareDialect dialect() const;
  void SetDialect(FirmwareDialect dialect);

  // The memo's lines as filled (a long line wrapped on screen is still one line).
  QStringList Lines() const;

  void onOkClicked() { accept(); }
  // Copies the source lines shown, in the dialect shown. Without source lines the
  // clipboard is left alone and nothing is announced.
  void onCopyClicked();
  // Writes the shown calibration into the board and says whether every value took.
  void onSendClicked();
  // Asks the board for its answer to "#p" unless this connection has it, then writes the
  // report in its dialect. Runs just after the window is shown.
  void AskBoard();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanel();

  // Sets the window colours and refills the memo.
  void WindowShown();
  // Makes the window tall enough to show the whole report, within the screen.
  void FitHeightToReport(const QStringList& lines);
  // The memo in the dialect chosen.
  void Refill();
  // The board's part: what it answered, and whether Send is possible (with the reason).
  void ShowBoardState();
  void ShowSendResult(const QString& text, const QColor& colour);
  // After a send every value took: where to copy the lines from to keep them, in the
  // board's dialect; when another dialect is shown, how to get the board's lines back.
  QString SentText() const;

  // The values the last send wrote, all taken; none before a send or after a failed one.
  std::optional<int> sentValues_;
  FirmwareDialect sentDialect_ = FirmwareDialect::kVariable;

  ReportFill fillReport_;
  presentation::BoardActions* board_ = nullptr;
  std::optional<QString> clipboard_;
  ReportQuality quality_;
  DialogService& dialogs_;
};

}  // namespace ahrs::ui
