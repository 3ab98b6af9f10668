#include "presentation/scene_states.h"

namespace ahrs::presentation {

void ApplyToScene(const ControlStates& s, Scene& scene) {
  scene.headModel.visible = s.head;
  scene.axisCircles.visible = s.axisCircles;
  scene.unitSphere.visible = s.unitSphere;
  scene.inputCloud.visible = s.inputCloud;
  scene.standardCloud.visible = s.standardCloud;
  scene.extendedCloud.visible = s.extendedCloud;
  scene.refinedCloud.visible = s.refinedCloud;
  scene.rawMarker.visible = s.rawMarker;
  scene.rawLine.visible = s.rawMarker;
  scene.correctedMarker.visible = s.correctedMarker;
  scene.correctedLine.visible = s.correctedMarker;
  scene.minMaxLine.visible = s.minMaxLine;
  scene.resultText.visible = s.resultText;
  scene.verdictText.visible = s.verdictText;

  // Same order as the label table of the control states.
  SpaceLabel* labels[kAxisLabelCount] = {&scene.labelZ, &scene.labelMinusZ,
                                         &scene.labelX, &scene.labelMinusX,
                                         &scene.labelY, &scene.labelMinusY};
  for (int i = 0; i < kAxisLabelCount; ++i) {
    const LabelColour& c = s.labels[i].colour;
    labels[i]->text = s.labels[i].text;
    labels[i]->colour = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};  // opaque surface
  }
}

}  // namespace ahrs::presentation
