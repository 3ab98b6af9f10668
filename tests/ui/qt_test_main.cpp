// GoogleTest entry for tests that need a QApplication (widgets, clipboard).
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "ui/style.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time, without a display) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  ahrs::ui::InstallFontSubstitutions();
  return RUN_ALL_TESTS();
}
