// Renders the Test view (head, compass labels, axes) and the Calibration view (clouds,
// sphere, circles, markers, min/max line) to PNG files for the documentation.
// Usage: ahrscope-scene-shots OUTPUT_DIRECTORY   (needs an X display with OpenGL)

#include <QApplication>
#include <QDir>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <random>

#include "scene/scene_view.h"

namespace {

using ahrs::Rgba;
using ahrs::Scene;
using ahrs::Vec3f;

// Overwrites text and colour of all six labels, so it can be called again to switch the same scene
// between the two views.
void SetLabels(Scene& scene, bool test) {
  struct Row {
    ahrs::SpaceLabel* label;
    const char* testText;
    Rgba testColour;
    const char* calibrationText;
    Rgba calibrationColour;
  };
  const Rgba blue{0, 0, 1, 1}, red{1, 0, 0, 1}, yellow{1, 1, 0, 1}, aqua{0, 1, 1, 1},
      fuchsia{1, 0, 1, 1}, lightGreen{64 / 255.0f, 1, 64 / 255.0f, 1};
  const Row rows[] = {{&scene.GLSpaceZ, "North", blue, "Z+", blue},
                      {&scene.GLSpace_Z, "South", red, "Z-", blue},
                      {&scene.GLSpaceX, "West", yellow, "X+", red},
                      {&scene.GLSpace_X, "East", yellow, "X-", red},
                      {&scene.GLSpaceY, "Zenith", aqua, "Y+", lightGreen},
                      {&scene.GLSpace_Y, "Nadir", fuchsia, "Y-", lightGreen}};
  for (const Row& row : rows) {
    row.label->text = test ? row.testText : row.calibrationText;
    row.label->colour = test ? row.testColour : row.calibrationColour;
  }
}

// Samples of a magnetometer with hard- and soft-iron distortion, and their corrections.
void FillClouds(Scene& scene) {
  // The fixed seed gives the same random sequence on every run, so regenerated pictures stay
  // comparable.
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::normal_distribution<float> noise(0.0f, 0.012f);
  const float scale = 0.0019f;
  float shortest = 1e9f, longest = 0.0f;
  Vec3f shortestPoint, longestPoint;
  for (int i = 0; i < 3000; ++i) {
    Vec3f u{gauss(random), gauss(random), gauss(random)};
    // Normalising three independent Gaussian values spreads the directions evenly over the sphere.
    // Values drawn uniformly from a cube would crowd towards its corners.
    u = ahrs::Normalised(u);
    // Stretches the unit sphere into an ellipsoid with a shifted centre. On x the half-axis is 560
    // and the offset 90, so the far end lies at 650 * 0.0019 = 1.235 scene units.
    const Vec3f raw{(u.x * 560.0f + 90.0f) * scale, (u.y * 470.0f - 60.0f) * scale,
                    (u.z * 500.0f + 40.0f) * scale};
    scene.GLPointsIn.cloud.Append({0.623520f, 0.372549f, 0.623529f, 1.0f}, raw);
    // The noise changes the length alone, by about 1.2 percent, and leaves the direction as it
    // was.
    const Vec3f corrected = (1.0f + noise(random)) * u;
    const float length = ahrs::Length(corrected);
    // The limits are 1.01 and its reciprocal, about 0.990: a length of 0.985 is coloured blue, 1.0
    // green and 1.02 orange.
    const Rgba band = length < 1.0f / 1.01f  ? Rgba{0.5f, 0.5f, 1.0f, 1.0f}
                      : length <= 1.01f      ? Rgba{0.196078f, 0.8f, 0.196078f, 1.0f}
                                             : Rgba{1.0f, 0.25f, 0.0f, 1.0f};
    scene.GLPointsOutEx.cloud.Append(band, corrected);
    // The start values 1e9 and 0 make the first sample set both extremes. The comma keeps the
    // length and its point under one condition.
    if (length < shortest) shortest = length, shortestPoint = corrected;
    if (length > longest) longest = length, longestPoint = corrected;
  }
  // Only the two end nodes are placed; node 1 keeps what the scene gave it.
  scene.GLLinesMinMax.nodes[0].position = shortestPoint;
  scene.GLLinesMinMax.nodes[2].position = longestPoint;
}

bool Save(ahrs::SceneView& view, const QString& path) {
  view.update();
  // Delivers the pending show, resize and paint events, so that the grab sees the widget at its
  // final size.
  QApplication::processEvents();
  const QImage image = view.grabFramebuffer();
  // QImage picks the format from the file suffix. A null grab and a failed write are both reported
  // as false.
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
  // Checked after QApplication is built, because that removes the options Qt recognises from argc
  // and argv. Exit code 2 means wrong usage, 1 a missing OpenGL context or an unwritten picture.
  if (argc != 2) {
    std::fprintf(stderr, "usage: ahrscope-scene-shots OUTPUT_DIRECTORY\n");
    return 2;
  }
  QString reason;
  if (!ahrs::SceneView::CanCreateOpenGLContext(&reason)) {
    std::fprintf(stderr, "No 3D view: %s\n", qPrintable(reason));
    return 1;
  }
  // The directory is not created here, so it must exist or saving fails.
  const QDir out(QString::fromLocal8Bit(argv[1]));

  Scene scene;
  scene.initialViewerHeight = ahrs::kLayoutViewerHeight;
  const std::string error =
      scene.LoadHeadModel(ahrs::kHeadModelFileName,
                          ahrs::HeadModelSearchPath(QCoreApplication::applicationDirPath().toStdString()));
  // A head model that fails to load is reported but does not end the run.
  if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  scene.BuildAxisCircles();
  ahrs::ViewControls controls(scene);
  // The view keeps references to the scene and the controls, so it is declared after them and
  // destroyed first.
  ahrs::SceneView view(scene, controls);
  view.resize(800, 600);
  view.show();

  // Mode Test: the head turned a little to the east, pitched up and rolled.
  SetLabels(scene, true);
  scene.GLFFHead.visible = true;
  scene.GLPointsAxes.visible = false;
  scene.GLPointsIn.visible = false;
  scene.GLLineIn.visible = scene.GLLineOut.visible = false;
  scene.SetHeadAttitude(25.0f, 10.0f, -8.0f);
  scene.HUDTextYPR.text = "Y:25.00\r\nP:10.00\r\nR:-8.000";
  // Simulates a drag from (0, 0) to (20, 15) by calling the controls directly, without mouse
  // events.
  controls.MouseDown(0, 0);
  controls.MouseMove(20, 15, true);  // orbit a little, from above, so depth reads
  bool ok = Save(view, out.filePath(QStringLiteral("scene-test.png")));

  // Mode Calibration: extended-corrected cloud on the sphere, raw cloud, both markers.
  SetLabels(scene, false);
  // The scene is reused from the first picture, so whatever was switched for it has to be set
  // again here.
  scene.GLFFHead.visible = false;
  scene.GLPointsAxes.visible = true;
  scene.GLSphere.visible = true;
  FillClouds(scene);
  scene.GLPointsIn.visible = true;
  scene.GLPointsOutEx.visible = true;
  scene.GLSphereIn.visible = scene.GLLineIn.visible = true;
  scene.GLSphereOut.visible = scene.GLLineOut.visible = true;
  scene.GLLinesMinMax.visible = true;
  // The factor matches scale in FillClouds; keep the two equal so the marker and the raw cloud
  // share one scale.
  scene.PlaceRawMarker({620.0f, 120.0f, 300.0f}, 0.0019L);
  // Corrected values are already near unit length, here about 1.002, so the factor is 1.
  scene.PlaceCorrectedMarker({0.80f, 0.25f, 0.55f}, 1.0L);
  scene.HUDTextYPR.text = "MagX:620.0\r\nMagY:120.0\r\nMagZ:300.0";
  // This text is fixed, not computed: 3000 repeats the loop count in FillClouds, so change them
  // together.
  scene.HUDTextResult.text = "3000 p\r\nRmax/Rmin: 1.062";
  scene.HUDTextResult.visible = true;
  controls.SetAxisView(ahrs::ViewAxis::Z);
  controls.MouseDown(0, 0);
  controls.MouseMove(-30, 20, true);
  // Save stands before the && so that the second picture is written even when the first one
  // failed.
  ok = Save(view, out.filePath(QStringLiteral("scene-calibration.png"))) && ok;
  return ok ? 0 : 1;
}
