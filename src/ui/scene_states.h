#pragma once
// Applies the scene part of the control states: which objects are visible, and the six
// axis labels' texts and colours. Shared by the window and the documentation pictures.

#include "scene/scene.h"
#include "ui/control_states.h"

namespace ahrs::ui {

void ApplyToScene(const ControlStates& states, Scene& scene);

}  // namespace ahrs::ui
