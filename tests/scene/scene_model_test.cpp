// The scene as data: head attitude, head model loading, circles, markers, resize rule and
// projection. No display needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "scene/scene.h"

namespace ahrs {
namespace {

// Absolute tolerance for float results of a few multiplications on values around 1. Where a result
// has to be reproduced exactly, the tests use EXPECT_EQ instead.
constexpr float kTol = 1e-5f;

void ExpectNear(const Vec3f& actual, const Vec3f& expected, float tol = kTol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

// Rotation matrices written out independently of the quaternion code.
Mat3f Rx(double deg) {
  const float c = static_cast<float>(std::cos(deg * kDegToRad)),
              s = static_cast<float>(std::sin(deg * kDegToRad));
  Mat3f m;
  m.m = {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
  return m;
}
// A positive angle takes +Z towards +X. SetHeadAttitude turns the front the other way for a
// positive yaw, hence the negated angle where the tests compose these matrices.
Mat3f Ry(double deg) {
  const float c = static_cast<float>(std::cos(deg * kDegToRad)),
              s = static_cast<float>(std::sin(deg * kDegToRad));
  Mat3f m;
  m.m = {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
  return m;
}
Mat3f Rz(double deg) {
  const float c = static_cast<float>(std::cos(deg * kDegToRad)),
              s = static_cast<float>(std::sin(deg * kDegToRad));
  Mat3f m;
  m.m = {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
  return m;
}

// Compares element by element, so a failure names the row and column that is off instead of
// printing two whole matrices.
void ExpectMatrixNear(const Mat3f& a, const Mat3f& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(a.m[i][j], b.m[i][j], kTol) << "element " << i << "," << j;
}

// One attitude in degrees, with a direction fixed to the model and the place where that direction
// has to end up. Following single axes pins the sign of each angle, which a check of the matrix
// for orthogonality would not do.
struct AttitudeCase {
  const char* name;
  float yaw, pitch, roll;
  Vec3f modelAxis;
  Vec3f expected;
};

TEST(HeadAttitude, TurnsTheModelAsTheBoardTurns) {
  // The front of the model is +Z and its top +Y; east lies along -X. Each turn of 90 degrees
  // carries an axis exactly onto another, so a wrong sign shows up as the opposite axis.
  const AttitudeCase cases[] = {
      {"identity keeps +Z", 0, 0, 0, {0, 0, 1}, {0, 0, 1}},
      {"identity keeps +X", 0, 0, 0, {1, 0, 0}, {1, 0, 0}},
      {"yaw 90 turns the front east", 90, 0, 0, {0, 0, 1}, {-1, 0, 0}},
      {"yaw 90 keeps the top", 90, 0, 0, {0, 1, 0}, {0, 1, 0}},
      {"pitch 90 raises the front", 0, 90, 0, {0, 0, 1}, {0, 1, 0}},
      {"roll 90 raises the left side", 0, 0, 90, {1, 0, 0}, {0, 1, 0}},
      {"roll 90 lowers the right side", 0, 0, 90, {-1, 0, 0}, {0, -1, 0}},
  };
  for (const AttitudeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.SetHeadAttitude(c.yaw, c.pitch, c.roll);
    ExpectNear(scene.headModel.rotation * c.modelAxis, c.expected);
  }
}

TEST(HeadAttitude, ComposesYawPitchRollAndNeverAccumulates) {
  Scene scene;
  // A scale other than 1, so that the last check can tell the transform from the bare rotation:
  // {0, 0, 2} times 0.5 is {0, 0, 1} before it is turned.
  scene.headModel.scale = 0.5f;
  scene.SetHeadAttitude(30, 20, 10);
  const Mat3f first = scene.headModel.rotation;
  // Read from right to left: roll is applied first, then pitch, then yaw. The matrices do not
  // commute, so another order would give a different attitude.
  ExpectMatrixNear(first, Ry(-30) * Rx(-20) * Rz(10));

  scene.SetHeadAttitude(-170, 45, 80);
  scene.SetHeadAttitude(30, 20, 10);
  scene.SetHeadAttitude(30, 20, 10);
  // Exact equality is intended. Each call has to build the rotation from its three angles alone;
  // starting from the previous rotation would turn the head further or at least leave rounding
  // errors.
  EXPECT_EQ(scene.headModel.rotation, first);
  // The transform is the rotation times the model's scale, without translation.
  ExpectNear(scene.headModel.Transform() * Vec3f{0, 0, 2}, first * Vec3f{0, 0, 1});
}

// Gives each test a scratch directory of its own below the system's temporary directory. The name
// contains the test's name, so tests of this fixture do not see each other's files.
class HeadModelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("scene_head_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left behind, since TearDown would not have
    // run then.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Write(const std::string& relative, const std::string& text) {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a loader opens it.
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// Bounding box -2..6 on X, -1..1 on Y, -3..3 on Z; two materials from the MTL file and one
// triangle without a material.
constexpr const char* kBoxObj =
    "mtllib box.mtl\n"
    "v -2 -1 -3\nv 6 -1 -3\nv 6 1 3\nv -2 1 3\n"
    "usemtl red\nf 1 2 3\n"
    "usemtl blue\nf 1 3 4\nf 2 3 4\n"
    "usemtl missing\nf 1 2 4\n";
// Defines red and blue only. The OBJ text also names a material "missing", and its triangle has to
// fall back to the default entry.
constexpr const char* kBoxMtl =
    "newmtl red\nKa 0.1 0 0\nKd 1 0 0\nKs 0.5 0.5 0.5\nNs 20\n"
    "newmtl blue\nKd 0 0 1\nd 0.5\n";

TEST_F(HeadModelFiles, CentresOnTheBoundingBoxAndScalesToNineTenths) {
  Write("box.obj", kBoxObj);
  Write("box.mtl", kBoxMtl);
  Scene scene;
  ASSERT_EQ(scene.LoadHeadModel("box.obj", {dir_.string()}), "");

  const SceneHead& head = scene.headModel;
  EXPECT_TRUE(head.loaded);
  // The middle of X is (-2 + 6) / 2 = 2, so the shift is -2; Y and Z are already centred. The
  // largest half-extent is 4, also on X, and 0.9 / 4 gives the scale of 0.225.
  ExpectNear(head.shift, {-2, 0, 0});
  EXPECT_FLOAT_EQ(head.scale, 0.225f);
  EXPECT_EQ(head.rotation, Mat3f::Identity());
  EXPECT_FALSE(head.visible) << "visibility is decided by the control states";

  float lo = 1e9f, hi = -1e9f;
  for (const Vec3f& p : head.mesh.positions) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
  for (std::uint32_t i : head.mesh.indices) ASSERT_LT(i, head.mesh.positions.size());
  // The stored positions are shifted but not scaled: -2 - 2 = -4 and 6 - 2 = 4. The scale is
  // applied through the transform, so applying it to the mesh too would shrink the head twice.
  EXPECT_FLOAT_EQ(lo, -4.0f);
  EXPECT_FLOAT_EQ(hi, 4.0f);

  // Library: "LibMaterial" first, then the file's materials; faces grouped by material.
  ASSERT_EQ(scene.materials.size(), 3u);
  EXPECT_EQ(scene.materials[0].name, "LibMaterial");
  EXPECT_EQ(scene.materials[1].name, "red");
  EXPECT_EQ(scene.materials[1].diffuse, (Rgba{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(scene.materials[1].shininess, 20.0f);
  EXPECT_EQ(scene.materials[2].diffuse, (Rgba{0, 0, 1, 0.5f}));
  // Sums by material name, because the order of the groups and the number of groups per material
  // are not part of what is promised. One triangle adds three indices: red has one, blue two, the
  // fallback one.
  std::map<std::string, std::uint32_t> verticesPerMaterial;
  for (const HeadMesh::Group& g : head.mesh.groups)
    verticesPerMaterial[scene.materials[static_cast<std::size_t>(g.material)].name] += g.indexCount;
  EXPECT_EQ(verticesPerMaterial["red"], 3u);
  EXPECT_EQ(verticesPerMaterial["blue"], 6u);
  EXPECT_EQ(verticesPerMaterial["LibMaterial"], 3u);
  ASSERT_EQ(head.mesh.normals.size(), head.mesh.positions.size());
  for (const Vec3f& n : head.mesh.normals) EXPECT_NEAR(Length(n), 1.0f, 1e-5f);
}

TEST_F(HeadModelFiles, MissingEmptyOrPointLikeModelsGiveAReasonAndNoHead) {
  struct Case {
    const char* name;
    const char* objText;  // nullptr: no file at all
    const char* expectedStart;
  };
  const Case cases[] = {
      {"missing", nullptr, "File not found: \"arbox.obj\""},
      {"empty", "", "The head model"},
      {"vertices without faces", "v 1 2 3\nv 4 5 6\n", "The head model"},
      {"all vertices in one point", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", "The head model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so the previous model has to go first; otherwise "missing"
    // could find a leftover file.
    std::filesystem::remove_all(dir_ / "arbox.obj");
    if (c.objText) Write("arbox.obj", c.objText);
    Scene scene;
    const std::string error = scene.LoadHeadModel("arbox.obj", {dir_.string()});
    // rfind with position 0 matches at the start only, which makes this a prefix check; the rest
    // of the message may change freely.
    EXPECT_EQ(error.rfind(c.expectedStart, 0), 0u) << error;
    EXPECT_FALSE(scene.headModel.loaded);
    EXPECT_TRUE(scene.headModel.mesh.positions.empty());
    // With all vertices in one point the half-extent is 0, and dividing 0.9 by it would give an
    // infinite scale.
    EXPECT_TRUE(std::isfinite(scene.headModel.scale));
  }
}

TEST_F(HeadModelFiles, TakesTheFirstDirectoryThatHoldsTheModel) {
  // The two models differ in size only, so the resulting scale tells which file was read: 0.9 /
  // 0.5 = 1.8 for the first and 0.9 / 2 = 0.45 for the second. The directory that does not exist
  // has to be passed over without an error.
  Write("first/head.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  Write("second/head.obj", "v 0 0 0\nv 4 0 0\nv 0 4 0\nf 1 2 3\n");
  const std::string missing = (dir_ / "nowhere").string();
  const std::string first = (dir_ / "first").string();
  const std::string second = (dir_ / "second").string();

  Scene scene;
  ASSERT_EQ(scene.LoadHeadModel("head.obj", {missing, first, second}), "");
  EXPECT_FLOAT_EQ(scene.headModel.scale, 1.8f);  // half-extent 0.5
  ASSERT_EQ(scene.LoadHeadModel("head.obj", {missing, second, first}), "");
  EXPECT_FLOAT_EQ(scene.headModel.scale, 0.45f);  // half-extent 2

  // The program looks in the current directory, its own folder, the data folder of the
  // installation it sits in, then the configured installation's data folder.
  const std::vector<std::string> path = HeadModelSearchPath("/opt/prog/bin");
  // An assertion rather than an expectation, because the lines below index the first three
  // entries.
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[0], "");
  EXPECT_EQ(path[1], "/opt/prog/bin");
  EXPECT_EQ(path[2], "/opt/prog/share/ahrscope");
  // The last entry depends on how the build was configured, so only its form is checked.
  EXPECT_TRUE(std::filesystem::path(path.back()).is_absolute()) << path.back();
  EXPECT_EQ(std::filesystem::path(path.back()).filename(), "ahrscope");
}

TEST_F(HeadModelFiles, AnUnpackedInstallationFindsItsOwnModelFromAnyDirectory) {
  Write("root/usr/share/ahrscope/arbox.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n");
  std::filesystem::create_directories(dir_ / "root/usr/bin");
  // An empty directory becomes the current one, so the first entry of the search path cannot
  // supply the model and it has to be found relative to the program's folder.
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The current directory belongs to the whole process. It is restored right after loading and
  // before the assertion, because a failing ASSERT leaves the test at once and later tests would
  // run in the wrong place.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere);

  Scene scene;
  const std::string error = scene.LoadHeadModel(
      kHeadModelFileName, HeadModelSearchPath((dir_ / "root/usr/bin").string()));
  std::filesystem::current_path(previous);
  ASSERT_EQ(error, "");
  EXPECT_FLOAT_EQ(scene.headModel.scale, 0.9f);  // half-extent 1
}

TEST(AxisCircles, ThreeUnitCirclesOf365Points) {
  Scene scene;
  scene.BuildAxisCircles();
  scene.BuildAxisCircles();  // rebuilding starts from an empty list
  const auto& p = scene.axisCircles.cloud.positions();
  // 3 * 365 = 1095. The circles are interleaved, one point of each per step, so step i starts at
  // index 3 * i and step 91 at 273.
  ASSERT_EQ(p.size(), 1095u);
  EXPECT_TRUE(scene.axisCircles.cloud.colours().empty()) << "drawn white";
  EXPECT_EQ(p[0], (Vec3f{1, 0, 0}));
  EXPECT_EQ(p[1], (Vec3f{1, 0, 0}));
  EXPECT_EQ(p[2], (Vec3f{0, 0, 1}));
  // i = 91 lies about 90 degrees along each circle (91 * 360 / 365 = 89.75).
  const double a = 91 * 2 * kPi / 365;
  ExpectNear(p[273], {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0});
  ExpectNear(p[274], {static_cast<float>(std::cos(a)), 0, static_cast<float>(std::sin(a))});
  ExpectNear(p[275], {0, static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))});
  for (const Vec3f& q : p) EXPECT_NEAR(Length(q), 1.0f, 1e-6f);
}

TEST(SampleMarkers, MoveTheSphereAndTheLineEnd) {
  Scene scene;
  scene.PlaceRawMarker({500, -250, 100}, 0.0019L);
  const Vec3f expected{0.95f, -0.475f, 0.19f};
  // 500 * 0.0019 = 0.95, -250 * 0.0019 = -0.475 and 100 * 0.0019 = 0.19. Marker and line end have
  // to be the same point, while the line's other end stays at the origin.
  EXPECT_EQ(scene.rawMarker.position, expected);
  EXPECT_EQ(scene.rawLine.nodes[1].position, expected);
  EXPECT_EQ(scene.rawLine.nodes[0].position, (Vec3f{0, 0, 0}));
  EXPECT_EQ(scene.correctedMarker.position, (Vec3f{0, 0, 0})) << "the corrected marker stays";

  scene.PlaceCorrectedMarker({0.5f, 0.25f, -1.0f}, 2.0L);
  EXPECT_EQ(scene.correctedMarker.position, (Vec3f{1.0f, 0.5f, -2.0f}));
  EXPECT_EQ(scene.correctedLine.nodes[1].position, (Vec3f{1.0f, 0.5f, -2.0f}));
  EXPECT_EQ(scene.rawMarker.position, expected);
}

TEST(SceneLabels, ReadAlongUpCrossFacing) {
  const Scene scene;
  for (const SpaceLabel* label : scene.Labels()) {
    SCOPED_TRACE(label->text);
    // The three directions form a right-handed set: with up along +Y and facing +Z the text reads
    // towards +X. The opposite sign would show it mirrored.
    EXPECT_EQ(Cross(label->up, label->facing), label->reading);
  }
}

TEST(ResizeRule, VerdictEndsJustAboveTheResultWhateverItsLinesAndScale) {
  Scene scene;
  scene.initialViewerHeight = 369;
  struct Case {
    const char* text;
    int height;
  };
  const Case cases[] = {{"Capture: good, coverage 98 %", 369},
                        {"Capture: poor, coverage 40 %\r\nTilt the board\r\nand turn it", 369},
                        {"Capture: poor, coverage 40 %\r\nTilt the board\r\nand turn it", 738}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    scene.Resize(c.height);
    scene.SetVerdictText(c.text);
    const std::string text = c.text;
    // Lines end in "\r\n", so counting '\n' counts each break once.
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    // The lambda captures by reference and reads the text's place and scale anew on each call, so
    // it gives the right edge after the second resize too. A line is taken to be 1.15 times the
    // pixel size high.
    auto bottom = [&] {
      return scene.verdictText.y +
             lines * 1.15f * scene.verdictText.pixelSize * scene.verdictText.scale;
    };
    EXPECT_FLOAT_EQ(scene.verdictText.x, scene.resultText.x);
    EXPECT_LT(bottom(), scene.resultText.y);
    // Together with the line above this confines the gap: the verdict must not touch the result,
    // nor float more than 10 scaled pixels above it.
    EXPECT_GT(bottom(), scene.resultText.y - 10.0f * scene.verdictText.scale);
    // A later resize keeps it there.
    scene.Resize(c.height / 2);
    EXPECT_LT(bottom(), scene.resultText.y);
    EXPECT_GT(bottom(), scene.resultText.y - 10.0f * scene.verdictText.scale);
  }
}

TEST(ResizeRule, ScalesOverlaysAndKeepsTheVerticalAngle) {
  Scene scene;
  scene.initialViewerHeight = 369;
  EXPECT_FLOAT_EQ(scene.Resize(369), 1.0f);
  const double angleBefore = scene.ProjectionFor(800, 369).VerticalAngleDegrees();

  EXPECT_FLOAT_EQ(scene.Resize(738), 2.0f);
  EXPECT_FLOAT_EQ(scene.camera.sceneScale, 2.0f);
  for (const HudText* hud :
       {&scene.statusText, &scene.readoutText, &scene.resultText, &scene.verdictText})
    EXPECT_FLOAT_EQ(hud->scale, 2.0f);
  // 738 / 369 gives a scale of 2. The expected place fits a margin of 80 from the left and 50 from
  // the bottom, both doubled: x = 160 and y = 738 - 100 = 638.
  EXPECT_FLOAT_EQ(scene.resultText.x, 160.0f);
  EXPECT_FLOAT_EQ(scene.resultText.y, 638.0f);
  // A higher view would normally see a larger angle; the camera's scene scale cancels that, so the
  // scene grows with the window instead of showing more of its surroundings.
  EXPECT_NEAR(scene.ProjectionFor(1600, 738).VerticalAngleDegrees(), angleBefore, 1e-9);

  // A minimised view: overlays vanish, the camera still has a usable projection.
  EXPECT_FLOAT_EQ(scene.Resize(0), 0.0f);
  EXPECT_FLOAT_EQ(scene.statusText.scale, 0.0f);
  const Projection p = scene.ProjectionFor(800, 0);
  EXPECT_TRUE(std::isfinite(p.nearPlane));
  EXPECT_EQ(p.tanHalfVertical, 0.0);

  Scene unrecorded;  // before start-up has recorded the height the scale is 1
  EXPECT_FLOAT_EQ(unrecorded.Resize(600), 1.0f);
}

TEST(Projection, AnglesAndPlanesFromTheFocalLength) {
  Scene scene;
  scene.initialViewerHeight = 369;
  scene.Resize(369);
  const struct {
    float focal;
    double degrees;
  } cases[] = {{100, 27.4}, {50, 52.0}, {120, 23.0}};
  // The tangent of half the angle is inversely proportional to the focal length, not the angle
  // itself: halving 100 to 50 gives 52.0 degrees rather than 54.8.
  for (const auto& c : cases) {
    scene.camera.focalLength = c.focal;
    EXPECT_NEAR(scene.ProjectionFor(800, 369).VerticalAngleDegrees(), c.degrees, 0.05) << c.focal;
  }
  scene.camera.focalLength = 100;
  const Projection p = scene.ProjectionFor(800, 369);
  EXPECT_NEAR(p.nearPlane, 100 * 192 * 0.01 / (25.4 * 800), 1e-9);
  EXPECT_NEAR(p.farPlane, p.nearPlane + 100000, 1e-9);
  // It is the tangents that relate as width to height. The angles themselves do not, so an aspect
  // ratio applied to degrees would fail here.
  EXPECT_NEAR(p.tanHalfHorizontal / p.tanHalfVertical, 800.0 / 369.0, 1e-12);
}

TEST(Projection, PutsScenePointsWhereTheCameraSeesThem) {
  Scene scene;
  scene.initialViewerHeight = 369;
  scene.Resize(600);
  const int w = 800, h = 600;
  const ScreenPoint centre = scene.Project({0, 0, 0}, w, h);
  EXPECT_TRUE(centre.inFront);
  EXPECT_NEAR(centre.x, 400.0f, 1e-3f);
  EXPECT_NEAR(centre.y, 300.0f, 1e-3f);

  // A point one unit right of the target, seen from distance 5.
  const Projection p = scene.ProjectionFor(w, h);
  const ScreenPoint right = scene.Project({1, 0, 0}, w, h);
  // The offset from the centre is the point's slope, 1 / 5, divided by the slope at the edge of
  // the view and multiplied by half the width, 400.
  EXPECT_NEAR(right.x, 400.0 + (1.0 / 5.0) / p.tanHalfHorizontal * 400.0, 1e-2);
  EXPECT_NEAR(right.y, 300.0f, 1e-3f);
  EXPECT_LT(scene.Project({0, 1, 0}, w, h).y, 300.0f) << "+Y is up on the screen";
  // The camera stands at distance 5 on +Z and looks at the origin, so z = 6 lies behind it. Its
  // screen coordinates have no meaning then, which is why a flag reports it.
  EXPECT_FALSE(scene.Project({0, 0, 6}, w, h).inFront) << "behind the camera";
}

}  // namespace
}  // namespace ahrs
