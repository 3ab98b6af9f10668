#pragma once
// Extruded outline text for the axis labels: the font outline from Qt, filled by the GLU
// tessellator, with front, back and side faces. Needs a QGuiApplication (fonts), but no
// OpenGL context.

#include <string>
#include <vector>

#include "scene/point_cloud.h"

namespace ahrs {

// Triangles in font units (1 unit per em). The text starts at the origin on its baseline
// and runs along +X with +Y up; the front face lies at z = 0 facing +Z, the back face at
// z = -depth.
struct TextMesh {
  std::vector<Vec3f> positions;  // three per triangle
  std::vector<Vec3f> normals;
  float advance = 0.0f;  // width of the text along +X
};

TextMesh BuildExtrudedText(const std::string& text, const std::string& fontFamily, float depth);

}  // namespace ahrs
