// View controls: axis views, centring on the heading, double-click, orbit and zoom.

#include "scene/view_controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ahrs {
namespace {

// The viewport passed to Project; its centre, the reference for left, right, above and below, is
// (400, 300).
constexpr int kW = 800, kH = 600;

// Angle between the camera's offset from its target and the +Y axis: 0 straight above, pi / 2
// level with the target, pi straight below.
double PolarAngle(const Scene& scene) {
  const Vec3f d = scene.camera.position - scene.camera.target;
  return std::acos(d.y / Length(d));
}

class ViewControlsTest : public ::testing::Test {
 protected:
  // controls works on the fixture's scene by reference; scene is declared first, so it is already
  // constructed here.
  ViewControlsTest() : controls(scene) {
    scene.initialViewerHeight = 369;
    scene.Resize(kH);
  }
  Scene scene;
  ViewControls controls;
};

TEST_F(ViewControlsTest, WheelZoomMultipliesBy105PerNotchWithinLimits) {
  // From 100, each notch multiplies by 1.05: 105, 110.25, 115.7625. The fourth would give about
  // 121.55 and is held at the upper limit of 120, where the fifth leaves it.
  const float forward[] = {105.0f, 110.25f, 115.7625f, 120.0f, 120.0f};
  for (float expected : forward) {
    controls.WheelZoom(120);
    EXPECT_NEAR(controls.zoomFocalLength, expected, 1e-3f);
    EXPECT_EQ(scene.camera.focalLength, controls.zoomFocalLength);
  }

  // A new object counts from 100 again, whatever zoom the loop above reached.
  ViewControls fresh(scene);
  // Fourteen notches back divide by 1.05 fourteen times, 100 / 1.97993 = 50.51. The fifteenth
  // would give 48.10 and stops at the lower limit of 50.
  for (int notch = 0; notch < 14; ++notch) fresh.WheelZoom(-120);
  EXPECT_NEAR(fresh.zoomFocalLength, 50.51f, 0.005f);
  fresh.WheelZoom(-120);
  EXPECT_EQ(fresh.zoomFocalLength, 50.0f);

  ViewControls half(scene);
  // 60 is half of a 120 notch, so the factor is 1.05 to the power 0.5 and the result about 102.47.
  // Fractions of a notch scale the exponent and are not rounded away.
  half.WheelZoom(60);
  EXPECT_NEAR(half.zoomFocalLength, 100.0f * std::sqrt(1.05f), 1e-4f);
}

TEST_F(ViewControlsTest, ZoomIsKeptByTheAxisViewsAndTheCentring) {
  controls.WheelZoom(240);
  const float zoomed = scene.camera.focalLength;
  controls.SetAxisView(ViewAxis::X);
  controls.CenterOnHeading(45);
  EXPECT_EQ(scene.camera.focalLength, zoomed);
}

TEST_F(ViewControlsTest, AxisViewsPutTheCameraOnTheAxisWithTheRootUnrotated) {
  struct Case {
    ViewAxis axis;
    Vec3f camera;
    Vec3f pointOnTheRight;  // appears right of the centre
    Vec3f pointAbove;       // appears above the centre
  };
  // The Y camera is offset by 0.01 in z, which keeps its line of sight from being parallel to +Y
  // and settles which way is up on the screen: -Z appears above the centre.
  const Case cases[] = {
      {ViewAxis::X, {-5, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {ViewAxis::Y, {0, 5, 0.01f}, {1, 0, 0}, {0, 0, -1}},
      {ViewAxis::Z, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    controls.CenterOnHeading(30);  // leave the root turned before each view
    controls.SetAxisView(c.axis);
    EXPECT_EQ(scene.camera.position, c.camera);
    EXPECT_EQ(scene.root.rotation, Mat3f::Identity());
    const ScreenPoint right = scene.Project(c.pointOnTheRight, kW, kH);
    const ScreenPoint above = scene.Project(c.pointAbove, kW, kH);
    // Screen y grows downwards, so a point above the centre has a smaller y. The 20 pixel margin
    // proves a clear displacement, while the other coordinate must stay within a pixel of the
    // centre line.
    EXPECT_GT(right.x, kW / 2 + 20);
    EXPECT_NEAR(right.y, kH / 2, 1.0f);
    EXPECT_LT(above.y, kH / 2 - 20);
    EXPECT_NEAR(above.x, kW / 2, 1.0f);
  }
}

TEST_F(ViewControlsTest, CentringTurnsTheRootByTheLastYaw) {
  controls.SetAxisView(ViewAxis::X);
  controls.CenterOnHeading(90);
  EXPECT_EQ(scene.camera.position, (Vec3f{0, 0, 5}));
  // "North" (+Z) now stands on the right side.
  const ScreenPoint north = scene.Project(scene.labelZ.position, kW, kH);
  EXPECT_GT(north.x, kW / 2 + 50);
  // The head turned by yaw 90 faces the viewer again.
  scene.SetHeadAttitude(90, 0, 0);
  // The head's own rotation applies first and the root's second. The two yaws cancel, so the front
  // direction ends at +Z, towards the camera at (0, 0, 5).
  const Vec3f front = scene.root.rotation * (scene.headModel.rotation * Vec3f{0, 0, 1});
  EXPECT_NEAR(front.z, 1.0f, 1e-6f);

  // Centring on heading 0 must leave exactly the state of the Z view, taken here from an untouched
  // scene so that nothing of the earlier turns can hide in the comparison.
  controls.CenterOnHeading(0);
  const Scene& s = scene;
  Scene zView;
  ViewControls(zView).SetAxisView(ViewAxis::Z);
  EXPECT_EQ(s.root.rotation, zView.root.rotation);
  EXPECT_EQ(s.camera.position, zView.camera.position);
}

TEST_F(ViewControlsTest, DoubleClickCentresInTestAndGivesTheZViewInCalibration) {
  controls.SetAxisView(ViewAxis::Y);
  controls.DoubleClick(OperatingMode::Test, 90);
  // Yaw 90 turns the root's +Z onto +X, so the x component is 1. Calibration gets the same yaw
  // below but must ignore it and leave the root unrotated.
  EXPECT_NEAR((scene.root.rotation * Vec3f{0, 0, 1}).x, 1.0f, 1e-6f);
  EXPECT_EQ(scene.camera.position, (Vec3f{0, 0, 5}));

  controls.SetAxisView(ViewAxis::Y);
  controls.DoubleClick(OperatingMode::Calibration, 90);
  EXPECT_EQ(scene.root.rotation, Mat3f::Identity());
  EXPECT_EQ(scene.camera.position, (Vec3f{0, 0, 5}));
}

TEST_F(ViewControlsTest, DraggingOrbitsOneDegreePerPixelAtTheSameDistance) {
  controls.MouseDown(100, 100);
  controls.MouseMove(110, 100, true);  // right by 10: the camera turns -10 degrees about +Y
  const double a = -10 * kDegToRad;
  // The distance stays 5, so the camera lands at about x = -0.868, z = 4.924.
  EXPECT_NEAR(scene.camera.position.x, 5 * std::sin(a), 1e-5);
  EXPECT_NEAR(scene.camera.position.y, 0, 1e-5);
  EXPECT_NEAR(scene.camera.position.z, 5 * std::cos(a), 1e-5);
  EXPECT_EQ(controls.lastMouseX, 110);

  // Back to the level Z view, so the vertical drag starts from a polar angle of exactly 90
  // degrees.
  controls.SetAxisView(ViewAxis::Z);
  controls.MouseDown(100, 100);
  controls.MouseMove(100, 90, true);  // up by 10: the polar angle grows by 10 degrees
  EXPECT_NEAR(PolarAngle(scene), 100 * kDegToRad, 1e-5);
  EXPECT_LT(scene.camera.position.y, 0.0f) << "the camera moves down";
  EXPECT_NEAR(Length(scene.camera.position), 5.0f, 1e-5f);
}

TEST_F(ViewControlsTest, MovingWithNothingHeldChangesNothing) {
  controls.MouseDown(10, 20);
  controls.MouseMove(700, 500, false);
  EXPECT_EQ(scene.camera.position, (Vec3f{0, 0, 5}));
  // The recorded point must not follow an unheld move; the next step depends on it still being
  // (10, 20).
  EXPECT_EQ(controls.lastMouseX, 10);
  EXPECT_EQ(controls.lastMouseY, 20);

  // A later move with a modifier held turns by the whole distance from the recorded point.
  controls.MouseMove(40, 20, true);
  // 40 - 10 = 30 pixels from the recorded point, and moving right turns the camera negatively. Had
  // the unheld move been recorded, the difference would be taken from 700.
  const double a = -30 * kDegToRad;
  EXPECT_NEAR(scene.camera.position.x, 5 * std::sin(a), 1e-5);
  EXPECT_NEAR(scene.camera.position.z, 5 * std::cos(a), 1e-5);
}

TEST_F(ViewControlsTest, PolarAngleIsHeldAwayFromThePoles) {
  controls.SetAxisView(ViewAxis::Y);  // polar angle about 0.002
  // A turn by nothing still applies the limit, lifting the angle from 0.002 to 0.025.
  controls.Orbit(0, 0);
  EXPECT_NEAR(PolarAngle(scene), 0.025, 1e-5);
  controls.Orbit(-50, 0);
  EXPECT_NEAR(PolarAngle(scene), 0.025, 1e-5);
  // 400 degrees would wrap round to 40 if reduced modulo a full turn; instead the angle stops at
  // the lower pole's limit.
  controls.Orbit(400, 0);
  EXPECT_NEAR(PolarAngle(scene), kPi - 0.025, 1e-5);
  // The orbit keeps the radius it started with, here slightly more than 5 because of the 0.01
  // offset in z.
  EXPECT_NEAR(Length(scene.camera.position), Length(Vec3f{0, 5, 0.01f}), 1e-5f);
}

}  // namespace
}  // namespace ahrs
