// The remembered settings on files in a temporary folder: never the user's own.

#include "ui/app_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

namespace ahrs::ui {
namespace {

class AppSettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  QString file() const { return folder.filePath(QStringLiteral("ahrscope.conf")); }
};

void ExpectSameOptions(const CalibrationOptions& a, const CalibrationOptions& b) {
  EXPECT_EQ(a.filter, b.filter);
  EXPECT_EQ(a.showInput, b.showInput);
  EXPECT_EQ(a.showStandard, b.showStandard);
  EXPECT_EQ(a.showExtended, b.showExtended);
  EXPECT_EQ(a.showRefined, b.showRefined);
}

TEST_F(AppSettingsTest, FirstRunGivesTheWindowsOwnDefaults) {
  const RememberedSettings s = AppSettings(file()).Load();
  EXPECT_TRUE(s.windowGeometry.isEmpty());
  EXPECT_EQ(s.mode, 0);
  ExpectSameOptions(s.options, CalibrationOptions{});
  EXPECT_TRUE(s.sampleFolder.isEmpty());
  EXPECT_TRUE(s.lastPort.isEmpty());
}

TEST_F(AppSettingsTest, WhatIsSavedIsLoadedByTheNextRun) {
  for (const int shown : {0, 1, 2}) {  // Standart, Extended, Refined
    SCOPED_TRACE(shown);
    RememberedSettings saved;
    saved.windowGeometry = QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6);
    saved.mode = 1;
    saved.options = {.filter = true,
                     .showInput = false,
                     .showStandard = shown == 0,
                     .showExtended = shown == 1,
                     .showRefined = shown == 2};
    saved.sampleFolder = folder.path();
    saved.lastPort =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    AppSettings(file()).Save(saved);

    const RememberedSettings loaded = AppSettings(file()).Load();
    EXPECT_EQ(loaded.windowGeometry, saved.windowGeometry);
    EXPECT_EQ(loaded.mode, 1);
    ExpectSameOptions(loaded.options, saved.options);
    EXPECT_EQ(loaded.sampleFolder, saved.sampleFolder);
    EXPECT_EQ(loaded.lastPort, saved.lastPort);
  }
  // The file reads well to a person.
  QSettings raw(file(), QSettings::IniFormat);
  EXPECT_EQ(raw.value("window/mode").toString(), "Calibration");
}

TEST_F(AppSettingsTest, ValuesTheProgramCannotUseGiveWayToTheirDefaults) {
  const CalibrationOptions defaults;
  struct Case {
    const char* name;
    const char* key;
    QVariant value;
  };
  const Case cases[] = {
      {"unknown mode", "window/mode", "Sideways"},
      {"mode by number", "window/mode", 1},
      {"two calibrations shown", "view/standard", true},  // Extended is set too
      {"a folder that is gone", "files/folder", folder.filePath("removed-drive/captures")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(file());
    {
      QSettings raw(file(), QSettings::IniFormat);
      raw.setValue("view/extended", true);
      raw.setValue(c.key, c.value);
    }
    const RememberedSettings s = AppSettings(file()).Load();
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.options.showStandard, defaults.showStandard);
    EXPECT_EQ(s.options.showExtended, defaults.showExtended);
    EXPECT_EQ(s.options.showRefined, defaults.showRefined);
    EXPECT_TRUE(s.sampleFolder.isEmpty());
  }
}

TEST_F(AppSettingsTest, TheUsersFileIsNamedAfterTheProgram) {
  // Points the user's configuration folder at the temporary one for this process.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  const AppSettings settings;
  EXPECT_EQ(settings.fileName(), QDir(folder.path()).filePath("ahrscope/ahrscope.conf"));
}

// A corrupt settings file must not open a window larger than the screen or off it.
TEST(RestoredGeometry, FitsOnTheScreen) {
  const QRect screen(0, 32, 1920, 1048);  // below a panel at the top
  struct Case {
    const char* name;
    QRect window;
    QRect fitted;
  } cases[] = {
      {"fits already", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"corrupt size", {100, 100, 99999, 99999}, {0, 32, 1920, 1048}},
      {"too wide", {300, 100, 2500, 600}, {0, 100, 1920, 600}},
      {"beyond the right edge", {1800, 900, 800, 600}, {1120, 480, 800, 600}},
      {"above and left of the screen", {-5000, -20, 800, 600}, {0, 32, 800, 600}},
      {"no size", {100, 100, 0, -4}, {100, 100, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitOnScreen(c.window, screen), c.fitted) << c.name;
  }
  // A second screen to the left of the first.
  EXPECT_EQ(FitOnScreen({-1000, 0, 800, 600}, {-1280, 0, 1280, 1024}), QRect(-1000, 0, 800, 600));
  EXPECT_EQ(FitOnScreen({5, 5, 99999, 99999}, QRect()), QRect(5, 5, 99999, 99999));
}

TEST(DefaultSampleFolder, IsTheDocumentsFolderAsACleanPath) {
  EXPECT_EQ(DefaultSampleFolder("/home/ann/Documents", "/home/ann"),
            "/home/ann/Documents/ahrscope");
  EXPECT_EQ(DefaultSampleFolder("//Documents", "/"), "/Documents/ahrscope");
  EXPECT_EQ(DefaultSampleFolder("", "/home/ann"), "/home/ann/ahrscope");
}

TEST(DefaultSampleFolder, WithoutHomeIsTheAccountsHomeFolder) {
  const bool hadHome = qEnvironmentVariableIsSet("HOME");
  const QByteArray home = qgetenv("HOME");
  qunsetenv("HOME");
  const QString folder = DefaultSampleFolder();
  if (hadHome) qputenv("HOME", home);
  EXPECT_FALSE(folder.startsWith("//")) << folder.toStdString();
  EXPECT_TRUE(folder.endsWith("/Documents/ahrscope")) << folder.toStdString();
}

}  // namespace
}  // namespace ahrs::ui
