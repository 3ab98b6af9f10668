// Takes the board-check guide's screenshots of the real window under an X server (Xvfb):
// a simulated board of firmware 1.6 handled as the guide says (a first hold, then each face
// down and held), the report in the board's variable dialect and switched to the `#define`
// one, Check board before Send to board, the report after the send, and Check board after.
//   xvfb-run -a -s "-screen 0 1280x1024x24" board_screenshots docs/ [capture seconds]

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/simulated_board_window.h"
#include "support/window_driver.h"
#include "ui/board_check_window.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "ui/style.h"

using ahrs::ui::testing::GrabWindow;
using ahrs::ui::testing::RunFor;
using ahrs::ui::testing::SimulatedBoardWindow;
using ahrs::ui::testing::WaitUntil;

namespace {

// Runs `inside` while the modal `dialog` is open, then closes it.
void WhileOpen(QDialog& dialog, const std::function<void()>& inside) {
  QTimer::singleShot(300, &dialog, [&] {
    inside();
    dialog.done(0);
  });
  dialog.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
  const int captureSeconds = argc > 2 ? std::stoi(argv[2]) : 64;
  ahrs::ui::InstallFontSubstitutions();
  ahrs::ui::InstallHintFont();

  SimulatedBoardWindow onBoard(ahrs::sim::DemoBoardOptions());
  ahrs::ui::MainWindowOptions options = SimulatedBoardWindow::DefaultOptions(AHRSCOPE_SOURCE_DIR);
  options.withOpenGL = false;
  options.noOpenGLReason = QStringLiteral("screenshots of the board's windows");
  if (!onBoard.Open(options, 1)) return 1;
  ahrs::ui::MainWindow& window = onBoard.window();
  // The held-poses script from its start: the first hold, then every face.
  window.startButton->click();
  RunFor(captureSeconds * 1000);
  window.startButton->click();
  if (!window.session().hasCalibration()) {
    std::fprintf(stderr, "the capture has no calibration\n");
    return 1;
  }
  WaitUntil([&] { return window.link().streamSynced(); }, 5000);
  RunFor(500);
  std::fprintf(stderr, "%zu frames captured\n", window.session().frames().size());
  for (const std::string& line :
       window.boardActions().ReportLines(ahrs::FirmwareDialect::kVariable)) {
    std::fprintf(stderr, "  %s\n", line.c_str());
  }
  bool ok = GrabWindow(window, out.filePath(QStringLiteral("board-main-window.png")));

  auto check = [&](const QString& file, const QString& during) {
    ahrs::ui::BoardCheckWindow& w = *window.checkWindow;
    WhileOpen(w, [&] {
      w.SetDurations(4.0, 3.0);
      // The collection runs the event loop: the picture of its progress is taken meanwhile.
      if (!during.isEmpty()) {
        QTimer::singleShot(2500, &w, [&] { ok = GrabWindow(w, out.filePath(during)) && ok; });
      }
      w.startButton->click();
      RunFor(300);
      ok = GrabWindow(w, out.filePath(file)) && ok;
    });
  };
  check(QStringLiteral("board-check-before-send.png"),
        QStringLiteral("board-check-collecting.png"));

  ahrs::ui::ReportWindow& report = *window.reportWindow;
  report.resize(1000, 1000);
  WhileOpen(report, [&] {
    // The accelerometer's and gyroscope's lines in view, under the magnetometer's.
    report.memo->verticalScrollBar()->setValue(report.memo->verticalScrollBar()->maximum());
    RunFor(300);
    ok = GrabWindow(report, out.filePath(QStringLiteral("report-variable-dialect.png"))) && ok;
    report.dialectBox->setCurrentIndex(0);
    RunFor(300);
    ok = GrabWindow(report, out.filePath(QStringLiteral("report-define-dialect.png"))) && ok;
    report.dialectBox->setCurrentIndex(1);
    report.sendButton->click();
    RunFor(300);
    ok = GrabWindow(report, out.filePath(QStringLiteral("report-sent-to-board.png"))) && ok;
  });
  WaitUntil([&] { return window.link().streamSynced(); }, 5000);
  check(QStringLiteral("board-check-after-send.png"), QString());

  return ok ? 0 : 1;
}
