// Runs the window's whole-board flow over and over against the built-in simulator and prints
// the process's resident memory after every round: a capture, the report with Send to board,
// and Check board. Memory that grows round after round is a leak somewhere in the flow.
//   xvfb-run -a -s "-screen 0 1280x1024x24" window_soak [minutes] [capture seconds]
// Prints one line per round and a summary; exits 1 when the resident memory of the last
// rounds is more than 8 MB above the second round's (the first round loads fonts, shaders,
// the head model and the translations).

#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/simulated_board_window.h"
#include "support/window_driver.h"
#include "ui/board_check_window.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "ui/style.h"

using ahrs::ui::testing::RunFor;
using ahrs::ui::testing::SimulatedBoardWindow;
using ahrs::ui::testing::WaitUntil;

namespace {

// Resident memory of this process in MB, from /proc (Linux).
double ResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Runs `inside` while the modal `dialog` is open, then closes it.
void WhileOpen(QDialog& dialog, const std::function<void()>& inside) {
  QTimer::singleShot(300, &dialog, [&] {
    inside();
    dialog.done(0);
  });
  dialog.exec();
}

// Bytes the program holds on the heap now (glibc): what a leak grows, unlike the resident
// memory, which also holds freed pages the allocator keeps.
double HeapInUseMegabytes() { return mallinfo2().uordblks / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double minutes = argc > 1 ? std::stod(argv[1]) : 16.0;
  const int captureSeconds = argc > 2 ? std::stoi(argv[2]) : 64;
  ahrs::ui::InstallFontSubstitutions();
  ahrs::ui::InstallHintFont();

  SimulatedBoardWindow onBoard(ahrs::sim::DemoBoardOptions());
  if (!onBoard.Open(SimulatedBoardWindow::DefaultOptions(AHRSCOPE_SOURCE_DIR), 1)) return 1;
  ahrs::ui::MainWindow& window = onBoard.window();

  std::vector<double> resident;
  std::vector<double> heap;
  QElapsedTimer clock;
  clock.start();
  int failures = 0;
  while (clock.elapsed() < minutes * 60000) {
    window.startButton->click();
    RunFor(captureSeconds * 1000);
    window.startButton->click();
    const bool calibrated = window.session().hasCalibration();
    WaitUntil([&] { return window.link().streamSynced(); }, 5000);

    ahrs::ui::ReportWindow& report = *window.reportWindow;
    QString sent;
    WhileOpen(report, [&] {
      report.sendButton->click();
      RunFor(300);
      sent = report.sendResultLabel->text();
    });
    WaitUntil([&] { return window.link().streamSynced(); }, 5000);

    ahrs::ui::BoardCheckWindow& check = *window.checkWindow;
    QString checked;
    WhileOpen(check, [&] {
      check.SetDurations(3.0, 2.0);
      check.startButton->click();
      RunFor(300);
      checked = check.summaryLabel->text();
    });
    WaitUntil([&] { return window.link().streamSynced(); }, 5000);

    if (!calibrated) ++failures;
    resident.push_back(ResidentMegabytes());
    heap.push_back(HeapInUseMegabytes());
    std::printf("round %2zu  %5.1f min  %zu frames  %s  RSS %.1f MB  heap %.1f MB\n",
                resident.size(), clock.elapsed() / 60000.0, window.session().frames().size(),
                calibrated ? "calibrated" : "NOT calibrated", resident.back(), heap.back());
    // What the window said after Send and after Check, as the operator reads it.
    std::printf("  sent: %s\n  checked: %s\n", qPrintable(sent.simplified()),
                qPrintable(checked.simplified()));
    std::fflush(stdout);
  }

  if (resident.size() < 3) {
    std::printf("too few rounds to judge (%zu); run longer\n", resident.size());
    return 1;
  }
  const double settled = resident[1];
  double highest = settled;
  for (std::size_t i = 1; i < resident.size(); ++i) highest = std::max(highest, resident[i]);
  const double growth = resident.back() - settled;
  std::printf(
      "rounds %zu, RSS first %.1f, second %.1f, last %.1f, highest %.1f MB; "
      "growth after the first round %+.1f MB; %d round(s) without a calibration\n",
      resident.size(), resident.front(), settled, resident.back(), highest, growth, failures);
  return growth <= 8.0 && failures == 0 ? 0 : 1;
}
