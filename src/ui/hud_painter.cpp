#include "ui/hud_painter.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ahrs::ui {
namespace {

QColor ToQColor(const Rgba& c) {
  auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return QColor(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

}  // namespace

void PaintHudText(QPainter& painter, const HudText& hud) {
  if (!hud.visible || hud.text.empty() || !(hud.scale > 0.0f)) return;
  QFont font(QString::fromStdString(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  painter.save();
  painter.translate(hud.x, hud.y);
  painter.scale(hud.scale, hud.scale);
  painter.setFont(font);
  const QColor colour = ToQColor(hud.colour);
  const QFontMetrics metrics(font);
  const QStringList lines = QString::fromStdString(hud.text).split(QStringLiteral("\r\n"));
  int baseline = metrics.ascent();
  for (const QString& line : lines) {
    if (hud.shadow) {
      painter.setPen(QColor(0, 0, 0, colour.alpha()));
      painter.drawText(1, baseline + 1, line);
    }
    painter.setPen(colour);
    painter.drawText(0, baseline, line);
    baseline += metrics.height();
  }
  painter.restore();
}

OverlayOnlyView::OverlayOnlyView(const Scene& scene, QString reason, QWidget* parent)
    : QWidget(parent), scene_(scene), reason_(std::move(reason)) {
  setObjectName(QStringLiteral("GLSceneViewer"));
}

void OverlayOnlyView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(scene_.backgroundColour));
  painter.setPen(QColor(160, 160, 160));
  painter.drawText(rect().adjusted(180, 0, -180, 0), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("No 3D view: %1").arg(reason_));
  PaintHudText(painter, scene_.HUDText);
  PaintHudText(painter, scene_.HUDTextYPR);
  PaintHudText(painter, scene_.HUDTextResult);
  PaintHudText(painter, scene_.HUDTextVerdict);
}

}  // namespace ahrs::ui
