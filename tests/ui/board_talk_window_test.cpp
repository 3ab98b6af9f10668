// The report window and Check board against the simulated board on a pseudo-terminal: the
// report in the dialect of the board's "#p" answer, Send to board on firmware 1.6, and a
// check of the board before and after the send.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "board_window_test.h"
#include "support/window_driver.h"
#include "ui/board_check_window.h"
#include "ui/main_window.h"
#include "ui/report_window.h"

namespace ahrs::ui {
namespace {

using testing::BoardWindowTest;
using testing::WaitUntil;

class BoardTalkWindowTest : public BoardWindowTest {
 protected:
  void Open(sim::FirmwareVersion firmware) {
    sim::SimulatorOptions options;
    options.firmware = firmware;
    options.frameRateHz = 160;
    options.motionSpeed = 2.0;  // a short capture still sweeps every direction
    std::string device;
    StartBoard(options, device);
    if (HasFatalFailure()) return;
    ShowWindow({device}, WindowOptions(false));
    window->modeBox->setCurrentIndex(1);
    window->connectButton->click();
    ASSERT_TRUE(window->link().deviceFound());
    ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000));
  }

  // Runs `inside` while `dialog` is open (modal, as the buttons open them), then closes it.
  void WhileOpen(QDialog& dialog, const std::function<void()>& inside) {
    QTimer::singleShot(0, &dialog, [&] {
      inside();
      dialog.done(0);
    });
    dialog.exec();
  }

  // Checks the board for a short turn-and-hold; the summary under the table.
  QString CheckBoard() {
    QString summary;
    WhileOpen(*window->checkWindow, [&] {
      window->checkWindow->SetDurations(1.5, 1.0);
      EXPECT_TRUE(window->checkWindow->startButton->isEnabled());
      window->checkWindow->startButton->click();  // returns when the collection is done
      QTableWidget& table = *window->checkWindow->table;
      EXPECT_GT(table.rowCount(), 5);
      // Every row of figures names its unit; a row without a name continues the one above.
      for (int row = 0; row < table.rowCount(); ++row) {
        const QString what = table.item(row, 0)->text();
        EXPECT_TRUE(
            what.isEmpty() ||
            QRegularExpression(R"(\((counts|ratio|% of .*|256 / .*)\)$)").match(what).hasMatch())
            << what.toStdString();
        if (what.startsWith("Gyroscope mean at rest") && table.item(row, 1)->text() != "-") {
          EXPECT_TRUE(table.item(row, 1)->text().endsWith(" deg/s)"))
              << table.item(row, 1)->text().toStdString();
        }
      }
      summary = window->checkWindow->summaryLabel->text();
    });
    return summary;
  }
};

TEST_F(BoardTalkWindowTest, SendsTheShownCalibrationAndTheCheckSeesItTake) {
  Open(sim::FirmwareVersion::k1_6);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(window->checkButton->isVisible());
  EXPECT_TRUE(window->checkButton->isEnabled());
  window->startButton->click();
  EXPECT_FALSE(window->checkButton->isEnabled()) << "no check during a capture";
  ASSERT_TRUE(WaitUntil([&] { return window->session().store().sampleCount >= 1200; }, 30000));
  window->startButton->click();
  ASSERT_TRUE(window->session().hasCalibration());
  ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000));

  // The flashed defaults are not ahrscope's calibration.
  const QString before = CheckBoard();
  EXPECT_TRUE(before.contains("Magnetometer: the board applies another calibration"))
      << before.toStdString();
  EXPECT_EQ(window->link().boardAnswer().firmware, BoardFirmware::kAnswers) << "the check asked #p";

  ReportWindow& report = *window->reportWindow;
  QString result;
  WhileOpen(report, [&] {
    EXPECT_EQ(report.dialect(), FirmwareDialect::kVariable);
    EXPECT_TRUE(report.Lines().contains("boolean CALIBRATION__MAGN_USE_EXTENDED = true;"));
    EXPECT_TRUE(report.boardLabel->text().contains("1.5.2 or later"));
    // The operator pastes into an older firmware: the switch rewrites the lines.
    report.dialectBox->setCurrentIndex(0);
    EXPECT_TRUE(report.Lines().contains("#define CALIBRATION__MAGN_USE_EXTENDED true"));
    // Sent while the 1.4 lines are shown: the report turns to the lines that build on the
    // board that took them, and the message names them.
    ASSERT_TRUE(report.sendButton->isEnabled()) << report.sendButton->toolTip().toStdString();
    report.sendButton->click();
    result = report.sendResultLabel->text();
    EXPECT_EQ(report.dialect(), FirmwareDialect::kVariable);
    EXPECT_TRUE(report.Lines().contains("boolean CALIBRATION__MAGN_USE_EXTENDED = true;"));
    // Switched away again, the message no longer points at the lines shown.
    report.dialectBox->setCurrentIndex(0);
    const QString switched = report.sendResultLabel->text();
    EXPECT_TRUE(switched.contains("would not build on this board")) << switched.toStdString();
  });
  EXPECT_TRUE(result.startsWith("The board took all")) << result.toStdString();
  EXPECT_TRUE(result.contains("until the board resets")) << result.toStdString();
  EXPECT_TRUE(result.contains("1.5.2 and later")) << result.toStdString();
  EXPECT_FALSE(result.contains("would not build")) << result.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000))
      << "acquisition goes on after the send";

  const QString after = CheckBoard();
  EXPECT_TRUE(after.contains("Magnetometer: the board applies ahrscope's calibration"))
      << after.toStdString();
}

// A 1.4 board is silent on "#p": the report takes its `#define` dialect and Send is disabled
// with the reason in its hint.
TEST_F(BoardTalkWindowTest, ABoardOfGeneration14GetsDefineLinesAndNoSend) {
  Open(sim::FirmwareVersion::k1_4);
  if (HasFatalFailure()) return;
  ReportWindow& report = *window->reportWindow;
  report.SetDialect(FirmwareDialect::kVariable);  // left so by an earlier showing
  WhileOpen(report, [&] {
    ASSERT_TRUE(WaitUntil(
        [&] { return window->link().boardAnswer().firmware != BoardFirmware::kNotAsked; }, 5000));
    EXPECT_EQ(report.dialect(), FirmwareDialect::kDefine);
    EXPECT_TRUE(report.boardLabel->text().contains("firmware 1.4"));
    EXPECT_FALSE(report.sendButton->isEnabled());
    EXPECT_TRUE(report.sendButton->toolTip().contains("older than 1.5.2"));
  });
  EXPECT_EQ(window->link().boardAnswer().firmware, BoardFirmware::kSilent);
  EXPECT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000));
}

}  // namespace
}  // namespace ahrs::ui
