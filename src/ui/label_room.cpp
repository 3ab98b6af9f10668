#include "ui/label_room.h"

#include <QFont>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>

#include "scene/scene.h"

namespace ahrs::ui {

std::vector<QRectF> HudLineRects(const HudText& hud) {
  std::vector<QRectF> rects;
  if (!hud.visible || hud.text.empty() || !(hud.scale > 0.0f)) return rects;
  QFont font(QString::fromStdString(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  const QFontMetricsF metrics(font);
  const QStringList lines = QString::fromStdString(hud.text).split(QStringLiteral("\r\n"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].isEmpty()) continue;
    const double top = hud.y + static_cast<double>(i) * metrics.lineSpacing() * hud.scale;
    rects.emplace_back(hud.x, top, metrics.horizontalAdvance(lines[i]) * hud.scale,
                       metrics.height() * hud.scale);
  }
  return rects;
}

QRectF SpaceLabelRect(const Scene& scene, const SpaceLabel& label, QSize view) {
  if (label.text.empty()) return {};
  // The label's mesh is in font units (1 per em), reading along x and up along y.
  QFont font(QStringLiteral("Arial"));
  constexpr double kEm = 200.0;
  font.setPixelSize(static_cast<int>(kEm));
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(QString::fromStdString(label.text)) / kEm;
  const double ascent = metrics.ascent() / kEm, descent = metrics.descent() / kEm;
  double left = std::numeric_limits<double>::max(), top = left;
  double right = std::numeric_limits<double>::lowest(), bottom = right;
  for (const double x : {0.0, width}) {
    for (const double y : {-descent, ascent}) {
      for (const double z : {-label.extrusion, label.extrusion}) {
        const auto along = [&](const Vec3f& axis, double units) {
          return Vec3f{static_cast<float>(axis.x * units * label.scale),
                       static_cast<float>(axis.y * units * label.scale),
                       static_cast<float>(axis.z * units * label.scale)};
        };
        const Vec3f a = along(label.reading, x), b = along(label.up, y), c = along(label.facing, z);
        const Vec3f corner{label.position.x + a.x + b.x + c.x, label.position.y + a.y + b.y + c.y,
                           label.position.z + a.z + b.z + c.z};
        const ScreenPoint p = scene.Project(corner, view.width(), view.height());
        if (!p.inFront) return {};
        left = std::min(left, double(p.x));
        right = std::max(right, double(p.x));
        top = std::min(top, double(p.y));
        bottom = std::max(bottom, double(p.y));
      }
    }
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void LabelsGiveWay(Scene& scene, QSize view, const std::vector<QRectF>& texts) {
  struct Placed {
    SpaceLabel* label;
    QRectF rect;
    float depth;  // the distance from the camera, nearer first
  };
  std::vector<Placed> placed;
  for (SpaceLabel* label : scene.Labels()) {
    label->visible = !label->text.empty();
    if (!label->visible) continue;
    const QRectF rect = SpaceLabelRect(scene, *label, view);
    const auto at = scene.RootMatrix().Apply(label->position);  // where the root turned it
    const Vec3f d{at[0] - scene.camera.position.x, at[1] - scene.camera.position.y,
                  at[2] - scene.camera.position.z};
    placed.push_back({label, rect, d.x * d.x + d.y * d.y + d.z * d.z});
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.depth < b.depth; });
  std::vector<QRectF> taken = texts;
  for (const Placed& p : placed) {
    if (p.rect.isEmpty()) continue;
    const bool covered = std::any_of(taken.begin(), taken.end(),
                                     [&p](const QRectF& r) { return r.intersects(p.rect); });
    if (covered) {
      p.label->visible = false;
    } else {
      taken.push_back(p.rect);
    }
  }
}

}  // namespace ahrs::ui
