#pragma once
// Applies the scene part of the control states: which objects are visible, and the six
// axis labels' texts and colours. Shared by the window and the documentation pictures.

#include "presentation/control_states.h"
#include "scene/scene.h"

namespace ahrs::presentation {

void ApplyToScene(const ControlStates& states, Scene& scene);

}  // namespace ahrs::presentation
