#pragma once
// The 3D view that fills the window's client area, or its stand-in when no OpenGL context
// can be made: made first, so that every control lies over it. It gives the scene its look
// (background, text colours, the refined cloud's palette, the head model and the axis
// circles), keeps the view the window's size, zooms by the wheel over any control, turns the
// view to a heading or an axis, and handles the stand-in's mouse (the OpenGL view does that
// itself).

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "scene/view_controls.h"

class QWidget;

namespace ahrs {
class DeviceLink;
class Scene;
class SceneView;
}  // namespace ahrs

namespace ahrs::ui {

class SceneViewController : public QObject {
  Q_OBJECT

 public:
  // Without OpenGL the stand-in shows the overlays and `noOpenGLReason`.
  SceneViewController(Scene& scene, ViewControls& controls, const DeviceLink& link, QWidget* window,
                      bool withOpenGL, const QString& noOpenGLReason);
  // The view reads the scene: it goes with the controller.
  ~SceneViewController() override;

  QWidget* view() const { return view_; }
  SceneView* sceneView() const { return sceneView_; }

  // The view over the whole window, the scene sized to it.
  void FitToWindow();
  // The head model from the first folder of `searchPath` that has it (empty: the usual
  // places), then the axis circles, which are scaled to the head. The error, or empty.
  std::string LoadHeadModel(std::vector<std::string> searchPath);

  void Zoom(int delta);
  // The sensor's Y axis perpendicular to the screen, at the last heading received.
  void CenterOnHeading();
  void ShowAxis(ViewAxis axis);
  void Repaint();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Scene& scene_;
  ViewControls& controls_;
  const DeviceLink& link_;
  QWidget* window_;
  QWidget* view_ = nullptr;
  SceneView* sceneView_ = nullptr;
};

}  // namespace ahrs::ui
