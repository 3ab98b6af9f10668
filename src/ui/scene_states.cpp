#include "ui/scene_states.h"

namespace ahrs::ui {

void ApplyToScene(const ControlStates& s, Scene& scene) {
  scene.GLFFHead.visible = s.head;
  scene.GLPointsAxes.visible = s.axisCircles;
  scene.GLSphere.visible = s.unitSphere;
  scene.GLPointsIn.visible = s.inputCloud;
  scene.GLPointsOutSt.visible = s.standardCloud;
  scene.GLPointsOutEx.visible = s.extendedCloud;
  scene.GLPointsOutRf.visible = s.refinedCloud;
  scene.GLSphereIn.visible = s.rawMarker;
  scene.GLLineIn.visible = s.rawMarker;
  scene.GLSphereOut.visible = s.correctedMarker;
  scene.GLLineOut.visible = s.correctedMarker;
  scene.GLLinesMinMax.visible = s.minMaxLine;
  scene.HUDTextResult.visible = s.resultText;
  scene.HUDTextVerdict.visible = s.verdictText;

  // Same order as the label table of the control states.
  SpaceLabel* labels[kAxisLabelCount] = {&scene.GLSpaceZ,  &scene.GLSpace_Z, &scene.GLSpaceX,
                                         &scene.GLSpace_X, &scene.GLSpaceY,  &scene.GLSpace_Y};
  for (int i = 0; i < kAxisLabelCount; ++i) {
    const LabelColour& c = s.labels[i].colour;
    labels[i]->text = s.labels[i].text;
    labels[i]->colour = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};  // opaque surface
  }
}

}  // namespace ahrs::ui
