// Renders the Test view (head, compass labels, axes) and the Calibration view (clouds,
// sphere, circles, markers, min/max line) to PNG files for the documentation.
// Usage: ahrscope-scene-shots OUTPUT_DIRECTORY   (needs an X display with OpenGL)

#include <QApplication>
#include <QDir>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "connection/readout_format.h"
#include "presentation/control_states.h"
#include "presentation/scene_states.h"
#include "scene/scene_view.h"
#include "workflow/number_format.h"

namespace {

using ahrs::Rgba;
using ahrs::Scene;
using ahrs::Vec3f;

// Visibilities and label texts exactly as the window sets them for the given state.
void ApplyStates(Scene& scene, const ahrs::presentation::ControlStateInputs& in) {
  ahrs::presentation::ApplyToScene(ahrs::presentation::UpdateControlStates(in), scene);
}

// Samples of a magnetometer with hard- and soft-iron distortion, and their corrections.
// Returns the corrected set's Rmax/Rmin.
float FillClouds(Scene& scene) {
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::normal_distribution<float> noise(0.0f, 0.012f);
  const float scale = 0.0019f;
  float shortest = 1e9f, longest = 0.0f;
  Vec3f shortestPoint, longestPoint;
  for (int i = 0; i < 3000; ++i) {
    Vec3f u{gauss(random), gauss(random), gauss(random)};
    u = ahrs::Normalised(u);
    const Vec3f raw{(u.x * 560.0f + 90.0f) * scale, (u.y * 470.0f - 60.0f) * scale,
                    (u.z * 500.0f + 40.0f) * scale};
    scene.inputCloud.cloud.Append({0.623520f, 0.372549f, 0.623529f, 1.0f}, raw);
    const Vec3f corrected = (1.0f + noise(random)) * u;
    const float length = ahrs::Length(corrected);
    const Rgba band = length < 1.0f / 1.01f ? Rgba{0.5f, 0.5f, 1.0f, 1.0f}
                      : length <= 1.01f     ? Rgba{0.196078f, 0.8f, 0.196078f, 1.0f}
                                            : Rgba{1.0f, 0.25f, 0.0f, 1.0f};
    scene.extendedCloud.cloud.Append(band, corrected);
    if (length < shortest) shortest = length, shortestPoint = corrected;
    if (length > longest) longest = length, longestPoint = corrected;
  }
  scene.minMaxLine.nodes[0].position = shortestPoint;
  scene.minMaxLine.nodes[2].position = longestPoint;
  return longest / shortest;
}

bool Save(ahrs::SceneView& view, const QString& path) {
  view.update();
  QApplication::processEvents();
  const QImage image = view.grabFramebuffer();
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ahrscope-scene-shots OUTPUT_DIRECTORY\n");
    return 2;
  }
  QString reason;
  if (!ahrs::SceneView::CanCreateOpenGLContext(&reason)) {
    std::fprintf(stderr, "No 3D view: %s\n", qPrintable(reason));
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));

  Scene scene;
  scene.initialViewerHeight = ahrs::kLayoutViewerHeight;
  const std::string error = scene.LoadHeadModel(
      ahrs::kHeadModelFileName,
      ahrs::HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString()));
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  scene.BuildAxisCircles();
  ahrs::ViewControls controls(scene);
  ahrs::SceneView view(scene, controls);
  view.resize(800, 600);
  view.show();

  // Mode Test, connected: the head turned a little to the east, pitched up and rolled.
  ahrs::presentation::ControlStateInputs state;
  state.mode = ahrs::OperatingMode::Test;
  state.found = true;
  ApplyStates(scene, state);
  const float yaw = 25.0f, pitch = 10.0f, roll = -8.0f;
  scene.SetHeadAttitude(yaw, pitch, roll);
  scene.readoutText.text = ahrs::AttitudeReadout(yaw, pitch, roll);
  controls.MouseDown(0, 0);
  controls.MouseMove(20, 15, true);  // orbit a little, from above, so depth reads
  bool ok = Save(view, out.filePath(QStringLiteral("scene-test.png")));

  // Mode Calibration after a capture, board still connected: extended-corrected cloud on
  // the sphere, raw cloud, both markers and the min/max line.
  const float ratio = FillClouds(scene);
  state.mode = ahrs::OperatingMode::Calibration;
  state.samples = true;
  ApplyStates(scene, state);
  const Vec3f raw{620.0f, 120.0f, 300.0f};
  scene.PlaceRawMarker(raw, 0.0019L);
  scene.PlaceCorrectedMarker({0.80f, 0.25f, 0.55f}, 1.0L);
  scene.readoutText.text = ahrs::MagnetometerReadout(raw.x, raw.y, raw.z);
  scene.resultText.text = std::to_string(scene.extendedCloud.cloud.positions().size()) +
                          " p\r\nRmax/Rmin: " + ahrs::FormatRatio(ratio, ".");
  controls.SetAxisView(ahrs::ViewAxis::Z);
  controls.MouseDown(0, 0);
  controls.MouseMove(-30, 20, true);
  ok = Save(view, out.filePath(QStringLiteral("scene-calibration.png"))) && ok;
  return ok ? 0 : 1;
}
