#pragma once
// The calibration report: the Rmax/Rmin ratios and the firmware source lines of the
// selected calibration, refilled every time the window is shown, with a button that copies
// the source lines (the last eight) to the clipboard.

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ahrs::ui {

class DialogService;

// The capture's verdict as the report window shows it, above the memo.
struct QualityLine {
  QString text;
  QColor colour;
};

class ReportWindow : public QDialog {
  Q_OBJECT
 public:
  using ReportLines = std::function<QStringList()>;
  using ReportQuality = std::function<std::optional<QualityLine>()>;
  ReportWindow(ReportLines fillReport, DialogService& dialogs, QWidget* parent = nullptr);

  // Asked each time the window is shown; no line (or no provider) hides the label.
  void SetQualityProvider(ReportQuality quality) { quality_ = std::move(quality); }

  // The verdict, coverage and spread of the samples, colour-coded. A label of its own:
  // the memo's lines are the fixed format that the clipboard copies.
  QLabel* qualityLabel;
  QWidget* buttonPanel;
  QPushButton* okButton;
  QPushButton* copyButton;
  QPlainTextEdit* memo;

  // The memo's lines as filled (a long line wrapped on screen is still one line).
  QStringList Lines() const;

  void onOkClicked() { accept(); }
  // Copies the last eight memo lines, each ended by "\r\n". With fewer lines there are no
  // source lines to copy: the clipboard is left alone and nothing is announced.
  void onCopyClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOutPanel();

  // Sets the window colours and refills the memo.
  void WindowShown();
  // Makes the window tall enough to show the whole report, within the screen.
  void FitHeightToReport(const QStringList& lines);

  ReportLines fillReport_;
  ReportQuality quality_;
  DialogService& dialogs_;
};

}  // namespace ahrs::ui
