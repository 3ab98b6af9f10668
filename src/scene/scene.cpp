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

Mat3f SceneHead::Transform() const {
  Mat3f t = rotation;
  for (auto& row : t.m)
    for (float& v : row) v *= scale;
  return t;
}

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
  GLLightUP.position = kOrigin;
  GLLightUP.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
  GLLightUP.diffuse = {1, 1, 1, 1};
  GLLightUP.specular = {0, 0, 0, 1};

  GLLightCamera.position = GLCamera.position;
  GLLightCamera.ambient = {0.25f, 0.25f, 0.25f, 1.0f};
  GLLightCamera.diffuse = {1, 1, 1, 1};
  GLLightCamera.specular = {0.1f, 0.1f, 0.1f, 1.0f};
  GLLightCamera.followsCamera = true;

  GLPointsAxes.pointSize = 1.0f;
  GLPointsIn.pointSize = 2.0f;
  GLPointsOutSt.pointSize = 2.0f;
  GLPointsOutSt.visible = false;
  GLPointsOutEx.pointSize = 2.0f;
  GLPointsOutEx.visible = false;
  GLPointsOutRf.pointSize = 2.0f;
  GLPointsOutRf.visible = false;

  GLSpaceX = MakeLabel({1, -0.06f, 0.01f}, {0, 0, 1}, {1, 0, 0}, "X+", kRed);
  GLSpace_X = MakeLabel({-1, -0.06f, -0.01f}, {0, 0, -1}, {-1, 0, 0}, "-X", kRed);
  GLSpaceY = MakeLabel({-0.06f, 1, 0.01f}, {0, 0, 1}, {1, 0, 0}, "Y+", kGreen);
  GLSpace_Y = MakeLabel({-0.06f, -1.125f, 0.01f}, {0, 0, 1}, {1, 0, 0}, "Y-", kGreen);
  GLSpaceZ = MakeLabel({-0.01f, -0.06f, 1}, {-1, 0, 0}, {0, 0, 1}, "Z+", kBlue);
  GLSpace_Z = MakeLabel({0.01f, -0.06f, -1}, {1, 0, 0}, {0, 0, -1}, "Z-", kBlue);

  GLSphere = {kOrigin, 1.0f, {1, 1, 1, 0.2f}, false};
  GLSphereIn = {kOrigin, 0.05f, kYellow, false};
  GLSphereOut = {kOrigin, 0.05f, {0.2f, 1, 0.2f, 1}, false};
  GLLineIn = MakeLine({{kOrigin, kBlack}, {kOrigin, kYellow}}, 2.0f, true);
  GLLineOut = MakeLine({{kOrigin, kBlack}, {kOrigin, kGreen}}, 2.0f, true);
  GLLinesMinMax = MakeLine({{kOrigin, kBlue}, {kOrigin, kBlack}, {kOrigin, kRed}}, 3.0f, false);

  HUDText.x = 20;
  HUDText.y = 20;
  HUDText.colour = {1, 1, 1, 1};
  HUDText.fontFamily = "Arial";
  HUDText.pixelSize = 20;

  HUDTextYPR.x = 0;
  HUDTextYPR.y = 0;
  HUDTextYPR.colour = kYellow;
  HUDTextYPR.fontFamily = "Lucida Console";
  HUDTextYPR.pixelSize = 27;

  HUDTextResult.colour = {1, 1, 1, 1};
  HUDTextResult.fontFamily = "Arial";
  HUDTextResult.pixelSize = 20;

  // Smaller than the result: the advice is a whole sentence over several lines.
  HUDTextVerdict.fontFamily = "Arial";
  HUDTextVerdict.pixelSize = 16;
  HUDTextVerdict.shadow = true;
  HUDTextVerdict.visible = false;

  GLMaterialLibrary.push_back(SceneMaterial{"LibMaterial"});
}

std::array<SpaceLabel*, 6> Scene::Labels() {
  return {&GLSpaceX, &GLSpace_X, &GLSpaceY, &GLSpace_Y, &GLSpaceZ, &GLSpace_Z};
}

std::array<const SpaceLabel*, 6> Scene::Labels() const {
  return {&GLSpaceX, &GLSpace_X, &GLSpaceY, &GLSpace_Y, &GLSpaceZ, &GLSpace_Z};
}

void Scene::BuildAxisCircles() {
  PointCloud& cloud = GLPointsAxes.cloud;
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

void Scene::SetHeadAttitude(float yaw, float pitch, float roll) {
  const Quat q = (Quat::AxisAngle(0, 1, 0, -static_cast<double>(yaw)) *
                  Quat::AxisAngle(1, 0, 0, -static_cast<double>(pitch)) *
                  Quat::AxisAngle(0, 0, 1, static_cast<double>(roll)))
                     .Normalised();
  GLFFHead.rotation = q.ToMatrix();
}

void Scene::PlaceMarker(SceneSphere& sphere, SceneLine& line, const Vec3f& v, long double k) {
  const Vec3f p{static_cast<float>(k * v.x), static_cast<float>(k * v.y),
                static_cast<float>(k * v.z)};
  sphere.position = p;
  line.nodes[1].position = p;
}

void Scene::PlaceRawMarker(const Vec3f& v, long double k) { PlaceMarker(GLSphereIn, GLLineIn, v, k); }

void Scene::PlaceCorrectedMarker(const Vec3f& v, long double k) {
  PlaceMarker(GLSphereOut, GLLineOut, v, k);
}

float Scene::Resize(int height) {
  const float sceneScale =
      initialViewerHeight == 0
          ? 1.0f
          : static_cast<float>(height) / static_cast<float>(initialViewerHeight);
  GLCamera.sceneScale = sceneScale;
  for (HudText* hud : {&HUDText, &HUDTextYPR, &HUDTextResult, &HUDTextVerdict}) {
    hud->scale = sceneScale;
  }
  HUDTextResult.x = 160.0f;
  HUDTextResult.y = static_cast<float>(height) - 50.0f * sceneScale;
  PlaceVerdictText();
  return sceneScale;
}

void Scene::SetVerdictText(const std::string& text) {
  HUDTextVerdict.text = text;
  PlaceVerdictText();
}

void Scene::PlaceVerdictText() {
  // Line height of the overlay fonts (ascent + descent + leading) is about 1.15 em.
  constexpr float kLineHeight = 1.15f;
  constexpr float kGap = 4.0f;
  const std::string& text = HUDTextVerdict.text;
  const auto lines = text.empty() ? 0 : 1 + std::count(text.begin(), text.end(), '\n');
  const float height =
      static_cast<float>(lines) * kLineHeight * static_cast<float>(HUDTextVerdict.pixelSize);
  HUDTextVerdict.x = HUDTextResult.x;
  HUDTextVerdict.y = HUDTextResult.y - (height + kGap) * HUDTextVerdict.scale;
}

Projection Scene::ProjectionFor(int width, int height) const {
  // The focal length is in millimetres at 96 dots per inch; dividing by the scene scale
  // (height / initial height) keeps the vertical angle whatever the window's height.
  const double sigma = GLCamera.sceneScale == 0.0f ? 1.0 : GLCamera.sceneScale;
  const double f = GLCamera.focalLength;
  Projection p;
  p.tanHalfVertical = height * 25.4 / (384.0 * sigma * f);
  p.tanHalfHorizontal = width * 25.4 / (384.0 * sigma * f);
  p.nearPlane = f * 192.0 * GLCamera.nearPlaneBias / (25.4 * std::max({width, height, 1}));
  p.farPlane = p.nearPlane + GLCamera.depthOfView;
  return p;
}

Mat4f Scene::ViewMatrix() const {
  const Vec3f forward = Normalised(GLCamera.target - GLCamera.position);
  const Vec3f side = Normalised(Cross(forward, GLCamera.up));
  const Vec3f up = Cross(side, forward);
  Mat4f v;
  const Vec3f rows[3] = {side, up, -1.0f * forward};
  for (int r = 0; r < 3; ++r) {
    v.at(r, 0) = rows[r].x;
    v.at(r, 1) = rows[r].y;
    v.at(r, 2) = rows[r].z;
    v.at(r, 3) = -Dot(rows[r], GLCamera.position);
  }
  return v;
}

Mat4f Scene::RootMatrix() const { return Mat4f::FromMat3(GLDummyCube.rotation); }

ScreenPoint Scene::Project(const Vec3f& rootPoint, int width, int height) const {
  const Mat4f m = ProjectionFor(width, height).Matrix() * ViewMatrix() * RootMatrix();
  const auto clip = m.Apply(rootPoint);
  ScreenPoint s;
  s.inFront = clip[3] > 0.0f;
  if (clip[3] == 0.0f) return s;
  s.x = (clip[0] / clip[3] + 1.0f) * 0.5f * static_cast<float>(width);
  s.y = (1.0f - clip[1] / clip[3]) * 0.5f * static_cast<float>(height);
  return s;
}

}  // namespace ahrs
