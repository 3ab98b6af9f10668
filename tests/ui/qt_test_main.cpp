// GoogleTest entry for tests that need a QApplication (widgets, clipboard).
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "ui/style.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time, without a display) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Without a display, widget tests run on the offscreen platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // "--other-application MS": stand in for another program that takes the keyboard focus
  // for MS milliseconds (window tests start the test binary itself this way).
  const QStringList args = QCoreApplication::arguments();
  if (const qsizetype at = args.indexOf(QStringLiteral("--other-application")); at >= 0) {
    QWidget other;
    other.setWindowTitle(QStringLiteral("another application"));
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QTimer::singleShot(args.value(at + 1).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
  }
  ahrs::ui::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
