// The whole operator's road against the simulated board on a pseudo-terminal: connect,
// mode Calibration, capture, stop, clouds and result, report, clipboard, save, load.
// Runs on the offscreen platform without the 3D view; one test with the OpenGL view runs
// when an X display is there (scripts/test provides one through xvfb-run).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <vector>

#include "board_window_test.h"
#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/window_driver.h"
#include "ui/bevel_panel.h"
#include "ui/coverage_map.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "workflow/sample_file.h"

#if defined(AHRSCOPE_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace ahrs::ui {
namespace {

using testing::BoardWindowTest;
using testing::RunFor;
using testing::WaitUntil;

// The simulated board tumbles through all directions in about 13 s; this many samples at
// the line's full rate cover enough of them for the ellipsoid fit.
constexpr int kCaptureSamples = 2000;

// Gives the window the keyboard focus as a window manager does when the operator returns
// to it (Xvfb runs without one, so nothing would).
void GiveFocusAsAWindowManagerWould(QWidget& window) {
#if defined(AHRSCOPE_HAVE_XCB)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                      static_cast<xcb_window_t>(window.winId()), XCB_CURRENT_TIME);
  xcb_flush(x11->connection());
#else
  window.activateWindow();
#endif
}

class WindowFlowTest : public BoardWindowTest {
 protected:
  void Open(bool withOpenGL) {
    sim::SimulatorOptions simOptions;
    simOptions.frameRateHz = 160;
    std::string device;
    StartBoard(simOptions, device);
    if (HasFatalFailure()) return;
    ShowWindow({device}, WindowOptions(withOpenGL));
  }

  void Connect() {
    window->connectButton->click();  // the scan runs to its end inside the click
    ASSERT_TRUE(window->link().deviceFound());
    ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000));
  }
};

TEST_F(WindowFlowTest, ConnectCaptureReportSaveLoad) {
  Open(false);
  Connect();
  const std::string device = board->DevicePath();
  // The log as the link keeps it (the view wraps it left of the port box).
  EXPECT_EQ(window->link().statusLog().text(),
            "\r\n\r\n\r\nConnecting to " + device +
                "... OK\r\nTrying to find AHRS RAZOR... OK\r\nSynchronizing... OK\r\n");
  EXPECT_TRUE(window->scene().statusText.visible);
  EXPECT_EQ(window->connectButton->text(), "Disconnect");
  EXPECT_TRUE(window->timers().acquisitionOn());
  EXPECT_TRUE(window->timers().watchdogOn());
  // The readout runs and the head turns with the board.
  ASSERT_TRUE(
      WaitUntil([&] { return window->scene().readoutText.text.rfind("Y:", 0) == 0; }, 3000));

  window->modeBox->setCurrentIndex(1);
  EXPECT_EQ(window->windowTitle(), "AHRS RAZOR calibration");
  EXPECT_TRUE(window->startButton->isVisible());
  ASSERT_TRUE(
      WaitUntil([&] { return window->scene().readoutText.text.rfind("MagX:", 0) == 0; }, 5000));
  EXPECT_TRUE(window->scene().rawMarker.visible);

  window->startButton->click();
  EXPECT_EQ(window->startButton->text(), "Stop");
  EXPECT_FALSE(window->modeBox->isEnabled());
  EXPECT_FALSE(window->connectButton->isVisible());
  ASSERT_TRUE(
      WaitUntil([&] { return window->session().store().sampleCount >= kCaptureSamples; }, 30000));
  // While capturing: the coverage beside the count and percentage, the map of the same
  // tick beside it, no verdict yet.
  const std::string progress = window->scene().resultText.text;
  std::smatch covered;
  ASSERT_TRUE(std::regex_match(progress, covered, std::regex("\r\n\\d+ \\d+%, (\\d+) % covered")))
      << progress;
  const DirectionCoverage live = window->coverageMap->coverage();
  EXPECT_GT(live.covered, 0);
  EXPECT_EQ(std::stol(covered[1]), std::lround(live.fraction() * 100.0));
  EXPECT_TRUE(window->coverageMap->isVisible());
  EXPECT_FALSE(window->scene().verdictText.visible);
  window->startButton->click();

  const int count = window->session().store().sampleCount;
  EXPECT_EQ(window->startButton->text(), "Start");
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(window->modeBox->isEnabled());
  EXPECT_TRUE(window->connectButton->isVisible());
  EXPECT_TRUE(window->saveButton->isVisible());
  EXPECT_TRUE(window->reportButton->isVisible());
  EXPECT_TRUE(window->extendedPanel->isVisible());
  EXPECT_EQ(window->scene().extendedCloud.cloud.positions().size(), static_cast<size_t>(count));
  EXPECT_EQ(window->scene().inputCloud.cloud.positions().size(), static_cast<size_t>(count));
  // A capture through all directions has a refined calibration, and it is shown first.
  ASSERT_TRUE(window->session().hasRefinedCalibration()) << window->session().refinedFit().status;
  EXPECT_TRUE(window->refinedBox->isChecked());
  EXPECT_TRUE(window->refinedBox->isEnabled());
  EXPECT_FALSE(window->extendedBox->isChecked());
  EXPECT_TRUE(window->scene().refinedCloud.visible);
  EXPECT_FALSE(window->scene().extendedCloud.visible);
  EXPECT_EQ(window->scene().refinedCloud.cloud.positions().size(), static_cast<size_t>(count));
  EXPECT_TRUE(window->scene().correctedMarker.visible);
  EXPECT_EQ(window->scene().resultText.text.rfind(std::to_string(count) + " p\r\nRmax/Rmin: ", 0),
            0u)
      << window->scene().resultText.text;
  // The verdict on the whole capture, and its directions on the map.
  EXPECT_TRUE(window->scene().verdictText.visible);
  EXPECT_EQ(window->scene().verdictText.text.rfind("Capture: ", 0), 0u);
  EXPECT_EQ(window->coverageMap->coverage().cells, window->session().quality().cells.cells);
  // The operator can switch back to Extended.
  window->extendedBox->click();
  EXPECT_FALSE(window->refinedBox->isChecked());
  EXPECT_TRUE(window->scene().extendedCloud.visible);
  EXPECT_FALSE(window->scene().refinedCloud.visible);

  // The report window, opened by the button; copy, then OK.
  QStringList memo;
  QTimer::singleShot(0, window.get(), [&] {
    memo = window->reportWindow->Lines();
    window->reportWindow->copyButton->click();
    window->reportWindow->okButton->click();
  });
  window->reportButton->click();
  // The magnetometer's 17 lines, then the accelerometer's and the gyroscope's: a tumble
  // has no still moments, so each says why it has no lines, and only the magnetometer's
  // source lines are copied.
  ASSERT_EQ(memo.size(), 21);
  EXPECT_EQ(memo[0], "Extended Calibration");
  EXPECT_EQ(memo[9], "#define CALIBRATION__MAGN_USE_EXTENDED true");
  EXPECT_TRUE(memo[18].startsWith("Accelerometer: not calibrated: ")) << memo[18].toStdString();
  EXPECT_TRUE(memo[20].startsWith("Gyroscope: not calibrated: ")) << memo[20].toStdString();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), memo.mid(9, 8).join("\n") + "\n");
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Result report is copied in ClipBoard");

  // A capture with frames is proposed as a whole capture (*.csv, every sensor); the
  // magnetometer's *.float is the second choice, and saving one says what it leaves out.
  const SampleStore::SampleSet captured = window->session().store().rawSamples;
  const ExtendedCalibration fitted = window->session().extendedCalibration();
  ASSERT_FALSE(window->session().frames().empty());
  dialogs.saveNames = {folder.filePath("MagRow000.float")};
  ASSERT_TRUE(window->SaveSampleFile());
  EXPECT_EQ(dialogs.proposedSaveNames, QStringList{folder.filePath("Capture000.csv")});
  ASSERT_EQ(dialogs.saveFilters.size(), 1);
  EXPECT_TRUE(dialogs.saveFilters[0].startsWith("Whole capture, all sensors (*.csv);;"))
      << dialogs.saveFilters[0].toStdString();
  EXPECT_TRUE(dialogs.saveFilters[0].contains("(*.float)"));
  EXPECT_EQ(QFile(folder.filePath("MagRow000.float")).size(), count * kSampleRecordBytes);
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.messages[1].text.contains("magnetometer's samples only"))
      << dialogs.messages[1].text.toStdString();
  // The frames are still unsaved: closing would ask for them.
  dialogs.saveAnswers = {SaveAnswer::Cancel};
  EXPECT_FALSE(window->close());
  ASSERT_EQ(dialogs.questions.size(), 1);
  EXPECT_TRUE(dialogs.questions[0].contains("Only the magnetometer's samples"))
      << dialogs.questions[0].toStdString();
  // Once the whole capture is in a *.csv, a *.float written after it leaves nothing unsaved.
  dialogs.saveNames = {folder.filePath("Capture000.csv"), folder.filePath("again.float")};
  ASSERT_TRUE(window->SaveSampleFile());
  ASSERT_TRUE(window->SaveSampleFile());
  dialogs.questions.clear();
  window->onLoadClicked();  // the open dialog is cancelled
  EXPECT_TRUE(dialogs.questions.isEmpty()) << dialogs.questions.join('\n').toStdString();

  window->startButton->click();  // a new capture empties the store ...
  RunFor(200);
  window->startButton->click();
  const int newCount = window->session().sampleCount();
  ASSERT_GT(newCount, 0);
  dialogs.questions.clear();
  dialogs.saveAnswers = {SaveAnswer::Discard};  // the new capture was never saved
  dialogs.openNames = {folder.filePath("MagRow000.float")};
  window->onLoadClicked();  // ... and the file brings the old samples back
  EXPECT_TRUE(dialogs.openFilters.value(0).startsWith("Capture files (*.csv *.float);;"))
      << dialogs.openFilters.value(0).toStdString();
  EXPECT_EQ(dialogs.questions,
            QStringList{QString("Question|Save the %1 samples of this capture?").arg(newCount)});
  ASSERT_EQ(window->session().store().sampleCount, count);
  EXPECT_EQ(std::memcmp(window->session().store().rawSamples.data(), captured.data(),
                        sizeof(MagSample) * count),
            0);
  EXPECT_EQ(std::memcmp(&window->session().extendedCalibration(), &fitted, sizeof fitted), 0);
  EXPECT_EQ(window->scene().extendedCloud.cloud.positions().size(), static_cast<size_t>(count));

  // Disconnect: the board's markers go, the data stay. (A conversation with the board that
  // the report began, #p, ends first: on a slow machine it may still be under way.)
  window->connectButton->click();
  ASSERT_TRUE(WaitUntil([&] { return window->connectButton->text() == "Connect"; }, 5000));
  EXPECT_EQ(window->link().statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n");
  EXPECT_FALSE(window->startButton->isVisible());
  EXPECT_FALSE(window->scene().rawMarker.visible);
  EXPECT_TRUE(window->scene().refinedCloud.visible);  // the loaded samples' refined fit
}

// A full store ends the capture inside the acquisition tick; when the fit refuses, its
// Warning must not open there: in the box's event loop the ticks would find the line busy,
// no frame would be read and the watchdog would drop the board.
TEST_F(WindowFlowTest, RefusedFitAtAFullStoreKeepsTheBoard) {
  Open(false);
  Connect();
  window->modeBox->setCurrentIndex(1);
  ASSERT_TRUE(
      WaitUntil([&] { return window->scene().readoutText.text.rfind("MagX:", 0) == 0; }, 5000));
  window->startButton->click();
  // A flat ring, as from a board turned about one axis only, fills the store; the next
  // frame ends the capture.
  CalibrationSession& session = window->session();
  for (int i = 0; i < kMaxSamples; ++i) {
    const double a = 2.0 * M_PI * i / kMaxSamples;
    session.AppendSample({static_cast<float>(30 + 400 * std::cos(a)),
                          static_cast<float>(-20 + 400 * std::sin(a)), 150.0f});
  }

  bool openedInsideTheTick = true;
  bool linkUpAfterTheBox = false;
  int framesDuringTheBox = 0;
  dialogs.onMessage = [&](const testing::ShownMessage&) {
    openedInsideTheTick = window->link().tickBusy();
    RunFor(2500);  // someone reads the box; the timers run in its event loop
    framesDuringTheBox = window->link().framesThisSecond();
    linkUpAfterTheBox = window->link().deviceFound() && window->link().streamSynced();
  };
  ASSERT_TRUE(WaitUntil([&] { return !dialogs.messages.empty(); }, 8000));

  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::FitRefused);
  EXPECT_EQ(dialogs.messages[0].text.toStdString(), kNotAnEllipsoidMessage);
  EXPECT_FALSE(openedInsideTheTick);
  EXPECT_TRUE(linkUpAfterTheBox);
  EXPECT_GT(framesDuringTheBox, 0);
  EXPECT_FALSE(session.capturing());
  EXPECT_EQ(window->startButton->text(), "Start");
  EXPECT_EQ(window->connectButton->text(), "Disconnect");
  EXPECT_EQ(window->scene().statusText.text.find("AHRS is lost"), std::string::npos);
  EXPECT_TRUE(window->link().connectRequested());
}

// A capture ended by a lost board stops showing its progress as if it went on, and shows
// nothing of the calibration it replaced: its samples have none.
TEST_F(WindowFlowTest, LostBoardEndsTheCaptureVisibly) {
  Open(false);
  // An earlier calibration, from a file of samples on a sphere, viewed as Standart.
  std::vector<MagSample> sphere;
  for (int i = 0; i < 400; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / 400;
    const double r = std::sqrt(1.0 - z * z);
    const double a = 2.399963 * i;
    sphere.push_back({static_cast<float>(500 * r * std::cos(a)),
                      static_cast<float>(500 * r * std::sin(a)), static_cast<float>(500 * z)});
  }
  ASSERT_TRUE(WriteSampleFile(folder.filePath("earlier.float").toStdString(), sphere.data(), 400)
                  .succeeded());
  window->modeBox->setCurrentIndex(1);
  dialogs.openNames = {folder.filePath("earlier.float")};
  window->onLoadClicked();
  window->standardBox->click();
  ASSERT_TRUE(window->scene().standardCloud.visible);

  Connect();
  ASSERT_TRUE(
      WaitUntil([&] { return window->scene().readoutText.text.rfind("MagX:", 0) == 0; }, 5000));
  window->startButton->click();
  ASSERT_TRUE(WaitUntil([&] { return window->session().store().sampleCount >= 50; }, 5000));
  board->SetSilent(true);
  ASSERT_TRUE(WaitUntil([&] { return !window->link().connectRequested(); }, 5000));

  const int count = window->session().store().sampleCount;
  EXPECT_FALSE(window->session().capturing());
  EXPECT_EQ(
      window->scene().resultText.text.rfind("Capture stopped\r\n" + std::to_string(count) + " ", 0),
      0u)
      << window->scene().resultText.text;
  EXPECT_EQ(window->startButton->text(), "Start");
  EXPECT_TRUE(window->connectButton->isVisible());
  EXPECT_TRUE(window->modeBox->isEnabled());
  EXPECT_TRUE(window->loadButton->isEnabled());
  EXPECT_TRUE(window->scene().inputCloud.visible);
  EXPECT_FALSE(window->scene().standardCloud.visible);
  EXPECT_FALSE(window->scene().minMaxLine.visible);
  EXPECT_LT(window->FillReport().size(), 8) << "source lines to copy";
  // The verdict and the map are those of the interrupted capture's own samples, not of the
  // earlier file's: some 50 samples of a tumble cover few directions.
  EXPECT_TRUE(window->scene().verdictText.visible);
  EXPECT_EQ(window->scene().verdictText.text.rfind("Capture: poor, ", 0), 0u)
      << window->scene().verdictText.text;
  const SampleStore& store = window->session().store();
  EXPECT_EQ(window->coverageMap->coverage().cells,
            AssessRawCapture(store.rawSamples.data(), count).cells.cells);
  EXPECT_LT(window->coverageMap->coverage().covered, 96 / 2);
}

// Every resynchronisation holds the window and loses frames: the board is resynchronised
// when the window comes back from a window of this program (here the report window), not
// when it comes back from another application; the keyboard focus stays where it was.
TEST_F(WindowFlowTest, ResynchronisesOnReturnFromItsOwnWindowsOnly) {
#if !defined(AHRSCOPE_HAVE_XCB)
  GTEST_SKIP() << "built without xcb";
#endif
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    GTEST_SKIP() << "needs an X display (scripts/test runs the tests under xvfb-run)";
  }
  Open(false);
  Connect();
  window->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }, 3000));
  window->xButton->setFocus();
  RunFor(300);  // let the connect's own synchronisation settle
  // Resynchronisations only: the alignment checks of a running stream ask with other tokens.
  const auto resyncs = [&] {
    const std::vector<std::string> commands = board->ReceivedCommands();
    return std::count_if(commands.begin(), commands.end(),
                         [](const std::string& c) { return c.starts_with("#s00"); });
  };
  const auto syncsAtStart = resyncs();

  // To the report window and back: one resynchronisation.
  QTimer::singleShot(300, window.get(), [&] { window->reportWindow->okButton->click(); });
  window->onReportClicked();
  GiveFocusAsAWindowManagerWould(*window);
  EXPECT_TRUE(WaitUntil([&] { return resyncs() > syncsAtStart; }, 3000));
  ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 3000));
  EXPECT_EQ(QApplication::focusWidget(), window->xButton);

  // To another application and back: none. (The report asked the board #p on the way: that
  // conversation and its own resynchronisation end first, later on a slow machine.)
  ASSERT_TRUE(
      WaitUntil([&] { return !window->link().talking() && window->link().streamSynced(); }, 5000));
  RunFor(500);
  const auto syncsBefore = resyncs();
  QProcess other;
  other.start(QCoreApplication::applicationFilePath(), {"--other-application", "800"});
  ASSERT_TRUE(other.waitForStarted());
  ASSERT_TRUE(WaitUntil([&] { return !window->isActiveWindow(); }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return other.state() == QProcess::NotRunning; }, 5000));
  GiveFocusAsAWindowManagerWould(*window);
  ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); }, 3000));
  RunFor(500);
  EXPECT_EQ(resyncs(), syncsBefore);
  EXPECT_TRUE(window->link().streamSynced());
  EXPECT_EQ(QApplication::focusWidget(), window->xButton);
}

TEST_F(WindowFlowTest, OpenGLViewUnderTheControls) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    GTEST_SKIP() << "needs an X display (scripts/test runs the tests under xvfb-run)";
  }
  QString why;
  ASSERT_TRUE(SceneView::CanCreateOpenGLContext(&why)) << why.toStdString();
  Open(true);
  ASSERT_NE(window->sceneView(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return window->sceneView()->framesDrawn() > 0; }, 5000));
  Connect();
  const auto frames = window->sceneView()->framesDrawn();
  ASSERT_TRUE(WaitUntil([&] { return window->sceneView()->framesDrawn() > frames + 5; }, 5000));

  // The window's own picture: the violet background in a corner free of text and head,
  // the controls over the view.
  const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixelColor(300, 590).rgb(), QColor(32, 0, 48).rgb());
  const QColor underConnect = shot.pixelColor(window->connectButton->geometry().center());
  EXPECT_NE(underConnect.rgb(), QColor(32, 0, 48).rgb());
}

}  // namespace
}  // namespace ahrs::ui
