#pragma once
// Draws a laid-out timeline with QPainter, and saves it as PNG or SVG by the file's name.
// Text needs a QGuiApplication (its fonts); nothing here needs widgets.

#include <QString>

#include "plot/timeline_drawing.h"

class QPainter;

namespace ahrs::plot {

void PaintDrawing(QPainter& painter, const Drawing& drawing);

// Writes `drawing` to `path`: ".png" through QPainter into an image, ".svg" as SVG text,
// through a temporary file renamed over the target (ReplaceFileContents). Answers an empty
// string, or one line saying why the file could not be written.
QString SaveDrawing(const Drawing& drawing, const QString& path);

}  // namespace ahrs::plot
