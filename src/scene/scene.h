#pragma once
// The 3D scene as data: every object the view draws, with its colours, sizes, visibility
// switch and node positions, plus the operations that move them (head attitude, sample
// markers, resize rule, projection). Plain C++: the OpenGL renderer (SceneView) only reads
// this, so the behaviour is testable without a display.
//
// Coordinates: right-handed, +X right, +Y up, +Z towards the viewer in the start view;
// the unit sphere is the reference size. Colours are RGBA floats from 0 to 1.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/point_cloud.h"
#include "scene/scene_math.h"
#include "workflow/operating_mode.h"

namespace ahrs {

enum class ViewAxis { X, Y, Z };

struct SceneLight {
  Vec3f position;  // scene coordinates; unused when the light follows the camera
  Rgba ambient;
  Rgba diffuse;
  Rgba specular{0, 0, 0, 1};
  float constantAttenuation = 1.0f;
  float spotCutoffDegrees = 180.0f;  // shines in all directions
  bool followsCamera = false;
};

// The invisible root of everything shown: the view controls turn it. Its axes are drawn
// dotted out to the camera's depth of view.
struct SceneRoot {
  Mat3f rotation;
  bool showAxes = true;
  std::uint16_t axesStipple = 0xCCCC;
  float axesLineWidth = 1.0f;
};

struct SceneMaterial {
  std::string name;
  Rgba ambient{0.2f, 0.2f, 0.2f, 1.0f};
  Rgba diffuse{0.8f, 0.8f, 0.8f, 1.0f};
  Rgba specular{0.0f, 0.0f, 0.0f, 1.0f};
  float shininess = 0.0f;
};

// Indexed triangles of the head, already centred on the middle of their bounding box.
// Triangles are grouped by material; normals are per vertex (unit length). Vertices with
// the same position and normal are shared, so each is lit and transformed once.
struct HeadMesh {
  struct Group {
    int material = 0;  // index into Scene::materials
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
  };
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;
  std::vector<std::uint32_t> indices;  // three per triangle
  std::vector<Group> groups;
};

struct SceneHead {
  HeadMesh mesh;
  bool loaded = false;
  Vec3f shift;         // added to every file vertex to centre the bounding box
  float scale = 1.0f;  // s = 0.9 / r
  Mat3f rotation;      // set by SetHeadAttitude
  bool visible = false;
  std::uint64_t revision = 0;  // changes when the mesh changes (renderer re-uploads)

  // Model transform: scale by s, then rotate (no translation).
  Mat3f Transform() const;
};

// A colour of a cloud and the colour it is drawn in instead.
struct ColourSwap {
  Rgba from;
  Rgba to;
};

struct ScenePoints {
  PointCloud cloud;
  float pointSize = 2.0f;  // screen pixels, whatever the distance
  bool visible = true;
  // Points whose colour equals a `from` are drawn in its `to`: a cloud filled by the same
  // code as another keeps its colour bands but is told apart by a palette of its own.
  std::vector<ColourSwap> palette;

  // The colour point colour `c` is drawn in.
  Rgba DrawnColour(const Rgba& c) const {
    for (const ColourSwap& swap : palette) {
      if (swap.from == c) return swap.to;
    }
    return c;
  }
};

struct LineNode {
  Vec3f position;
  Rgba colour;
};

// A line strip; each node has its own colour, blended along the segments. Drawn unlit.
struct SceneLine {
  std::vector<LineNode> nodes;
  float width = 2.0f;  // pixels
  bool visible = true;
};

struct SceneSphere {
  Vec3f position;
  float radius = 1.0f;
  Rgba colour;  // opacity below 1 is drawn blended
  bool visible = true;
};

// Extruded outline text. The text starts at `position` and runs along `reading`
// (= up x facing); its front faces `facing`.
struct SpaceLabel {
  Vec3f position;
  Vec3f facing;
  Vec3f reading;
  Vec3f up{0, 1, 0};
  std::string text;
  Rgba colour;
  float extrusion = 0.1f;  // depth in font units (1 unit per em)
  float scale = 0.2f;      // on all three axes
  bool visible = true;
};

// Text drawn over the 3D picture in screen pixels; lines are separated by "\r\n".
struct HudText {
  std::string text;
  Rgba colour{1, 1, 1, 1};  // multiplied into the glyphs; alpha is the opacity
  bool visible = true;
  float x = 0.0f;  // top-left corner, pixels from the view's top-left corner
  float y = 0.0f;
  float scale = 1.0f;  // horizontal and vertical glyph scale (the resize rule)
  std::string fontFamily = "Arial";
  int pixelSize = 20;
  bool bold = true;
  // A dark copy one pixel down and right, so the text reads over the light unit sphere.
  bool shadow = false;
};

struct SceneCamera {
  Vec3f position{0, 0, 5};
  Vec3f target{0, 0, 0};  // the root's origin
  Vec3f up{0, 1, 0};
  float focalLength = 100.0f;
  float depthOfView = 100000.0f;
  float nearPlaneBias = 0.01f;
  float sceneScale = 1.0f;  // 0 counts as 1
};

// Perspective of the view for a given size in pixels.
struct Projection {
  double tanHalfVertical = 0;
  double tanHalfHorizontal = 0;
  double nearPlane = 0;
  double farPlane = 0;
  double VerticalAngleDegrees() const { return 2.0 * std::atan(tanHalfVertical) / kDegToRad; }
  Mat4f Matrix() const;  // the OpenGL frustum matrix
};

// Point on the screen (pixels, origin at the top-left, y downwards) and whether it lies
// in front of the camera.
struct ScreenPoint {
  float x = 0;
  float y = 0;
  bool inFront = false;
};

class Scene {
 public:
  // Builds every object as it is at creation: the head hidden and empty, the circles not
  // yet built, the camera at 0, 0, 5 with focal length 100.
  Scene();

  // --- the scene tree ---
  SceneLight topLight;
  SceneRoot root;
  SceneHead headModel;
  ScenePoints axisCircles;    // three unit circles, 1 px, white
  ScenePoints inputCloud;     // input samples
  ScenePoints standardCloud;  // standard-corrected samples
  ScenePoints extendedCloud;  // extended-corrected samples
  ScenePoints refinedCloud;   // refined-corrected samples
  SpaceLabel labelX, labelMinusX, labelY, labelMinusY, labelZ, labelMinusZ;
  SceneSphere unitSphere;       // translucent unit sphere
  SceneSphere rawMarker;        // raw-sample marker
  SceneLine rawLine;            // centre -> raw-sample marker
  SceneSphere correctedMarker;  // corrected-sample marker
  SceneLine correctedLine;      // centre -> corrected-sample marker
  SceneLine minMaxLine;         // shortest sample -> centre -> longest sample
  HudText statusText;           // status overlay
  HudText readoutText;          // live readout
  HudText resultText;           // sample count and Rmax/Rmin
  HudText verdictText;          // the capture's verdict and advice, just above the result
  SceneCamera camera;
  SceneLight cameraLight;
  // "LibMaterial" first; the head model's own materials are appended when it loads.
  std::vector<SceneMaterial> materials;
  Rgba backgroundColour{32.0f / 255.0f, 0.0f, 48.0f / 255.0f, 1.0f};

  // Height of the view in pixels as laid out before it was made to fill the window
  // (369 at 96 dots per inch); 0 until recorded. The resize rule scales by it.
  int initialViewerHeight = 0;

  std::array<SpaceLabel*, 6> Labels();
  std::array<const SpaceLabel*, 6> Labels() const;

  // --- operations ---

  // Loads the OBJ model with the materials of its MTL file, centres it on the middle of
  // its bounding box and scales its largest half-extent to 0.9. `fileName` is looked for
  // in each of `searchDirectories` in order ("" or "." is the current directory).
  // Returns "" on success, otherwise the text to show to the operator; the scene is left
  // without a head then.
  std::string LoadHeadModel(const std::string& fileName,
                            const std::vector<std::string>& searchDirectories = {""});

  // Fills axisCircles with the XY, XZ and YZ unit circles, 365 points each.
  void BuildAxisCircles();

  // Head rotation R = Ry(-yaw) * Rx(-pitch) * Rz(roll), degrees, set from scratch.
  void SetHeadAttitude(float yaw, float pitch, float roll);

  // The verdict's lines ("\r\n" separated), placed so that they end just above the result.
  void SetVerdictText(const std::string& text);

  // Move a marker sphere and node 1 of its line to k * v.
  void PlaceRawMarker(const Vec3f& v, long double k);
  void PlaceCorrectedMarker(const Vec3f& v, long double k);

  // The resize rule for a view of `height` pixels: camera scene scale, overlay scale and
  // the places of resultText and verdictText. Returns the scene scale it applied.
  float Resize(int height);

  Projection ProjectionFor(int width, int height) const;
  // World -> eye: look from the camera at its target, up +Y.
  Mat4f ViewMatrix() const;
  // Object -> world for a child of the root (everything but the camera and its light).
  Mat4f RootMatrix() const;
  // Where a point given in the root's coordinates appears in a view of that size.
  ScreenPoint Project(const Vec3f& rootPoint, int width, int height) const;

 private:
  // Puts the bottom of the verdict's lines a little above the result text.
  void PlaceVerdictText();
  static void PlaceMarker(SceneSphere& sphere, SceneLine& line, const Vec3f& v, long double k);
};

// Directories searched for the head model: the current directory, then the program's own
// folder, then the data folder of an installation holding that folder (e.g. /opt/x/bin ->
// /opt/x/share/ahrscope), then the data folder of the configured installation prefix.
std::vector<std::string> HeadModelSearchPath(const std::string& executableDirectory);

inline constexpr const char* kHeadModelFileName = "arbox.obj";
inline constexpr int kLayoutViewerHeight = 369;
inline constexpr float kInitialFocalLength = 100.0f;

}  // namespace ahrs
