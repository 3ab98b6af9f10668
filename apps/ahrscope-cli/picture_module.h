#pragma once
// The module that draws ahrscope-cli's pictures (fit --plot). Drawing needs QtGui, and a
// program linked with QtGui loads it and the libraries it needs (fonts, X11, OpenGL, D-Bus)
// at every start, which doubles the time of a bare start; so the drawing lives in a module
// that the program loads only when it draws a picture. The program lays the picture out
// (no Qt needed) and hands the module the drawing.

#include <QString>

#include "plot/timeline_drawing.h"

namespace ahrs::cli {

// The module's one entry point: writes `drawing` to `path` (.png or .svg) and leaves `error`
// empty, or sets it to one line saying why the file could not be written. Both sides are
// built from the same sources by the same compiler, so C++ types cross unchanged.
using SaveDrawingEntry = void (*)(const plot::Drawing& drawing, const QString& path,
                                  QString& error);
inline constexpr const char* kSaveDrawingSymbol = "ahrscope_cli_save_drawing";

// Loads the module from beside the program (the installation's private library folder, or
// the build tree's) and saves the drawing through it. Empty on success, or one line saying
// why not, the module's absence included.
QString SaveDrawingThroughModule(const plot::Drawing& drawing, const QString& path);

}  // namespace ahrs::cli
