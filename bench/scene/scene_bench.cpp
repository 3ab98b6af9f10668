// Frame time of the 3D view at 800x600: three clouds of 10000 points, the head model, the
// translucent sphere, circles, labels, markers and overlays. Run under an X display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/scene_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <cstdio>
#include <memory>
#include <random>

#include "scene/scene_view.h"

namespace {

using namespace ahrs;

// Exposes one complete frame (drawing plus waiting for the GPU) to the benchmark.
class MeasuredView : public SceneView {
 public:
  using SceneView::SceneView;
  void DrawFrame() {
    makeCurrent();
    paintGL();
    context()->functions()->glFinish();
    doneCurrent();
  }
};

struct Stage {
  Stage() : controls(scene), view(scene, controls) {
    scene.initialViewerHeight = kLayoutViewerHeight;
    headError = scene.LoadHeadModel(
        kHeadModelFileName,
        HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString()));
    scene.BuildAxisCircles();
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (ScenePoints* points : {&scene.inputCloud, &scene.standardCloud, &scene.extendedCloud}) {
      points->visible = true;
      for (int i = 0; i < 10000; ++i) {
        const Vec3f p = (1.0f + 0.02f * gauss(random)) *
                        Normalised({gauss(random), gauss(random), gauss(random)});
        const float length = Length(p);
        points->cloud.Append(length < 0.99f    ? Rgba{0.5f, 0.5f, 1, 1}
                             : length <= 1.01f ? Rgba{0.196078f, 0.8f, 0.196078f, 1}
                                               : Rgba{1, 0.25f, 0, 1},
                             p);
      }
    }
    scene.headModel.visible = true;
    scene.unitSphere.visible = true;
    scene.rawMarker.visible = scene.correctedMarker.visible = scene.minMaxLine.visible = true;
    scene.PlaceRawMarker({400, 300, 200}, 0.0019L);
    scene.statusText.text = "Initialization...\r\nConnecting to /dev/ttyUSB0... OK";
    scene.readoutText.text = "MagX: 400\r\nMagY: 300\r\nMagZ: 200";
    scene.resultText.text = "10000 p\r\nRmax/Rmin: 1.023";
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    view.DrawFrame();  // first frame uploads the clouds and builds the labels
  }
  Scene scene;
  ViewControls controls;
  MeasuredView view;
  std::string headError;
};

Stage* TheStage() {
  static Stage* stage = new Stage;  // lives until exit; the GL context goes with the process
  return stage;
}

void BM_FrameWithThreeFullClouds(benchmark::State& state) {
  Stage& stage = *TheStage();
  if (!stage.headError.empty()) state.SkipWithError(stage.headError.c_str());
  float yaw = 0;
  for (auto _ : state) {
    stage.scene.SetHeadAttitude(yaw, 10, -5);  // what a tick in mode Test changes
    yaw += 1.0f;
    stage.view.DrawFrame();
  }
}
BENCHMARK(BM_FrameWithThreeFullClouds)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same frame with one part switched off, to see where the time goes.
void BM_FrameWithout(benchmark::State& state) {
  Stage& stage = *TheStage();
  Scene& scene = stage.scene;
  bool* parts[] = {&scene.headModel.visible, &scene.unitSphere.visible, &scene.inputCloud.visible};
  bool* const part = parts[state.range(0)];
  *part = false;
  if (state.range(0) == 2) scene.standardCloud.visible = scene.extendedCloud.visible = false;
  for (auto _ : state) stage.view.DrawFrame();
  *part = true;
  scene.standardCloud.visible = scene.extendedCloud.visible = true;
  state.SetLabel(state.range(0) == 0 ? "head" : state.range(0) == 1 ? "sphere" : "clouds");
}
BENCHMARK(BM_FrameWithout)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// A frame during a capture: the input cloud grew, so it is uploaded again.
void BM_FrameAfterACloudChange(benchmark::State& state) {
  Stage& stage = *TheStage();
  PointCloud& cloud = stage.scene.inputCloud.cloud;
  for (auto _ : state) {
    cloud.Append({1, 1, 0, 1}, {0.1f, 0.2f, 0.3f});
    stage.view.DrawFrame();
  }
}
BENCHMARK(BM_FrameAfterACloudChange)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString reason;
  if (!SceneView::CanCreateOpenGLContext(&reason)) {
    std::fprintf(stderr, "No OpenGL display: %s\n", qPrintable(reason));
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
