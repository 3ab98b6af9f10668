#pragma once
// Where the texts of the window stand on the screen, to keep them apart: the lines of the
// texts drawn over the view as their painter lays them out, and the labels of the 3D scene
// projected. A label that a text or a nearer label would stand on gives way (it is not
// drawn) for as long as that text is shown there: the log, the readout, the result, the
// prompt and the verdict rows are read; the labels' places are known from the others.

#include <QRectF>
#include <QSize>
#include <vector>

namespace ahrs {
struct HudText;
struct SpaceLabel;
class Scene;
}  // namespace ahrs

namespace ahrs::ui {

// Each non-empty line of `hud`, in the view's pixels; none when it is not shown.
std::vector<QRectF> HudLineRects(const HudText& hud);

// The screen rectangle that `label` (its extruded text) covers in a view of `view` pixels;
// empty when any of it lies behind the camera.
QRectF SpaceLabelRect(const Scene& scene, const SpaceLabel& label, QSize view);

// Shows every label that has text, then hides each one that meets one of `texts` or a
// label nearer the camera.
void LabelsGiveWay(Scene& scene, QSize view, const std::vector<QRectF>& texts);

}  // namespace ahrs::ui
