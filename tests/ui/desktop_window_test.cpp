// The main window as a desktop program: the port chooser against the simulated board on a
// pseudo-terminal, settings that come back in the next window (kept in a temporary folder,
// never the user's), and help. Offscreen, without the 3D view.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <vector>

#include "board_window_test.h"
#include "support/window_driver.h"
#include "ui/app_settings.h"
#include "ui/bevel_panel.h"
#include "ui/main_window.h"
#include "ui/port_chooser.h"
#include "url_recorder.h"

namespace ahrs::ui {
namespace {

using testing::BoardWindowTest;
using testing::UrlRecorder;
using testing::WaitUntil;

class DesktopWindowTest : public BoardWindowTest {
 protected:
  std::unique_ptr<AppSettings> settings;
  std::string device;

  void SetUp() override {
    StartBoard({}, device);
    settings = std::make_unique<AppSettings>(folder.filePath("ahrscope.conf"));
  }

  // A window as the program makes it; `devices` as given by --port (empty: all ports).
  void Open(std::vector<std::string> devices, bool rememberPort = true) {
    MainWindowOptions options = WindowOptions(false);
    options.settings = settings.get();
    options.rememberPort = rememberPort;
    ShowWindow(std::move(devices), options);
  }

  bool Connected() {
    return window->link().deviceFound() &&
           WaitUntil([&] { return window->link().streamSynced(); }, 5000);
  }

  void TypePort(const QString& text) {
    QLineEdit* edit = window->portChooser->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
};

// --demo: the simulated board is named in the chooser and connected without a click.
TEST_F(DesktopWindowTest, TheSimulatedBoardIsNamedAndConnectedAtStart) {
  MainWindowOptions options = WindowOptions(false);
  options.simulatedDevice = device;
  ShowWindow({device}, options);
  const QString entry = QStringLiteral("Demo board");
  EXPECT_EQ(window->portChooser->currentText(), entry);
  // The name fits the box whole; its hint gives the device.
  const QLineEdit& edit = *window->portChooser->lineEdit();
  EXPECT_LE(edit.fontMetrics().horizontalAdvance(entry), edit.contentsRect().width());
  EXPECT_TRUE(window->portChooser->itemData(window->portChooser->currentIndex(), Qt::ToolTipRole)
                  .toString()
                  .contains(QString::fromStdString(device)));
  ASSERT_TRUE(WaitUntil([&] { return window->link().deviceFound(); }, 5000));
  ASSERT_TRUE(Connected());
  EXPECT_EQ(window->connectButton->text(), "Disconnect");
  EXPECT_EQ(window->portChooser->ChosenDevices(), std::vector<std::string>{device});

  // The named entry stays in the list and still chooses the device after a disconnect.
  window->connectButton->click();
  window->portChooser->RefreshPorts();
  EXPECT_GE(window->portChooser->findText(entry), 0);
  EXPECT_EQ(window->portChooser->findText(QString::fromStdString(device)), -1);
  EXPECT_EQ(window->portChooser->ChosenDevices(), std::vector<std::string>{device});
}

TEST_F(DesktopWindowTest, ConnectLooksWhereThePortChooserSays) {
  Open({device});
  // --port preselects its device.
  EXPECT_EQ(window->portChooser->currentText().toStdString(), device);
  window->connectButton->click();
  ASSERT_TRUE(Connected());
  EXPECT_FALSE(window->portChooser->isEnabled());  // locked while a port is held
  window->connectButton->click();
  EXPECT_TRUE(window->portChooser->isEnabled());

  // All ports: the system's list, which never holds a pseudo-terminal. The scan is
  // cancelled before it opens any port: a test must not disturb the machine's real ports.
  window->portChooser->Choose({});
  QTimer::singleShot(0, window->connectButton, &QPushButton::click);
  window->connectButton->click();
  EXPECT_FALSE(channel->UsesChosenDevices());
  EXPECT_FALSE(window->link().deviceFound());
  EXPECT_TRUE(window->portChooser->isEnabled());

  // A device typed in, as a /dev/serial/by-id link would be.
  const QString link = folder.filePath("usb-Board-if00-port0");
  ASSERT_TRUE(QFile::link(QString::fromStdString(device), link));
  TypePort(link);
  window->connectButton->click();
  ASSERT_TRUE(Connected());
  EXPECT_EQ(channel->CandidateDevices(), std::vector<std::string>{link.toStdString()});
  EXPECT_EQ(window->link().preferredDevice(), link.toStdString());
}

TEST_F(DesktopWindowTest, SettingsComeBackInTheNextWindow) {
  Open({device});
  window->resize(760, 560);  // within the offscreen screen, which a restored window must fit
  window->modeBox->setCurrentIndex(1);
  window->connectButton->click();
  ASSERT_TRUE(Connected());
  window->connectButton->click();
  // A capture loaded from another folder.
  ASSERT_TRUE(QDir(folder.path()).mkpath("bench"));
  const QString capture = folder.filePath("bench/tumble-2000.float");
  ASSERT_TRUE(QFile::copy(AHRSCOPE_SOURCE_DIR "/assets/examples/tumble-2000.float", capture));
  dialogs.openNames = {capture};
  window->onLoadClicked();
  ASSERT_EQ(window->session().store().sampleCount, 2000);
  // The boxes as the operator leaves them (new samples show their refined calibration, so
  // they are set after the load).
  window->filterBox->click();
  window->inputBox->click();
  window->standardBox->click();  // unchecks Refined

  Open({device});
  EXPECT_EQ(window->size(), QSize(760, 560));
  EXPECT_EQ(window->modeBox->currentIndex(), 1);
  EXPECT_EQ(window->windowTitle(), "AHRS RAZOR calibration");
  EXPECT_TRUE(window->filterBox->isChecked());
  EXPECT_FALSE(window->inputBox->isChecked());
  EXPECT_TRUE(window->standardBox->isChecked());
  EXPECT_FALSE(window->extendedBox->isChecked());
  EXPECT_TRUE(window->session().options().filter);
  EXPECT_TRUE(window->session().options().showStandard);
  // The device that answered is tried first by the next Connect and offered in the chooser.
  EXPECT_EQ(window->link().preferredDevice(), device);
  EXPECT_GE(window->portChooser->findText(QString::fromStdString(device)), 0);
  // Save proposes its names in the folder used last.
  window->onSaveClicked();  // the dialog is cancelled
  ASSERT_FALSE(dialogs.proposedSaveNames.empty());
  EXPECT_EQ(QFileInfo(dialogs.proposedSaveNames.back()).absolutePath(), folder.filePath("bench"));

  // A simulated board's device is not remembered: the earlier one stays.
  Open({"/dev/pts/ahrscope-demo"}, false);
  EXPECT_EQ(window->link().preferredDevice(), "");
  window->close();
  EXPECT_EQ(settings->Load().lastPort.toStdString(), device);
}

// Neither the chooser nor the help button covers another control, in either mode, at the
// window's first and smallest sizes.
TEST_F(DesktopWindowTest, NewControlsCoverNoOther) {
  Open({device});
  for (const QSize size : {QSize(800, 600), QSize(640, 480)}) {
    for (const int mode : {0, 1}) {
      SCOPED_TRACE(QStringLiteral("%1x%2 mode %3")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(mode)
                       .toStdString());
      window->resize(size);
      window->modeBox->setCurrentIndex(mode);
      const QWidget* controls[] = {
          window->modeBox,       window->connectButton, window->startButton,  window->loadButton,
          window->saveButton,    window->reportButton,  window->centerButton, window->xButton,
          window->yButton,       window->zButton,       window->filterPanel,  window->inputPanel,
          window->standardPanel, window->extendedPanel};
      for (const QWidget* added : {static_cast<QWidget*>(window->portChooser),
                                   static_cast<QWidget*>(window->helpButton)}) {
        EXPECT_TRUE(added->isVisible());
        EXPECT_TRUE(window->rect().contains(added->geometry()));
        for (const QWidget* other : controls) {
          EXPECT_FALSE(added->geometry().intersects(other->geometry()))
              << added->objectName().toStdString() << " covers "
              << other->objectName().toStdString();
        }
      }
    }
  }
}

TEST_F(DesktopWindowTest, HelpOpensTheGuideAndTheAboutBox) {
  Open({device});
  UrlRecorder viewer;
  QDesktopServices::setUrlHandler("file", &viewer, "Open");
  // F1 is a shortcut of the active window.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_F1);
  QDesktopServices::unsetUrlHandler("file");
  // The build tree holds the guide where an installation does: ../share/doc/ahrscope.
  ASSERT_EQ(viewer.opened.size(), 1);
  EXPECT_TRUE(viewer.opened.front().toLocalFile().endsWith("/share/doc/ahrscope/README.md"));
  EXPECT_TRUE(dialogs.messages.empty());

  QMenu* menu = window->helpButton->menu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (QAction* action : menu->actions()) entries << action->text();
  EXPECT_EQ(entries, QStringList({"User guide", "About ahrscope"}));
  menu->actions().back()->trigger();
  auto* about = window->findChild<QMessageBox*>("aboutBox");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(about->text().contains("Licence: MIT"));
  EXPECT_TRUE(about->text().contains(folder.path()));  // where captures are saved
  EXPECT_TRUE(about->text().contains(settings->fileName()));
  about->accept();
}

}  // namespace
}  // namespace ahrs::ui
