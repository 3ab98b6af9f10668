// ahrscope-cli's picture module: the only part of the command line linked with QtGui.

#include "picture_module.h"

#include <QGuiApplication>
#include <type_traits>

#include "plot/timeline_painter.h"

extern "C" Q_DECL_EXPORT void ahrscope_cli_save_drawing(const ahrs::plot::Drawing& drawing,
                                                        const QString& path, QString& error) {
  // Text needs a QGuiApplication (its fonts); without a display it renders off screen.
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ahrscope-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }
  error = ahrs::plot::SaveDrawing(drawing, path);
}

// The entry point has the type the program calls it through.
static_assert(std::is_same_v<decltype(&ahrscope_cli_save_drawing), ahrs::cli::SaveDrawingEntry>);
