// GoogleTest entry for tests that need a QApplication (widgets, clipboard, fonts, the 3D
// view). Built twice (tests/support/CMakeLists.txt): for the window's tests with the
// program's font substitutions, and for the scene's tests, which sit below the window layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#if defined(AHRSCOPE_TEST_FONT_SUBSTITUTIONS)
#include "ui/style.h"
#endif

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
#if defined(AHRSCOPE_TEST_FONT_SUBSTITUTIONS)
  ahrs::ui::InstallFontSubstitutions();
#endif
  return RUN_ALL_TESTS();
}
