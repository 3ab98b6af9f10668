#pragma once
// The OpenGL view of the scene. It draws whatever the Scene holds and turns mouse input
// into view-control actions. It does not own the scene: the window keeps one Scene and
// one ViewControls for the program's life (and keeps using them without this view when
// no OpenGL context can be created).
//
// Usage by the window:
//   if (SceneView::CanCreateOpenGLContext(&why)) view = new SceneView(scene, controls, w);
//   view->SetModeProvider([this] { return mode; });
//   view->SetYawProvider([this] { return lastYaw; });
//   ... change the scene, then view->update() (or RepaintView()).

#include <QOpenGLFunctions_2_1>
#include <QOpenGLWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "scene/scene.h"
#include "scene/text_mesh.h"
#include "scene/view_controls.h"

class QOpenGLShaderProgram;

namespace ahrs {

class SceneView : public QOpenGLWidget, protected QOpenGLFunctions_2_1 {
  Q_OBJECT

 public:
  SceneView(Scene& scene, ViewControls& controls, QWidget* parent = nullptr);
  ~SceneView() override;

  // Whether an OpenGL context with the fixed-function pipeline can be created on this
  // display. When false, `reason` (if given) says why.
  static bool CanCreateOpenGLContext(QString* reason = nullptr);

  // The double-click needs the operating mode, the centring the last received yaw.
  void SetModeProvider(std::function<OperatingMode()> provider) {
    modeProvider_ = std::move(provider);
  }
  void SetYawProvider(std::function<float()> provider) { yawProvider_ = std::move(provider); }

  Scene& scene() { return scene_; }
  ViewControls& controls() { return controls_; }

  // Frames drawn so far (each paintGL counts one).
  std::uint64_t framesDrawn() const { return framesDrawn_; }

 public slots:
  void RepaintView() { update(); }
  void SetAxisView(ahrs::ViewAxis axis);
  void CenterOnHeading();
  // Zoom by a wheel delta (120 per notch). The view zooms on wheel events over itself;
  // the window forwards wheel events over its other controls here.
  void WheelZoom(int delta);

 signals:
  // The camera or the root moved by a mouse action in the view.
  void ViewChanged();

 protected:
  void initializeGL() override;
  void resizeEvent(QResizeEvent* event) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // One buffer per cloud: position and colour of each point side by side. A cloud's
  // palette is applied when it is uploaded (it is set once, before the cloud is filled).
  struct CloudBuffers {
    GLuint points = 0;
    std::uint64_t revision = ~std::uint64_t{0};
    std::size_t size = ~std::size_t{0};
    GLsizei pointCount = 0;
    bool perPointColours = false;
  };
  struct LabelCache {
    std::string text;
    bool built = false;
    TextMesh mesh;
  };

  void ResetState();
  void SetUpLights();
  void DrawRootAxes();
  void DrawHead();
  void DrawLabels();
  void DrawCloud(const ScenePoints& points, CloudBuffers& buffers);
  void DrawLine(const SceneLine& line);
  void DrawSphere(const SceneSphere& sphere);
  void DrawOverlays();
  void UploadHead();

  Scene& scene_;
  ViewControls& controls_;
  std::function<OperatingMode()> modeProvider_;
  std::function<float()> yawProvider_;

  std::unique_ptr<QOpenGLShaderProgram> phong_;
  GLuint headPositions_ = 0;
  GLuint headNormals_ = 0;
  GLuint headIndices_ = 0;
  std::uint64_t headRevision_ = ~std::uint64_t{0};
  std::array<CloudBuffers, 5> clouds_{};
  std::array<LabelCache, 6> labels_{};
  GLuint sphereBuffer_ = 0;  // unit sphere triangles; positions double as normals
  GLsizei sphereVertexCount_ = 0;
  std::vector<std::uint8_t> cloudStaging_;  // reused for every cloud upload
  std::uint64_t framesDrawn_ = 0;
};

}  // namespace ahrs
