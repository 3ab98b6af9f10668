// The 3D view's stand-in without the window: it turns the view by the mouse as the OpenGL
// view does.

#include "ui/scene_view_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "connection/board_connection.h"
#include "serial/qt_serial_channel.h"

namespace ahrs::ui {
namespace {

// A drag orbits the camera (a held Shift, Ctrl or Alt counts as a held button), a move with
// nothing held does not, and a double click centres the view again (mode Test).
TEST(SceneViewControllerTest, TheStandInTurnsTheViewByTheMouse) {
  QtSerialChannel channel{std::vector<std::string>{"/nonexistent/ahrs-board"}};
  BoardConnection board(channel);
  Scene scene;
  ViewControls controls(scene);
  QWidget window;
  window.resize(400, 300);
  SceneViewController views(scene, controls, board.link(), &window, /*withOpenGL=*/false,
                            QStringLiteral("no OpenGL here"));
  views.FitToWindow();
  ASSERT_EQ(views.sceneView(), nullptr);
  EXPECT_EQ(views.view()->geometry(), window.rect());

  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), views.view()->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
    QCoreApplication::sendEvent(views.view(), &event);
  };
  const Vec3f centred = scene.camera.position;
  send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
  send(QEvent::MouseMove, {130, 110}, Qt::LeftButton);
  const Vec3f dragged = scene.camera.position;
  EXPECT_NE(dragged, centred);

  send(QEvent::MouseButtonRelease, {130, 110}, Qt::NoButton);
  send(QEvent::MouseMove, {160, 140}, Qt::NoButton);
  EXPECT_EQ(scene.camera.position, dragged);
  send(QEvent::MouseMove, {190, 140}, Qt::NoButton, Qt::ShiftModifier);
  EXPECT_NE(scene.camera.position, dragged);

  send(QEvent::MouseButtonDblClick, {190, 140}, Qt::LeftButton);
  EXPECT_EQ(scene.camera.position, centred);
}

}  // namespace
}  // namespace ahrs::ui
