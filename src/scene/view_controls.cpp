#include "scene/view_controls.h"

#include <algorithm>
#include <cmath>

namespace ahrs {

void ViewControls::SetAxisView(ViewAxis axis) {
  scene_.root.rotation = Mat3f::Identity();
  switch (axis) {
    case ViewAxis::X:
      scene_.camera.position = {-5.0f, 0.0f, 0.0f};
      break;
    case ViewAxis::Y:
      scene_.camera.position = {0.0f, 5.0f, 0.01f};
      break;
    case ViewAxis::Z:
      scene_.camera.position = {0.0f, 0.0f, 5.0f};
      break;
  }
}

void ViewControls::CenterOnHeading(float lastYaw) {
  // The root's turn by +yaw cancels the head's turn by -yaw.
  scene_.root.rotation = RotationY(lastYaw);
  scene_.camera.position = {0.0f, 0.0f, 5.0f};
}

void ViewControls::DoubleClick(OperatingMode mode, float lastYaw) {
  if (mode == OperatingMode::Test) {
    CenterOnHeading(lastYaw);
  } else {
    SetAxisView(ViewAxis::Z);
  }
}

void ViewControls::MouseDown(int x, int y) {
  lastMouseX = x;
  lastMouseY = y;
}

void ViewControls::MouseMove(int x, int y, bool buttonsOrModifiersHeld) {
  if (!buttonsOrModifiersHeld) return;
  Orbit(static_cast<float>(lastMouseY - y), static_cast<float>(lastMouseX - x));
  lastMouseX = x;
  lastMouseY = y;
}

void ViewControls::Orbit(float pitchDeltaDegrees, float turnDeltaDegrees) {
  SceneCamera& camera = scene_.camera;
  const double ox = camera.position.x - camera.target.x;
  const double oy = camera.position.y - camera.target.y;
  const double oz = camera.position.z - camera.target.z;
  const double distance = std::sqrt(ox * ox + oy * oy + oz * oz);
  if (distance == 0.0) return;  // no direction to turn

  // Polar angle from +Y, azimuth about +Y measured from +Z towards +X (right-hand rule).
  double polar = std::acos(std::clamp(oy / distance, -1.0, 1.0));
  double azimuth = std::atan2(ox, oz);
  polar = std::clamp(polar + pitchDeltaDegrees * kDegToRad, kPolarLimit, kPi - kPolarLimit);
  azimuth += turnDeltaDegrees * kDegToRad;

  camera.position = {
      static_cast<float>(camera.target.x + distance * std::sin(polar) * std::sin(azimuth)),
      static_cast<float>(camera.target.y + distance * std::cos(polar)),
      static_cast<float>(camera.target.z + distance * std::sin(polar) * std::cos(azimuth))};
}

void ViewControls::WheelZoom(int delta) {
  const float factor = std::pow(1.05f, static_cast<float>(delta) / 120.0f);
  zoomFocalLength = zoomFocalLength * factor;
  if (zoomFocalLength < kMinFocalLength) zoomFocalLength = kMinFocalLength;
  if (zoomFocalLength > kMaxFocalLength) zoomFocalLength = kMaxFocalLength;
  scene_.camera.focalLength = zoomFocalLength;
}

}  // namespace ahrs
