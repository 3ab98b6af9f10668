#include "ui/scene_view_controller.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include "connection/device_link.h"
#include "presentation/guidance.h"
#include "scene/scene.h"
#include "scene/scene_view.h"
#include "ui/hud_painter.h"

namespace ahrs::ui {

SceneViewController::SceneViewController(Scene& scene, ViewControls& controls,
                                         const DeviceLink& link, QWidget* window, bool withOpenGL,
                                         const QString& noOpenGLReason)
    : scene_(scene), controls_(controls), link_(link), window_(window) {
  if (withOpenGL) {
    sceneView_ = new SceneView(scene_, controls_, window);
    sceneView_->setObjectName(QStringLiteral("GLSceneViewer"));
    sceneView_->SetModeProvider([this] { return link_.mode(); });
    sceneView_->SetYawProvider([this] { return link_.lastAngles().yaw; });
    view_ = sceneView_;
  } else {
    auto* standIn = new OverlayOnlyView(scene_, noOpenGLReason, window);
    standIn->setMouseTracking(true);
    standIn->installEventFilter(this);
    view_ = standIn;
  }
  scene_.backgroundColour = {32.0f / 255.0f, 0.0f, 48.0f / 255.0f, 1.0f};
  // The scene's proportions were designed for the view's height in the layout.
  scene_.initialViewerHeight = kLayoutViewerHeight;
  scene_.statusText.colour = {1, 1, 1, 1};
  scene_.readoutText.colour = {1, 1, 0, 1};
  scene_.refinedCloud.palette = presentation::RefinedCloudPalette();
}

SceneViewController::~SceneViewController() { delete view_; }

void SceneViewController::FitToWindow() {
  view_->setGeometry(window_->rect());
  scene_.Resize(view_->height());
}

std::string SceneViewController::LoadHeadModel(std::vector<std::string> searchPath) {
  if (searchPath.empty()) {
    searchPath = HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString());
  }
  // The window still works without the head: the circles are scaled all the same.
  std::string error = scene_.LoadHeadModel(kHeadModelFileName, searchPath);
  scene_.BuildAxisCircles();
  return error;
}

void SceneViewController::Zoom(int delta) {
  if (sceneView_) {
    sceneView_->WheelZoom(delta);
  } else {
    controls_.WheelZoom(delta);
  }
  Repaint();
}

void SceneViewController::CenterOnHeading() {
  controls_.CenterOnHeading(link_.lastAngles().yaw);
  Repaint();
}

void SceneViewController::ShowAxis(ViewAxis axis) {
  controls_.SetAxisView(axis);
  Repaint();
}

void SceneViewController::Repaint() { view_->update(); }

bool SceneViewController::eventFilter(QObject* watched, QEvent* event) {
  // The stand-in's mouse; the OpenGL view does this by itself.
  if (watched == view_ && !sceneView_) {
    const auto at = [event] { return static_cast<QMouseEvent*>(event)->position().toPoint(); };
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        controls_.MouseDown(at().x(), at().y());
        break;
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool held =
            mouse->buttons() != Qt::NoButton ||
            (mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        controls_.MouseMove(at().x(), at().y(), held);
        break;
      }
      case QEvent::MouseButtonDblClick:
        controls_.DoubleClick(link_.mode(), link_.lastAngles().yaw);
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ahrs::ui
