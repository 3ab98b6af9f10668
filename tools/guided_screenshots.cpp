// Takes the whole-board capture's screenshots of the real window under an X server (Xvfb),
// against the simulated board set down on each face in turn (the --demo motion): the guided
// capture part way, with faces still missing, and the three verdicts after it.
//   xvfb-run -a -s "-screen 0 1024x768x24" guided_screenshots docs/
// A full round of the board's poses takes about a minute of capture.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/simulated_board_window.h"
#include "support/window_driver.h"
#include "ui/face_indicator.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/translation.h"

using ahrs::ui::testing::GrabWindow;
using ahrs::ui::testing::RunFor;
using ahrs::ui::testing::SimulatedBoardWindow;
using ahrs::ui::testing::WaitUntil;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  ahrs::ui::InstallFontSubstitutions();
  ahrs::ui::InstallHintFont();
  ahrs::ui::InstallTranslation(QLocale());  // pictures in the language of the environment

  QString reason;
  if (!ahrs::SceneView::CanCreateOpenGLContext(&reason)) {
    std::fprintf(stderr, "no OpenGL: %s\n", qPrintable(reason));
    return 1;
  }
  SimulatedBoardWindow onBoard(ahrs::sim::DemoBoardOptions());
  if (!onBoard.Open(SimulatedBoardWindow::DefaultOptions(AHRSCOPE_SOURCE_DIR), 1)) return 1;
  ahrs::ui::MainWindow& window = onBoard.window();
  RunFor(1000);
  window.startButton->click();
  const auto holds = [&](int count) {
    return WaitUntil([&] { return window.faceIndicator->intervals() >= count; }, 120000);
  };
  // Part way: three faces in, the prompt naming the others. Taken during a turn.
  if (!holds(4)) {
    std::fprintf(stderr, "the capture found %d holds\n", window.faceIndicator->intervals());
    return 1;
  }
  RunFor(1200);
  bool ok = GrabWindow(window, QDir(outDir).filePath(QStringLiteral("window-guided-capture.png")));
  if (!holds(13)) return 1;
  window.startButton->click();
  RunFor(3500);  // let the status log fade
  ok = GrabWindow(window, QDir(outDir).filePath(QStringLiteral("window-board-verdicts.png"))) && ok;

  return ok ? 0 : 1;
}
