// Takes the user guide's screenshots of the real window under an X server (Xvfb): mode Test
// connected to the simulated board; mode Calibration during a capture, after it, and with
// the example files of a good and a poor capture loaded; the report window.
//   xvfb-run -a -s "-screen 0 1024x768x24" window_screenshots docs/
// The whole screen is grabbed (QScreen::grabWindow), so the OpenGL picture is exact.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <string>

#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/simulated_board_window.h"
#include "support/window_driver.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "ui/style.h"

using ahrs::ui::testing::GrabWindow;
using ahrs::ui::testing::RunFor;
using ahrs::ui::testing::SimulatedBoardWindow;
using ahrs::ui::testing::WaitUntil;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const int samples = argc > 2 ? std::stoi(argv[2]) : 2500;
  ahrs::ui::InstallFontSubstitutions();
  ahrs::ui::InstallHintFont();

  QString reason;
  if (!ahrs::SceneView::CanCreateOpenGLContext(&reason)) {
    std::fprintf(stderr, "no OpenGL: %s\n", qPrintable(reason));
    return 1;
  }
  ahrs::sim::SimulatorOptions simOptions;
  simOptions.frameRateHz = 160;  // the most the line carries for raw frames
  simOptions.motionSpeed = 3.0;  // the demo's fast tumble: a short capture covers the shell
  simOptions.attitudeMotionSpeed = 1.0;
  SimulatedBoardWindow onBoard(simOptions);
  if (!onBoard.Open(SimulatedBoardWindow::DefaultOptions(AHRSCOPE_SOURCE_DIR), 0)) return 1;
  ahrs::ui::MainWindow& window = onBoard.window();
  RunFor(1000);
  // Take the picture while the board is held fairly level, centred on its heading, so the
  // face reads at a glance (as after a press of Center).
  WaitUntil(
      [&] {
        const auto& a = window.link().lastAngles();
        return std::abs(a.pitch) < 30 && std::abs(a.roll) < 30;
      },
      40000);
  window.centerButton->click();
  RunFor(100);
  bool ok = GrabWindow(window, QDir(outDir).filePath(QStringLiteral("window-test-mode.png")));

  window.modeBox->setCurrentIndex(1);
  if (!WaitUntil([&] { return window.link().streamSynced(); }, 10000)) return 1;
  window.startButton->click();
  // Half way: the live coverage map and the coverage beside the count.
  const auto captured = [&](int count) {
    return WaitUntil([&] { return window.session().store().sampleCount >= count; }, 60000);
  };
  if (!captured(samples / 2)) {
    std::fprintf(stderr, "capture stalled at %d samples (capturing %d, synced %d, found %d)\n",
                 window.session().store().sampleCount, window.session().capturing(),
                 window.link().streamSynced(), window.link().deviceFound());
    return 1;
  }
  ok = GrabWindow(window, QDir(outDir).filePath(QStringLiteral("window-capturing.png"))) && ok;
  if (!captured(samples)) return 1;
  window.startButton->click();
  RunFor(3500);  // let the status log fade
  ok = GrabWindow(window, QDir(outDir).filePath(QStringLiteral("window-calibration-mode.png"))) &&
       ok;

  // The report window over it, with the verdict above the firmware lines.
  QTimer::singleShot(800, &window, [&] {
    ok = GrabWindow(*window.reportWindow,
                    QDir(outDir).filePath(QStringLiteral("window-report.png"))) &&
         ok;
    window.reportWindow->okButton->click();
  });
  window.onReportClicked();
  RunFor(500);

  // The example captures, as Load reads them: a good one and one never turned upside down.
  const struct {
    const char* file;
    const char* shot;
  } examples[] = {{"tumble-2000.float", "window-verdict-good.png"},
                  {"upright-2000.float", "window-verdict-poor.png"}};
  for (const auto& e : examples) {
    const auto result =
        window.session().LoadSamples(AHRSCOPE_SOURCE_DIR "/assets/examples/" + std::string(e.file));
    if (!result.succeeded()) {
      std::fprintf(stderr, "%s: %s\n", e.file, result.message.c_str());
      return 1;
    }
    RunFor(500);
    ok = GrabWindow(window, QDir(outDir).filePath(QString::fromLatin1(e.shot))) && ok;
  }

  return ok ? 0 : 1;
}
