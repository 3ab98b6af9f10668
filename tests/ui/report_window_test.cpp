#include "ui/report_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "recording_dialogs.h"
#include "workflow/report.h"

namespace ahrs::ui {
namespace {

using testing::RecordingDialogs;

QStringList ExtendedReport() {
  return {"Extended Calibration",
          "Input  Rmax/Rmin = 1.500",
          "Output Rmax/Rmin = 1.010",
          "",
          "if this you approach then do next:",
          "",
          "In the Razor_AHRS.ino, under 'SENSOR CALIBRATION' find the section that reads "
          "'Magnetometer (extended calibration)'",
          "Replace the existing 3 lines with these 7 lines:",
          "",
          "#define CALIBRATION__MAGN_USE_EXTENDED true",
          "const float magn_ellipsoid_center[3] =",
          "\t{ -12.500000, 3.000000, 0.000000 };",
          "const float magn_ellipsoid_transform[3][3] =   {",
          "\t{ 1.000000,   0.000000,   0.000000 },",
          "\t{ 0.000000,   1.000000,   0.000000 },",
          "\t{ 0.000000,   0.000000,   1.000000 } };",
          ""};
}

class ReportWindowTest : public ::testing::Test {
 protected:
  RecordingDialogs dialogs;
  QStringList report = ExtendedReport();
  int fills = 0;
  std::vector<FirmwareDialect> asked;
  // The memo's lines as given, and the clipboard's text made from them as the report does.
  ReportWindow window{[this](FirmwareDialect dialect) {
                        ++fills;
                        asked.push_back(dialect);
                        std::vector<std::string> lines;
                        for (const QString& line : report) lines.push_back(line.toStdString());
                        ReportContent content{report, std::nullopt};
                        if (auto text = ClipboardText(lines)) {
                          content.clipboard = QString::fromStdString(*text);
                        }
                        return content;
                      },
                      dialogs};

  // Shows the window modally and closes it from inside its own loop, as the OK button does.
  void OpenAndClose() {
    QTimer::singleShot(0, &window, [this] { window.okButton->click(); });
    window.exec();
  }
};

TEST_F(ReportWindowTest, LayoutAndTexts) {
  EXPECT_EQ(window.windowTitle(), "AHRS Calibration Report");
  EXPECT_EQ(window.copyButton->text(), "Copy Results To ClipBoard");
  EXPECT_EQ(window.copyButton->toolTip(),
            "Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\"");
  EXPECT_TRUE(window.memo->isReadOnly());
  EXPECT_EQ(window.memo->palette().color(QPalette::Base), QColor(255, 251, 240));

  window.resize(792, 566);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.buttonPanel->height(), 48);
  EXPECT_EQ(window.buttonPanel->geometry().bottom(), window.height() - 1);
  EXPECT_EQ(window.okButton->geometry(), QRect(647, 7, 136, 33));
  EXPECT_EQ(window.copyButton->geometry(), QRect(256, 7, 289, 33));
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(32, 0, 48));
  // No capture to draw: the memo alone, without a tab bar.
  EXPECT_EQ(window.tabs->currentWidget(), window.memo);
  EXPECT_FALSE(window.tabs->isTabVisible(1));
  EXPECT_FALSE(window.tabs->tabBar()->isVisible());

  // OK keeps its distance to the right edge, the copy button stretches.
  window.resize(1000, 600);
  QApplication::processEvents();
  EXPECT_EQ(window.okButton->geometry(), QRect(1000 - 9 - 136, 7, 136, 33));
  EXPECT_EQ(window.copyButton->geometry(), QRect(256, 7, 1000 - 256 - 247, 33));
  window.hide();
}

TEST_F(ReportWindowTest, RefilledOnEveryShowing) {
  OpenAndClose();
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(window.Lines(), report);
  EXPECT_EQ(window.Lines().size(), 17);

  report = QStringList{"Select Standard or Extended calibration then click Report"};
  OpenAndClose();
  EXPECT_EQ(fills, 2);
  EXPECT_EQ(window.Lines(), report);
}

// The verdict stands above the memo, asked for on every showing; it never enters the memo,
// whose lines the clipboard and the command line rely on.
TEST_F(ReportWindowTest, QualityLabelAboveTheMemoOnlyWhenThereIsAVerdict) {
  std::optional<QualityLine> quality = QualityLine{
      "Capture: fair, coverage 71 %, spread 1.2 %\n"
      "Turn it over and capture again.",
      QColor(255, 230, 0)};
  window.SetQualityProvider([&] { return quality; });
  bool shown = false;
  QTimer::singleShot(0, &window, [&] {
    shown = window.qualityLabel->isVisible();
    EXPECT_LT(window.qualityLabel->geometry().bottom(), window.memo->mapTo(&window, QPoint()).y());
    window.okButton->click();
  });
  window.exec();
  EXPECT_TRUE(shown);
  EXPECT_EQ(window.qualityLabel->text(), quality->text);
  EXPECT_EQ(window.qualityLabel->palette().color(QPalette::WindowText), QColor(255, 230, 0));
  EXPECT_EQ(window.Lines(), report);

  quality.reset();
  QTimer::singleShot(0, &window, [&] {
    shown = window.qualityLabel->isVisible();
    window.okButton->click();
  });
  window.exec();
  EXPECT_FALSE(shown);
}

TEST_F(ReportWindowTest, CopyTakesTheLastEightLines) {
  OpenAndClose();
  QGuiApplication::clipboard()->setText("before");
  window.onCopyClicked();

  // With this system's line ends, ready to paste into the sketch.
#if defined(Q_OS_WIN)
  const QString lineEnd = "\r\n";
#else
  const QString lineEnd = "\n";
#endif
  const QStringList lines = ExtendedReport().mid(9);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), lines.join(lineEnd) + lineEnd);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Information);
  EXPECT_EQ(dialogs.messages[0].caption, "Information");
  EXPECT_EQ(dialogs.messages[0].text, "Result report is copied in ClipBoard");
}

// No firmware lines (nothing selected, a refused fit): Copy is disabled and its hint says
// why; a report with them enables it again.
TEST_F(ReportWindowTest, CopyWithoutSourceLinesIsDisabledAndLeavesTheClipboardAlone) {
  for (const QStringList& lines :
       {QStringList{"Select Standard or Extended calibration then click Report"},
        QStringList{"The fit was refused:", "the samples lie on a plane"}}) {
    report = lines;
    OpenAndClose();
    EXPECT_FALSE(window.copyButton->isEnabled()) << lines.join("|").toStdString();
    EXPECT_EQ(window.copyButton->toolTip(),
              "Nothing to copy: these results give no lines for \"Razor_AHRS.ino\"");
  }
  report = ExtendedReport();
  OpenAndClose();
  EXPECT_TRUE(window.copyButton->isEnabled());
  EXPECT_EQ(window.copyButton->toolTip(),
            "Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\"");

  report = QStringList{"Select Standard or Extended calibration then click Report"};
  OpenAndClose();
  QGuiApplication::clipboard()->setText("before");
  window.onCopyClicked();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_TRUE(dialogs.messages.empty());
}

// The window grows to show the whole report where the screen has room, and no taller; the
// scroll bar's handle is drawn darker than its groove.
TEST_F(ReportWindowTest, TallEnoughForTheWholeReportWithinTheScreen) {
  const int available = window.screen()->availableGeometry().height() - 40;
  for (const int extraLines : {0, 40}) {
    SCOPED_TRACE(extraLines);
    report = ExtendedReport();
    for (int i = 0; i < extraLines; ++i) report << QString("line %1").arg(i);
    window.resize(792, 566);
    QTimer::singleShot(0, &window, [&] {
      QScrollBar* bar = window.memo->verticalScrollBar();
      if (window.height() < available) {
        EXPECT_EQ(bar->maximum(), 0) << "lines hidden below the memo";
      } else {
        EXPECT_EQ(window.height(), available);
        EXPECT_GT(bar->maximum(), 0);
      }
      EXPECT_GE(window.height(), 566);
      window.okButton->click();
    });
    window.exec();
  }
  const QPalette bar = window.memo->verticalScrollBar()->palette();
  EXPECT_LT(bar.color(QPalette::Button).lightness(), bar.color(QPalette::Window).lightness());
}

// Without a board the operator chooses the dialect: the switch refills the memo in it and
// the choice stands on the next showing; Send stays disabled with the reason in its hint.
TEST_F(ReportWindowTest, DialectSwitchWithoutABoard) {
  OpenAndClose();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), FirmwareDialect::kDefine);
  window.dialectBox->setCurrentIndex(1);
  EXPECT_EQ(asked.back(), FirmwareDialect::kVariable);
  EXPECT_EQ(window.dialect(), FirmwareDialect::kVariable);
  EXPECT_FALSE(window.sendButton->isEnabled());
  EXPECT_FALSE(window.sendButton->toolTip().isEmpty());
  OpenAndClose();
  EXPECT_EQ(asked.back(), FirmwareDialect::kVariable);
}

}  // namespace
}  // namespace ahrs::ui
