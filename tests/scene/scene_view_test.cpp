// The OpenGL renderer checked by pixel colour in its framebuffer. Needs an X display with
// OpenGL (the test run provides one through xvfb-run); skipped when there is no display.

#include "scene/scene_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <memory>

namespace ahrs {
namespace {

// Size of the view in pixels. Project gets the same numbers, so its results can be used as pixel
// positions in the grabbed image.
constexpr int kW = 800, kH = 600;

struct Colour {
  int r, g, b;
};

// Builds a scene, its controls and a shown view for each test. A test changes the scene directly,
// takes a Frame and looks for colours at the places Project predicts, so the projection and the
// drawing are checked against each other.
class SceneViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the test entry falls back to the offscreen platform: no OpenGL.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
      // Skipping in SetUp also keeps the test body from running, so no test meets the pointers
      // that are still null at this point. The failing assertion below has the same effect.
      GTEST_SKIP() << "no X display";
    }
    QString reason;
    ASSERT_TRUE(SceneView::CanCreateOpenGLContext(&reason)) << reason.toStdString();
    scene = std::make_unique<Scene>();
    // Has to be recorded for Resize to work out a scale; without it the scale stays 1 whatever the
    // height.
    scene->initialViewerHeight = kLayoutViewerHeight;
    controls = std::make_unique<ViewControls>(*scene);
    view = std::make_unique<SceneView>(*scene, *controls);
    view->resize(kW, kH);
    view->show();
    // Lets Qt deliver the pending show and resize events, so that the view has its size before the
    // first frame is taken.
    QApplication::processEvents();
    // An empty stage: only what a test switches on is drawn.
    scene->root.showAxes = false;
    scene->inputCloud.visible = false;
    scene->rawLine.visible = scene->correctedLine.visible = false;
    for (SpaceLabel* label : scene->Labels()) label->visible = false;
  }

  QImage Frame() {
    view->update();
    return view->grabFramebuffer();
  }
  static Colour At(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
  }
  // Pixels in the square of half-size `radius` around (x, y) matching the colour.
  static int CountNear(const QImage& image, float x, float y, int radius, Colour want,
                       int tol = 0) {
    int count = 0;
    for (int j = static_cast<int>(y) - radius; j <= static_cast<int>(y) + radius; ++j)
      for (int i = static_cast<int>(x) - radius; i <= static_cast<int>(x) + radius; ++i) {
        // Pixels beyond the edge are left out, so a square that reaches over the border yields
        // fewer than (2 * radius + 1) squared matches.
        if (i < 0 || j < 0 || i >= image.width() || j >= image.height()) continue;
        const Colour c = At(image, i, j);
        if (std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol &&
            std::abs(c.b - want.b) <= tol)
          ++count;
      }
    return count;
  }

  // Members are destroyed in reverse order: first the view, then the controls, then the scene, so
  // each outlives what was built on top of it.
  std::unique_ptr<Scene> scene;
  std::unique_ptr<ViewControls> controls;
  std::unique_ptr<SceneView> view;
};

// Also serves the other tests as the sign that nothing was drawn at a place.
constexpr Colour kBackground{32, 0, 48};

TEST_F(SceneViewTest, ClearsToTheBackgroundColour) {
  const QImage image = Frame();
  // The image must have one pixel per unit of the view's size. On a display with a higher pixel
  // ratio it would be larger, and the positions from Project would point to the wrong pixels.
  ASSERT_EQ(image.size(), QSize(kW, kH));
  for (const QPoint p : {QPoint(0, 0), QPoint(kW / 2, kH / 2), QPoint(kW - 1, kH - 1)}) {
    const Colour c = At(image, p.x(), p.y());
    EXPECT_EQ(c.r, 32);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 48);
  }
}

TEST_F(SceneViewTest, RawMarkerAppearsYellowWhereTheProjectionPutsIt) {
  scene->rawMarker.visible = true;
  scene->PlaceRawMarker({500, -250, 100}, 0.0019L);
  const ScreenPoint p = scene->Project(scene->rawMarker.position, kW, kH);
  const QImage image = Frame();
  const Colour c = At(image, static_cast<int>(p.x), static_cast<int>(p.y));
  // Limits instead of exact values, since the shade of the sphere may differ from pure yellow.
  EXPECT_GT(c.r, 200);
  EXPECT_GT(c.g, 200);
  EXPECT_LT(c.b, 60);
  // Nothing yellow on the opposite side of the centre.
  EXPECT_EQ(CountNear(image, kW - p.x, kH - p.y, 6, {255, 255, 0}, 60), 0);
}

// The rule depends on how many colours the cloud holds: none draws all points white, one paints
// them all, and with several each point takes the colour at its own index. A point beyond the last
// of several colours is not drawn.
TEST_F(SceneViewTest, CloudPointsTakeTheirBandColoursAndFollowTheDrawingRule) {
  const Rgba inside{0.5f, 0.5f, 1.0f, 1.0f}, onSphere{0.196078f, 0.8f, 0.196078f, 1.0f},
      outside{1.0f, 0.25f, 0.0f, 1.0f};
  PointCloud& cloud = scene->extendedCloud.cloud;
  scene->extendedCloud.visible = true;
  scene->extendedCloud.pointSize = 4;
  cloud.Append(inside, {-0.8f, 0.5f, 0});
  cloud.Append(onSphere, {0.0f, 0.5f, 0});
  cloud.Append(outside, {0.8f, 0.5f, 0});
  cloud.AppendPosition({0.0f, -0.5f, 0});  // no colour of its own: not drawn

  auto colourAt = [&](const QImage& image, const Vec3f& pos, Colour want) {
    const ScreenPoint p = scene->Project(pos, kW, kH);
    // A radius of 3 covers 7 * 7 = 49 pixels. A point of size 4 fills roughly 16 of them, so "more
    // than 4" leaves room for rounding, and 49 background pixels mean that nothing was drawn. The
    // tolerance of 1 absorbs the conversion to bytes, as in 0.5 * 255 = 127.5.
    return CountNear(image, p.x, p.y, 3, want, 1);
  };
  QImage image = Frame();
  EXPECT_GT(colourAt(image, {-0.8f, 0.5f, 0}, {128, 128, 255}), 4);
  EXPECT_GT(colourAt(image, {0.0f, 0.5f, 0}, {50, 204, 50}), 4);
  EXPECT_GT(colourAt(image, {0.8f, 0.5f, 0}, {255, 64, 0}), 4);
  EXPECT_EQ(colourAt(image, {0.0f, -0.5f, 0}, kBackground), 49) << "point without a colour drawn";

  // A change after a frame reaches the screen (uploaded again), and one colour paints all.
  cloud.Clear();
  // One colour for two positions: the second point, which stayed undrawn with three colours in the
  // cloud, now appears in the colour of the first.
  cloud.Append(outside, {-0.8f, 0.5f, 0});
  cloud.AppendPosition({0.0f, -0.5f, 0});
  image = Frame();
  EXPECT_GT(colourAt(image, {-0.8f, 0.5f, 0}, {255, 64, 0}), 4);
  EXPECT_GT(colourAt(image, {0.0f, -0.5f, 0}, {255, 64, 0}), 4);
  EXPECT_EQ(colourAt(image, {0.8f, 0.5f, 0}, kBackground), 49);

  // No colours at all: white.
  cloud.Clear();
  cloud.AppendPosition({0.8f, 0.5f, 0});
  image = Frame();
  EXPECT_GT(colourAt(image, {0.8f, 0.5f, 0}, {255, 255, 255}), 4);
}

TEST_F(SceneViewTest, RefinedCloudDrawsItsBandsInItsOwnPalette) {
  const Rgba onSphere{0.196078f, 0.8f, 0.196078f, 1.0f}, outside{1.0f, 0.25f, 0.0f, 1.0f};
  const Rgba aqua{0.0f, 1.0f, 1.0f, 1.0f};
  ScenePoints& refined = scene->refinedCloud;
  refined.visible = true;
  refined.pointSize = 4;
  // A pair of the colour stored in the cloud and the colour drawn instead. The cloud keeps its
  // band colours; the exchange concerns the drawing only.
  refined.palette = {{onSphere, aqua}};
  refined.cloud.Append(onSphere, {-0.5f, 0.5f, 0});
  refined.cloud.Append(outside, {0.5f, 0.5f, 0});  // not in the palette: as it is

  auto count = [&](const QImage& image, const Vec3f& pos, Colour want) {
    const ScreenPoint p = scene->Project(pos, kW, kH);
    return CountNear(image, p.x, p.y, 3, want, 1);
  };
  QImage image = Frame();
  EXPECT_GT(count(image, {-0.5f, 0.5f, 0}, {0, 255, 255}), 4);
  // None of the stored colour may remain, which rules out that the point is drawn twice, once in
  // each colour.
  EXPECT_EQ(count(image, {-0.5f, 0.5f, 0}, {50, 204, 50}), 0);
  EXPECT_GT(count(image, {0.5f, 0.5f, 0}, {255, 64, 0}), 4);

  // A single colour paints every point, through the palette as well.
  refined.cloud.Clear();
  refined.cloud.Append(onSphere, {0.5f, -0.5f, 0});
  refined.cloud.AppendPosition({-0.5f, -0.5f, 0});
  image = Frame();
  EXPECT_GT(count(image, {0.5f, -0.5f, 0}, {0, 255, 255}), 4);
  EXPECT_GT(count(image, {-0.5f, -0.5f, 0}, {0, 255, 255}), 4);

  refined.visible = false;
  EXPECT_EQ(count(Frame(), {0.5f, -0.5f, 0}, kBackground), 49);
}

TEST_F(SceneViewTest, HeadShowsOnlyWhenVisible) {
  // Uses the model that the program itself would find from the folder of the test binary, so this
  // test needs that file in one of the search directories.
  const std::string error = scene->LoadHeadModel(
      kHeadModelFileName,
      HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString()));
  ASSERT_EQ(error, "");
  // Mode Test shows the head; mode Calibration hides it and shows the circles.
  scene->headModel.visible = true;
  QImage image = Frame();
  int covered = 0;
  // Samples a grid from -60 to 60 in steps of 20, that is 7 by 7 = 49 places. Any colour but the
  // background counts, so the result does not depend on the head's materials or the light.
  for (int y = kH / 2 - 60; y <= kH / 2 + 60; y += 20)
    for (int x = kW / 2 - 60; x <= kW / 2 + 60; x += 20) {
      const Colour c = At(image, x, y);
      if (c.r != kBackground.r || c.g != kBackground.g || c.b != kBackground.b) ++covered;
    }
  EXPECT_EQ(covered, 49) << "the head covers the middle of the view";

  scene->headModel.visible = false;
  image = Frame();
  EXPECT_EQ(CountNear(image, kW / 2, kH / 2, 60, kBackground), 121 * 121);
}

TEST_F(SceneViewTest, LabelsShowTheTextsAndColoursOfTheMode) {
  // "West" in yellow at +X in mode Test, "X+" in red in mode Calibration.
  scene->labelX.visible = true;
  const ScreenPoint at = scene->Project(scene->labelX.position, kW, kH);
  // Counts in a box that begins at the label's projected position and extends 110 pixels to the
  // right and 40 upwards, because the text starts there. The wide tolerance takes in softened
  // glyph edges; yellow and red differ by 255 in green, so no pixel can count as both.
  auto countLabel = [&](const QImage& image, Colour want) {
    int n = 0;
    for (int y = static_cast<int>(at.y) - 40; y < static_cast<int>(at.y) + 5; ++y)
      for (int x = static_cast<int>(at.x); x < static_cast<int>(at.x) + 110; ++x) {
        const Colour c = At(image, x, y);
        if (std::abs(c.r - want.r) < 40 && std::abs(c.g - want.g) < 40 &&
            std::abs(c.b - want.b) < 40)
          ++n;
      }
    return n;
  };

  scene->labelX.text = "West";
  scene->labelX.colour = {1, 1, 0, 1};
  QImage image = Frame();
  const int westYellow = countLabel(image, {255, 255, 0});
  EXPECT_GT(westYellow, 100);
  EXPECT_EQ(countLabel(image, {255, 0, 0}), 0);

  scene->labelX.text = "X+";
  scene->labelX.colour = {1, 0, 0, 1};
  image = Frame();
  const int xRed = countLabel(image, {255, 0, 0});
  EXPECT_GT(xRed, 100);
  EXPECT_EQ(countLabel(image, {255, 255, 0}), 0);
  EXPECT_LT(xRed, westYellow) << "the shorter text covers less";
}

TEST_F(SceneViewTest, RootAxesAreDottedFullTowardsPlusAndHalfTowardsMinus) {
  scene->root.showAxes = true;
  controls->Orbit(-20, 0);  // from a little above, so the X axis stands apart from Z
  const QImage image = Frame();
  // Walk the X axis pixel column by pixel column between two scene points.
  auto scan = [&](float from, float to) {
    const ScreenPoint a = scene->Project({from, 0, 0}, kW, kH);
    const ScreenPoint b = scene->Project({to, 0, 0}, kW, kH);
    int brightest = 0, lit = 0, columns = 0;
    for (int x = static_cast<int>(std::min(a.x, b.x)); x <= static_cast<int>(std::max(a.x, b.x));
         ++x) {
      // Interpolates the axis' height on the screen for this pixel column. Taking the brightest of
      // three rows makes up for the line being rasterised one pixel higher or lower.
      const float y = a.y + (b.y - a.y) * (static_cast<float>(x) - a.x) / (b.x - a.x);
      int red = 0;
      for (int dy = -1; dy <= 1; ++dy)
        red = std::max(red, At(image, x, static_cast<int>(y) + dy).r);
      brightest = std::max(brightest, red);
      // 100 lies between the background's red of 32 and the 128 of the dimmer half, so one
      // threshold serves both directions.
      lit += red > 100 ? 1 : 0;
      ++columns;
    }
    return std::tuple{brightest, lit, columns};
  };
  // The stretch from 0.3 to 0.9 stays clear of the origin, where the other axes would add their
  // own pixels. With two pixels on and two off about half of the columns should be lit; the limits
  // of a quarter and three quarters allow for the slope of the line.
  const auto [plusRed, plusLit, plusColumns] = scan(0.3f, 0.9f);
  const auto [minusRed, minusLit, minusColumns] = scan(-0.9f, -0.3f);
  EXPECT_EQ(plusRed, 255);
  EXPECT_NEAR(minusRed, 128, 2);
  // Pattern 0xCCCC: two pixels on, two off.
  EXPECT_GT(plusLit, plusColumns / 4);
  EXPECT_LT(plusLit, plusColumns * 3 / 4) << "the line is dotted, not solid";
  EXPECT_LT(minusLit, minusColumns * 3 / 4);
}

TEST_F(SceneViewTest, OverlaysGrowWithTheSceneScale) {
  scene->readoutText.text = "Y:12.00\r\nP:3.000\r\nR:-4.000";
  // The square around (200, 200) covers the upper left of the view, where the readout stands.
  // Other yellow things there would be counted too; the final check, with the readout hidden,
  // shows that there are none.
  auto yellowPixels = [&](const QImage& image) {
    return CountNear(image, 200, 200, 200, {255, 255, 0}, 30);
  };
  scene->Resize(kLayoutViewerHeight);
  const int normal = yellowPixels(Frame());
  EXPECT_GT(normal, 300);
  scene->Resize(2 * kLayoutViewerHeight);
  const int doubled = yellowPixels(Frame());
  // Three times rather than four, since glyph edges do not grow exactly with the area.
  EXPECT_GT(doubled, 3 * normal) << "twice the glyph size covers about four times the area";

  scene->readoutText.visible = false;
  EXPECT_EQ(yellowPixels(Frame()), 0);
}

TEST_F(SceneViewTest, MouseAndWheelDriveTheViewControls) {
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers keys = {}) {
    // In Qt a move event names no button of its own; the buttons held down are passed separately.
    // sendEvent returns after the event has been handled, so the camera can be checked on the next
    // line.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, keys);
    QCoreApplication::sendEvent(view.get(), &event);
  };
  send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  send(QEvent::MouseMove, {110, 100}, Qt::LeftButton);
  // Dragging 10 pixels to the right turns the camera by 10 degrees, one per pixel, on its circle
  // of radius 5: 5 * sin(-10 degrees) is about -0.87.
  EXPECT_NEAR(scene->camera.position.x, 5 * std::sin(-10 * kDegToRad), 1e-5);

  // Ctrl alone orbits too; nothing held does nothing.
  send(QEvent::MouseMove, {110, 90}, Qt::NoButton, Qt::ControlModifier);
  EXPECT_LT(scene->camera.position.y, -0.5f);
  const Vec3f before = scene->camera.position;
  // A long way with neither button nor key, so that even a small unwanted response would move the
  // camera visibly.
  send(QEvent::MouseMove, {300, 300}, Qt::NoButton);
  EXPECT_EQ(scene->camera.position, before);

  OperatingMode mode = OperatingMode::Calibration;
  // The view asks for mode and yaw when it needs them. Because the lambda refers to the local
  // variable, assigning a new mode below is enough to change what the next double click does.
  view->SetModeProvider([&] { return mode; });
  view->SetYawProvider([] { return 90.0f; });
  send(QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton);
  EXPECT_EQ(scene->camera.position, (Vec3f{0, 0, 5}));
  EXPECT_EQ(scene->root.rotation, Mat3f::Identity());
  mode = OperatingMode::Test;
  send(QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton);
  // In mode Test the double click turns the scene by the yaw. At 90 degrees +Z goes to +X, the
  // opposite of the head's own turn, which takes +Z to -X; in mode Calibration the same yaw has no
  // influence.
  EXPECT_NEAR((scene->root.rotation * Vec3f{0, 0, 1}).x, 1.0f, 1e-6f);

  // One notch forward zooms once, and the turn stops at the view.
  QWheelEvent wheel({50, 50}, view->mapToGlobal(QPointF(50, 50)), {}, {0, 120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(view.get(), &wheel);
  // 105 fits a step of five per cent on a focal length of 100. A wheel event handled twice would
  // give a larger value.
  EXPECT_NEAR(scene->camera.focalLength, 105.0f, 1e-4f);
  EXPECT_TRUE(wheel.isAccepted());
}

}  // namespace
}  // namespace ahrs
