#pragma once
// A main window against the simulated board on a pseudo-terminal, made as the program makes
// it (dialogs recorded, samples saved in a temporary folder). The window and the board are
// closed after each test, the window first, so no tick reads from a board that is gone.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "recording_dialogs.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "ui/main_window.h"

namespace ahrs::ui::testing {

class BoardWindowTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  RecordingDialogs dialogs;
  std::unique_ptr<sim::BoardSimulator> board;
  std::unique_ptr<QtSerialChannel> channel;
  std::unique_ptr<MainWindow> window;

  // Starts the simulated board; its device, or a failed assertion with the reason.
  void StartBoard(sim::SimulatorOptions options, std::string& device) {
    ASSERT_TRUE(folder.isValid());
    board = std::make_unique<sim::BoardSimulator>(options);
    device = board->Start();
    ASSERT_FALSE(device.empty()) << board->LastError();
  }

  // The options of a window under test: the head model from the source tree, samples in
  // the temporary folder, the 3D view only when asked for.
  MainWindowOptions WindowOptions(bool withOpenGL) const {
    MainWindowOptions options;
    options.withOpenGL = withOpenGL;
    options.noOpenGLReason = "offscreen test";
    options.headModelSearchPath = {AHRSCOPE_SOURCE_DIR "/assets"};
    options.sampleFolder = folder.path();
    return options;
  }

  // Replaces the window by a new one over the ports `devices` (empty: all ports, as
  // without --port), shown and active as on the screen.
  void ShowWindow(std::vector<std::string> devices, const MainWindowOptions& options) {
    if (window) window->close();
    window.reset();
    channel = devices.empty() ? std::make_unique<QtSerialChannel>()
                              : std::make_unique<QtSerialChannel>(std::move(devices));
    window = std::make_unique<MainWindow>(*channel, &dialogs, options);
    window->show();
    window->link().WindowActivated();
  }

  void TearDown() override {
    if (window && window->link().connectRequested()) window->connectButton->click();
    window.reset();
    if (board) board->Stop();
  }
};

}  // namespace ahrs::ui::testing
