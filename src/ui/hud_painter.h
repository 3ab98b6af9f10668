#pragma once
// Draws the scene's overlay texts (status log, readout, result) with a QPainter, for the
// stand-in view that replaces the 3D view when no OpenGL context can be made.

#include <QWidget>

#include "scene/scene.h"

class QPainter;

namespace ahrs::ui {

// One overlay: its lines ("\r\n" separated) from its top-left corner, in its font scaled
// by its scale, in its colour with its opacity. Nothing when hidden or scaled to zero.
void PaintHudText(QPainter& painter, const HudText& hud);

// The client area without a 3D picture: the background, a line saying why, and the three
// overlays, so the connection log, the readout and the result stay readable.
class OverlayOnlyView : public QWidget {
 public:
  OverlayOnlyView(const Scene& scene, QString reason, QWidget* parent = nullptr);
  const QString& reason() const { return reason_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Scene& scene_;
  QString reason_;
};

}  // namespace ahrs::ui
