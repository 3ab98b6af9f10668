/*
 * Sets up the start state of the scene and computes the positions and matrices the view draws
 * with. The constructor fills in lights, labels, markers and texts; later calls overwrite
 * attitude, marker positions or overlay places from their arguments instead of accumulating
 * changes. Resize stores the scene scale in the camera, and ProjectionFor reads it back, so a
 * change of height should go through Resize before the next projection is taken. Project chains
 * the projection, view and root matrices in the order the renderer loads them, which makes its
 * pixel positions match the picture.
 */
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace ahrs {

namespace {

SpaceLabel MakeLabel(Vec3f position, Vec3f facing, Vec3f reading, const char* text, Rgba colour) {
  SpaceLabel label;
  label.position = position;
  label.facing = facing;
  label.reading = reading;
  label.text = text;
  label.colour = colour;
  return label;
}

SceneLine MakeLine(std::vector<LineNode> nodes, float width, bool visible) {
  SceneLine line;
  line.nodes = std::move(nodes);
  line.width = width;
  line.visible = visible;
  return line;
}

constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kBlue{0, 0, 1, 1};
constexpr Rgba kBlack{0, 0, 0, 1};
constexpr Rgba kYellow{1, 1, 0, 1};
constexpr Vec3f kOrigin{0, 0, 0};

}  // namespace

// A uniform scale commutes with a rotation, so multiplying every entry gives scale-then-rotate in
// one matrix.
Mat3f SceneHead::Transform() const {
  Mat3f t = rotation;
  for (auto& row : t.m)
    for (float& v : row) v *= scale;
  return t;
}

// Needs non-zero tangents and different planes. The last row puts -z of the eye space into w, so
// the later division by w makes distant things smaller. With near 1 and far 3 the depth entries
// are -2 and -3: z = -1 maps to depth -1 and z = -3 to 3 / 3 = 1.
Mat4f Projection::Matrix() const {
  Mat4f p;
  const double n = nearPlane;
  const double f = farPlane;
  p.at(0, 0) = static_cast<float>(1.0 / tanHalfHorizontal);
  p.at(1, 1) = static_cast<float>(1.0 / tanHalfVertical);
  p.at(2, 2) = static_cast<float>(-(f + n) / (f - n));
  p.at(2, 3) = static_cast<float>(-2.0 * f * n / (f - n));
  p.at(3, 2) = -1.0f;
  p.at(3, 3) = 0.0f;
  return p;
}

Scene::Scene() {
  topLight.position = kOrigin;
  topLight.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
  topLight.diffuse = {1, 1, 1, 1};
  topLight.specular = {0, 0, 0, 1};

  cameraLight.position = camera.position;
  cameraLight.ambient = {0.25f, 0.25f, 0.25f, 1.0f};
  cameraLight.diffuse = {1, 1, 1, 1};
  cameraLight.specular = {0.1f, 0.1f, 0.1f, 1.0f};
  cameraLight.followsCamera = true;

  axisCircles.pointSize = 1.0f;
  inputCloud.pointSize = 2.0f;
  standardCloud.pointSize = 2.0f;
  standardCloud.visible = false;
  extendedCloud.pointSize = 2.0f;
  extendedCloud.visible = false;
  refinedCloud.pointSize = 2.0f;
  refinedCloud.visible = false;

  labelX = MakeLabel({1, -0.06f, 0.01f}, {0, 0, 1}, {1, 0, 0}, "X+", kRed);
  // Facing is reversed here, and reading has to turn with it (up x facing = -X); otherwise the
  // text would appear mirrored.
  labelMinusX = MakeLabel({-1, -0.06f, -0.01f}, {0, 0, -1}, {-1, 0, 0}, "-X", kRed);
  labelY = MakeLabel({-0.06f, 1, 0.01f}, {0, 0, 1}, {1, 0, 0}, "Y+", kGreen);
  labelMinusY = MakeLabel({-0.06f, -1.125f, 0.01f}, {0, 0, 1}, {1, 0, 0}, "Y-", kGreen);
  labelZ = MakeLabel({-0.01f, -0.06f, 1}, {-1, 0, 0}, {0, 0, 1}, "Z+", kBlue);
  labelMinusZ = MakeLabel({0.01f, -0.06f, -1}, {1, 0, 0}, {0, 0, -1}, "Z-", kBlue);

  unitSphere = {kOrigin, 1.0f, {1, 1, 1, 0.2f}, false};
  rawMarker = {kOrigin, 0.05f, kYellow, false};
  correctedMarker = {kOrigin, 0.05f, {0.2f, 1, 0.2f, 1}, false};
  // Node 0 stays at the centre and node 1 is the end that PlaceMarker moves, so these lines need
  // at least two nodes.
  rawLine = MakeLine({{kOrigin, kBlack}, {kOrigin, kYellow}}, 2.0f, true);
  correctedLine = MakeLine({{kOrigin, kBlack}, {kOrigin, kGreen}}, 2.0f, true);
  minMaxLine = MakeLine({{kOrigin, kBlue}, {kOrigin, kBlack}, {kOrigin, kRed}}, 3.0f, false);

  statusText.x = 20;
  statusText.y = 20;
  statusText.colour = {1, 1, 1, 1};
  statusText.fontFamily = "Arial";
  statusText.pixelSize = 20;

  readoutText.x = 0;
  readoutText.y = 0;
  readoutText.colour = kYellow;
  readoutText.fontFamily = "Lucida Console";
  readoutText.pixelSize = 27;

  resultText.colour = {1, 1, 1, 1};
  resultText.fontFamily = "Arial";
  resultText.pixelSize = 20;

  // Smaller than the result: the advice is a whole sentence over several lines.
  verdictText.fontFamily = "Arial";
  verdictText.pixelSize = 16;
  verdictText.shadow = true;
  verdictText.visible = false;

  materials.push_back(SceneMaterial{"LibMaterial"});
}

// SceneView keeps its label meshes by position in this array, so the order must stay fixed and
// equal in both overloads.
std::array<SpaceLabel*, 6> Scene::Labels() {
  return {&labelX, &labelMinusX, &labelY, &labelMinusY, &labelZ, &labelMinusZ};
}

std::array<const SpaceLabel*, 6> Scene::Labels() const {
  return {&labelX, &labelMinusX, &labelY, &labelMinusY, &labelZ, &labelMinusZ};
}

// Clearing first makes a repeated call harmless. The angle runs in 365 equal steps and stops one
// short of the full turn, so no point occurs twice within a circle. No colours are stored, which
// makes the cloud white.
void Scene::BuildAxisCircles() {
  PointCloud& cloud = axisCircles.cloud;
  cloud.Clear();
  cloud.Reserve(3 * 365);
  for (int i = 0; i < 365; ++i) {
    const float a = static_cast<float>(i * 2.0L * 3.141592653589793238462643383279503L / 365.0L);
    const float cs = static_cast<float>(std::cos(static_cast<long double>(a)));
    const float sn = static_cast<float>(std::sin(static_cast<long double>(a)));
    cloud.AppendPosition({cs, sn, 0.0f});
    cloud.AppendPosition({cs, 0.0f, sn});
    cloud.AppendPosition({0.0f, sn, cs});
  }
}

// The rightmost factor acts first: roll, then pitch, then yaw. Yaw and pitch are negated, so a yaw
// of 90 alone turns +Z to -X.
void Scene::SetHeadAttitude(float yaw, float pitch, float roll) {
  const Quat q = (Quat::AxisAngle(0, 1, 0, -static_cast<double>(yaw)) *
                  Quat::AxisAngle(1, 0, 0, -static_cast<double>(pitch)) *
                  Quat::AxisAngle(0, 0, 1, static_cast<double>(roll)))
                     .Normalised();
  headModel.rotation = q.ToMatrix();
}

void Scene::PlaceMarker(SceneSphere& sphere, SceneLine& line, const Vec3f& v, long double k) {
  const Vec3f p{static_cast<float>(k * v.x), static_cast<float>(k * v.y),
                static_cast<float>(k * v.z)};
  sphere.position = p;
  line.nodes[1].position = p;
}

void Scene::PlaceRawMarker(const Vec3f& v, long double k) { PlaceMarker(rawMarker, rawLine, v, k); }

void Scene::PlaceCorrectedMarker(const Vec3f& v, long double k) {
  PlaceMarker(correctedMarker, correctedLine, v, k);
}

// With an initial height of 369, a height of 738 gives scale 2 and puts the result text at 738 -
// 100 = 638. An unrecorded initial height counts as scale 1. The verdict is placed last because it
// reads the result's new position.
float Scene::Resize(int height) {
  const float sceneScale = initialViewerHeight == 0 ? 1.0f
                                                    : static_cast<float>(height) /
                                                          static_cast<float>(initialViewerHeight);
  camera.sceneScale = sceneScale;
  for (HudText* hud : {&statusText, &readoutText, &resultText, &verdictText}) {
    hud->scale = sceneScale;
  }
  resultText.x = 160.0f;
  resultText.y = static_cast<float>(height) - 50.0f * sceneScale;
  PlaceVerdictText();
  return sceneScale;
}

void Scene::SetVerdictText(const std::string& text) {
  verdictText.text = text;
  PlaceVerdictText();
}

void Scene::PlaceVerdictText() {
  // Line height of the overlay fonts (ascent + descent + leading) is about 1.15 em.
  constexpr float kLineHeight = 1.15f;
  constexpr float kGap = 4.0f;
  const std::string& text = verdictText.text;
  // Only "\n" is counted, so a "\r\n" pair is one break.
  const auto lines = text.empty() ? 0 : 1 + std::count(text.begin(), text.end(), '\n');
  const float height =
      static_cast<float>(lines) * kLineHeight * static_cast<float>(verdictText.pixelSize);
  verdictText.x = resultText.x;
  // Three lines of 16 pixels at scale 1 take 3 * 1.15 * 16 = 55.2, so the text starts 59.2 pixels
  // above the result.
  verdictText.y = resultText.y - (height + kGap) * verdictText.scale;
}

Projection Scene::ProjectionFor(int width, int height) const {
  // The focal length is in millimetres at 96 dots per inch; dividing by the scene scale
  // (height / initial height) keeps the vertical angle whatever the window's height.
  const double sigma = camera.sceneScale == 0.0f ? 1.0 : camera.sceneScale;
  const double f = camera.focalLength;
  Projection p;
  // At height 369, scale 1 and focal length 100 this is about 0.244, a vertical angle of about
  // 27.4 degrees. Doubling both height and scale leaves it unchanged.
  p.tanHalfVertical = height * 25.4 / (384.0 * sigma * f);
  p.tanHalfHorizontal = width * 25.4 / (384.0 * sigma * f);
  // The 1 keeps the divisor above zero for an empty view.
  p.nearPlane = f * 192.0 * camera.nearPlaneBias / (25.4 * std::max({width, height, 1}));
  p.farPlane = p.nearPlane + camera.depthOfView;
  return p;
}

// The rows are the camera's axes in world coordinates. From the start position side is +X and the
// last column holds -5 for z, so the origin lies five units ahead. The up vector must not be
// parallel to the viewing direction, or side becomes zero.
Mat4f Scene::ViewMatrix() const {
  const Vec3f forward = Normalised(camera.target - camera.position);
  const Vec3f side = Normalised(Cross(forward, camera.up));
  const Vec3f up = Cross(side, forward);
  Mat4f v;
  const Vec3f rows[3] = {side, up, -1.0f * forward};
  for (int r = 0; r < 3; ++r) {
    v.at(r, 0) = rows[r].x;
    v.at(r, 1) = rows[r].y;
    v.at(r, 2) = rows[r].z;
    v.at(r, 3) = -Dot(rows[r], camera.position);
  }
  return v;
}

Mat4f Scene::RootMatrix() const { return Mat4f::FromMat3(root.rotation); }

ScreenPoint Scene::Project(const Vec3f& rootPoint, int width, int height) const {
  const Mat4f m = ProjectionFor(width, height).Matrix() * ViewMatrix() * RootMatrix();
  const auto clip = m.Apply(rootPoint);
  ScreenPoint s;
  // Points behind the camera get coordinates too, so a caller has to check inFront before using
  // them.
  s.inFront = clip[3] > 0.0f;
  if (clip[3] == 0.0f) return s;
  s.x = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width);
  // Clip space has y upwards and the screen has it downwards, hence the subtraction: 1 maps to the
  // top row, 0 to half the height.
  s.y = (1.0f - clip[1] / clip[3]) * 0.5f * static_cast<float>(height);
  return s;
}

}  // namespace ahrs
