#pragma once
// A main window whose port list names only a device that does not exist, so no board is
// ever found: for tests of what the window shows of loaded files and the session. Dialogs
// are recorded, samples go to a temporary folder, the 3D view is its stand-in.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "recording_dialogs.h"
#include "serial/qt_serial_channel.h"
#include "ui/main_window.h"

namespace ahrs::ui::testing {

class WindowWithoutBoardTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  RecordingDialogs dialogs;
  QtSerialChannel channel{std::vector<std::string>{"/nonexistent/ahrs-board"}};
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    MainWindowOptions options;
    options.withOpenGL = false;
    options.noOpenGLReason = "offscreen test";
    options.headModelSearchPath = {AHRSCOPE_SOURCE_DIR "/assets"};
    options.sampleFolder = folder.path();
    window = std::make_unique<MainWindow>(channel, &dialogs, options);
    window->show();
  }
};

}  // namespace ahrs::ui::testing
