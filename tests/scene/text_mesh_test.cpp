// Extruded label text: the tessellated faces cover the glyphs (holes left open) and the
// extrusion has the asked depth.

#include "scene/text_mesh.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainterPath>
#include <cmath>

#include "scene/scene_math.h"

namespace ahrs {
namespace {

// Adds the cross product of each vertex with its successor, the modulo joining the last point back
// to the first. The sum is twice the signed area, so a unit square gives 2 and returns 1. Taking
// the absolute value makes the winding irrelevant, which lets an outer ring and a hole be measured
// alike.
double ShoelaceArea(const QPolygonF& polygon) {
  double twice = 0;
  for (int i = 0; i < polygon.size(); ++i) {
    const QPointF& a = polygon[i];
    const QPointF& b = polygon[(i + 1) % polygon.size()];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::fabs(twice) / 2.0;
}

// Picks triangles by the normal of their first vertex, compared exactly, so only faces whose z is
// precisely normalZ count and the side walls drop out. The cross product of two edges is twice a
// triangle's area, hence the halving.
double FaceArea(const TextMesh& mesh, float normalZ) {
  double area = 0;
  for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    if (mesh.normals[i].z != normalZ) continue;
    area += Length(Cross(mesh.positions[i + 1] - mesh.positions[i],
                         mesh.positions[i + 2] - mesh.positions[i])) /
            2.0;
  }
  return area;
}

TEST(ExtrudedText, FrontAndBackCoverTheGlyphWithItsHoleOpen) {
  const TextMesh mesh = BuildExtrudedText("O", "Arial", 0.1f);
  ASSERT_FALSE(mesh.positions.empty());
  ASSERT_EQ(mesh.positions.size(), mesh.normals.size());

  // The outline of "O" is an outer ring and a hole; in font units (1 per em).
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(100);
  QPainterPath path;
  path.addText(0, 0, font, QStringLiteral("O"));
  const QList<QPolygonF> rings = path.toSubpathPolygons();
  ASSERT_EQ(rings.size(), 2);
  // The font is 100 pixels per em, so areas come out 100 * 100 = 1e4 times those of the mesh.
  const double a0 = ShoelaceArea(rings[0]) / 1e4, a1 = ShoelaceArea(rings[1]) / 1e4;
  // The order of the two rings is not assumed: the larger is the outline, the smaller the hole.
  const double ring = std::max(a0, a1) - std::min(a0, a1);

  EXPECT_NEAR(FaceArea(mesh, 1.0f), ring, ring * 0.01);
  EXPECT_NEAR(FaceArea(mesh, -1.0f), ring, ring * 0.01);

  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3f& p = mesh.positions[i];
    const Vec3f& n = mesh.normals[i];
    if (n.z == 1.0f) {
      EXPECT_EQ(p.z, 0.0f);
    } else if (n.z == -1.0f) {
      EXPECT_FLOAT_EQ(p.z, -0.1f);
    }
    EXPECT_GE(p.x, 0.0f);
    EXPECT_LE(p.x, mesh.advance);
    EXPECT_GT(p.y, -0.05f) << "\"O\" stands on the baseline";
    EXPECT_LT(p.y, 1.0f);
  }
  // Triangles wind counter-clockwise about their normals.
  for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
    const Vec3f c =
        Cross(mesh.positions[i + 1] - mesh.positions[i], mesh.positions[i + 2] - mesh.positions[i]);
    // Zero is accepted, so a degenerate triangle passes; only a reversed one fails.
    EXPECT_GE(Dot(c, mesh.normals[i]), 0.0f);
  }
}

TEST(ExtrudedText, EmptyOrBlankTextHasNoGeometry) {
  EXPECT_TRUE(BuildExtrudedText("", "Arial", 0.1f).positions.empty());
  EXPECT_TRUE(BuildExtrudedText("   ", "Arial", 0.1f).positions.empty());
}

}  // namespace
}  // namespace ahrs
