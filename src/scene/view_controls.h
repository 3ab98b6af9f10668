#pragma once
// How the operator looks at the scene: axis views, centring on the heading, orbit by
// dragging and zoom by the wheel. They move only the camera and turn the root; the head's
// own rotation and the markers are never touched.

#include "scene/scene.h"

namespace ahrs {

class ViewControls {
 public:
  explicit ViewControls(Scene& scene) : scene_(scene) {}

  // Root unrotated, camera on the axis looking at the origin (X: -5,0,0; Y: 0,5,0.01;
  // Z: 0,0,5).
  void SetAxisView(ViewAxis axis);
  // Root turned about +Y by the last yaw (degrees) so the head faces the viewer; camera
  // at 0, 0, 5.
  void CenterOnHeading(float lastYaw);
  // Test: centre on the heading; Calibration: the Z view.
  void DoubleClick(OperatingMode mode, float lastYaw);

  // Any button pressed at x, y (view pixels, y downwards).
  void MouseDown(int x, int y);
  // Mouse at x, y; `buttonsOrModifiersHeld` is true when a mouse button or Shift, Ctrl
  // or Alt is held. Orbits 1 degree per pixel from the last recorded point.
  void MouseMove(int x, int y, bool buttonsOrModifiersHeld);
  // Orbit the camera about its target; the distance is kept and the polar angle held
  // within 0.025 .. pi - 0.025 radians.
  void Orbit(float pitchDeltaDegrees, float turnDeltaDegrees);
  // Wheel turned by `delta` (120 per notch, forward positive): focal length times
  // 1.05^(delta/120) in 32-bit floats, held within 50..120.
  void WheelZoom(int delta);

  int lastMouseX = 0;
  int lastMouseY = 0;
  float zoomFocalLength = kInitialFocalLength;

  static constexpr float kMinFocalLength = 50.0f;
  static constexpr float kMaxFocalLength = 120.0f;
  static constexpr double kPolarLimit = 0.025;

 private:
  Scene& scene_;
};

}  // namespace ahrs
