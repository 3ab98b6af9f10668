/*
 * Turns a string into triangles for an extruded solid: Qt supplies the glyph outlines as polygons,
 * GLU fills them for the front and back faces, and the same polygons are swept backwards into side
 * walls. Since both steps read the same cleaned contours, faces and walls meet at the same outline
 * points. The GLU callbacks are free functions, so they pass their results through the
 * Tessellation whose address is given to gluTessBeginPolygon.
 */
#include "scene/text_mesh.h"

#include <GL/glu.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QString>
#include <deque>

#include "scene/scene_math.h"

// Mesa's glu.h does not define the calling-convention macro that callbacks are declared with.
#ifndef CALLBACK
#define CALLBACK GLAPIENTRY
#endif

namespace ahrs {

namespace {

// The outline is taken at this pixel size and scaled back to 1 unit per em.
constexpr double kOutlinePixelSize = 100.0;

struct Tessellation {
  std::vector<Vec3f> triangles;               // front face, in order of emission
  // A deque, because push_back never moves its existing elements. GLU holds raw pointers to these
  // vertices until the polygon ends, and a growing vector would leave them dangling.
  std::deque<std::array<GLdouble, 3>> extra;  // vertices created where outlines cross
  bool failed = false;
};

void CALLBACK OnBegin(GLenum) {}
void CALLBACK OnEdgeFlag(GLboolean) {}  // its presence makes GLU emit plain triangles
void CALLBACK OnVertex(void* vertex, void* data) {
  const auto* v = static_cast<const GLdouble*>(vertex);
  static_cast<Tessellation*>(data)->triangles.push_back(
      {static_cast<float>(v[0]), static_cast<float>(v[1]), 0.0f});
}
// The pointer stored in out later comes back to OnVertex as an ordinary vertex. The neighbours and
// weights are ignored because a vertex carries nothing but its position.
void CALLBACK OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
  auto* t = static_cast<Tessellation*>(data);
  t->extra.push_back({coords[0], coords[1], coords[2]});
  *out = t->extra.back().data();
}
void CALLBACK OnError(GLenum, void* data) { static_cast<Tessellation*>(data)->failed = true; }

void AddTriangle(TextMesh& mesh, Vec3f a, Vec3f b, Vec3f c, Vec3f normal) {
  // Wind every triangle counter-clockwise about its normal so front and back faces agree.
  if (Dot(Cross(b - a, c - a), normal) < 0.0f) std::swap(b, c);
  for (const Vec3f& p : {a, b, c}) {
    mesh.positions.push_back(p);
    mesh.normals.push_back(normal);
  }
}

}  // namespace

TextMesh BuildExtrudedText(const std::string& text, const std::string& fontFamily, float depth) {
  TextMesh mesh;
  if (text.empty()) return mesh;

  QFont font(QString::fromStdString(fontFamily));
  font.setPixelSize(static_cast<int>(kOutlinePixelSize));
  font.setStyleHint(QFont::SansSerif);
  QPainterPath path;
  path.addText(0, 0, font, QString::fromStdString(text));
  mesh.advance = static_cast<float>(
      QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)) / kOutlinePixelSize);

  // Outline polygons in font units, y turned upwards.
  std::vector<std::vector<std::array<GLdouble, 3>>> contours;
  for (const QPolygonF& polygon : path.toSubpathPolygons()) {
    std::vector<std::array<GLdouble, 3>> contour;
    for (const QPointF& p : polygon) {
      // Qt's y grows downwards, so the point (50, -70) becomes (0.5, 0.7).
      const std::array<GLdouble, 3> v{p.x() / kOutlinePixelSize, -p.y() / kOutlinePixelSize, 0.0};
      // A repeated point would make a zero-length edge, whose side wall has no normal direction.
      if (contour.empty() || contour.back() != v) contour.push_back(v);
    }
    // The wall loop below joins the last point to the first itself, so an explicit closing point
    // must go.
    if (contour.size() > 1 && contour.front() == contour.back()) contour.pop_back();
    if (contour.size() >= 3) contours.push_back(std::move(contour));
  }
  // Text without outlines, such as a single space, still returns its advance.
  if (contours.empty()) return mesh;

  Tessellation tess;
  GLUtesselator* tesselator = gluNewTess();
  gluTessCallback(tesselator, GLU_TESS_BEGIN, reinterpret_cast<void(CALLBACK*)()>(&OnBegin));
  gluTessCallback(tesselator, GLU_TESS_EDGE_FLAG, reinterpret_cast<void(CALLBACK*)()>(&OnEdgeFlag));
  gluTessCallback(tesselator, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(CALLBACK*)()>(&OnVertex));
  gluTessCallback(tesselator, GLU_TESS_COMBINE_DATA,
                  reinterpret_cast<void(CALLBACK*)()>(&OnCombine));
  gluTessCallback(tesselator, GLU_TESS_ERROR_DATA, reinterpret_cast<void(CALLBACK*)()>(&OnError));
  // With the odd rule the hole of an "O" lies inside two outlines and stays empty, whichever way
  // the outlines run.
  gluTessProperty(tesselator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessNormal(tesselator, 0.0, 0.0, 1.0);
  gluTessBeginPolygon(tesselator, &tess);
  for (auto& contour : contours) {
    gluTessBeginContour(tesselator);
    // The second pointer is what OnVertex receives. The contours must not change until
    // gluTessEndPolygon returns.
    for (auto& v : contour) gluTessVertex(tesselator, v.data(), v.data());
    gluTessEndContour(tesselator);
  }
  gluTessEndPolygon(tesselator);
  gluDeleteTess(tesselator);

  const Vec3f front{0, 0, 1};
  const Vec3f back{0, 0, -1};
  const Vec3f behind{0, 0, -depth};
  // After a tessellation error both faces are left out, but the walls are still built.
  if (!tess.failed) {
    for (std::size_t i = 0; i + 2 < tess.triangles.size(); i += 3) {
      const Vec3f a = tess.triangles[i], b = tess.triangles[i + 1], c = tess.triangles[i + 2];
      AddTriangle(mesh, a, b, c, front);
      AddTriangle(mesh, a + behind, b + behind, c + behind, back);
    }
  }
  // Side walls along every outline edge.
  for (const auto& contour : contours) {
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const auto& p = contour[i];
      const auto& q = contour[(i + 1) % contour.size()];
      const Vec3f a{static_cast<float>(p[0]), static_cast<float>(p[1]), 0.0f};
      const Vec3f b{static_cast<float>(q[0]), static_cast<float>(q[1]), 0.0f};
      // The edge direction turned clockwise by 90 degrees: an edge from (0, 0) to (1, 0) gets the
      // normal (0, -1).
      const Vec3f normal = Normalised({b.y - a.y, a.x - b.x, 0.0f});
      AddTriangle(mesh, a, a + behind, b + behind, normal);
      AddTriangle(mesh, a, b + behind, b, normal);
    }
  }
  return mesh;
}

}  // namespace ahrs
