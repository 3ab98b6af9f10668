#pragma once
// The main window on a simulated board, as the developer programs in tools/ start it: the
// board on a pseudo-terminal, the window over that device only (the head model from the
// source tree, samples in the temporary folder), shown and active, then connected.

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/window_driver.h"
#include "ui/main_window.h"

namespace ahrs::ui::testing {

class SimulatedBoardWindow {
 public:
  explicit SimulatedBoardWindow(const sim::SimulatorOptions& board) : board_(board) {}
  ~SimulatedBoardWindow() {
    // The window first, so no tick reads from a board that is gone.
    if (window_ && window_->link().connectRequested()) window_->connectButton->click();
    window_.reset();
    board_.Stop();
  }

  // The options the window gets unless the caller changes them before Open.
  static MainWindowOptions DefaultOptions(const std::string& sourceDir) {
    MainWindowOptions options;
    options.headModelSearchPath = {sourceDir + "/assets"};
    options.sampleFolder = QDir::tempPath();
    return options;
  }

  // Starts the board, shows the window in `mode` (0 Test, 1 Calibration) and connects.
  // False, with the reason on stderr, when the board does not start or connect.
  bool Open(const MainWindowOptions& options, int mode) {
    const std::string device = board_.Start();
    if (device.empty()) {
      std::fprintf(stderr, "simulator: %s\n", board_.LastError().c_str());
      return false;
    }
    channel_ = std::make_unique<QtSerialChannel>(std::vector<std::string>{device});
    window_ = std::make_unique<MainWindow>(*channel_, nullptr, options);
    window_->show();
    window_->activateWindow();
    window_->link().WindowActivated();
    RunFor(500);
    window_->modeBox->setCurrentIndex(mode);
    window_->connectButton->click();
    if (!WaitUntil([&] { return window_->link().streamSynced(); }, 10000)) {
      std::fprintf(stderr, "the board did not connect\n");
      return false;
    }
    return true;
  }

  MainWindow& window() { return *window_; }
  sim::BoardSimulator& board() { return board_; }

 private:
  sim::BoardSimulator board_;
  std::unique_ptr<QtSerialChannel> channel_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace ahrs::ui::testing
