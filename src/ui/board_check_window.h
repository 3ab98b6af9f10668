#pragma once
// Check the board: for a short turn-and-hold the board streams its raw and its own
// calibrated values side by side; the window then shows "the board now" against
// "ahrscope's calibration", each quality measure with its verdict. The collection shows its
// progress, tells the operator when to turn and when to hold still, and can be cancelled.

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace ahrs::presentation {
class BoardActions;
struct CheckOutcome;
}  // namespace ahrs::presentation

namespace ahrs::ui {

class BoardCheckWindow : public QDialog {
  Q_OBJECT
 public:
  BoardCheckWindow(presentation::BoardActions& board, QWidget* parent = nullptr);

  // How long the board is turned, then held still (seconds).
  void SetDurations(double turnSeconds, double holdSeconds);

  QLabel* instructionLabel;
  QProgressBar* progressBar;
  QPushButton* startButton;
  QPushButton* cancelButton;
  QPushButton* closeButton;
  // Rows: the measures; columns: what, the board now, ahrscope's calibration, verdict.
  QTableWidget* table;
  QLabel* summaryLabel;

  // Collects and shows the outcome; returns when done or cancelled.
  void onStartClicked();
  void onCancelClicked() { cancelled_ = true; }
  bool collecting() const { return collecting_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void ShowOutcome(const presentation::CheckOutcome& outcome);
  // The prompt and the bar for `elapsed` seconds of collection (negative: asking the board).
  void ShowProgress(double elapsed);
  void ShowReady();

  presentation::BoardActions& board_;
  double turnSeconds_ = 6.0;
  double holdSeconds_ = 4.0;
  bool collecting_ = false;
  bool cancelled_ = false;
};

}  // namespace ahrs::ui
