#pragma once
// The calibration report: the Rmax/Rmin ratios and the firmware source lines of the
// selected calibration, refilled every time the window is shown, with a button that copies
// the source lines (the last eight) to the clipboard.

#include <QDialog>
#include <QStringList>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ahrs::ui {

class DialogService;

class TfmReport : public QDialog {
  Q_OBJECT
 public:
  using ReportLines = std::function<QStringList()>;
  TfmReport(ReportLines fillReport, DialogService& dialogs, QWidget* parent = nullptr);

  QWidget* Panel1;
  QPushButton* bOK;
  QPushButton* b2ClipBoard;
  QPlainTextEdit* Memo;

  // The memo's lines as filled (a long line wrapped on screen is still one line).
  QStringList Lines() const;

  void bOKClick() { accept(); }
  // Copies the last eight memo lines, each ended by "\r\n". With fewer lines there are no
  // source lines to copy: the clipboard is left alone and nothing is announced.
  void b2ClipBoardClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanel();

  // Sets the window colours and refills the memo.
  void FormShow();

  ReportLines fillReport_;
  DialogService& dialogs_;
};

}  // namespace ahrs::ui
