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

}  // namespace
}  // namespace ahrs::ui
