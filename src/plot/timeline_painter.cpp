#include "plot/timeline_painter.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

namespace ahrs::plot {
namespace {

QColor ToQColor(const Colour& c) { return QColor(c.r, c.g, c.b, c.a); }

}  // namespace

void PaintDrawing(QPainter& painter, const Drawing& drawing) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const Box& b : drawing.boxes) {
    painter.fillRect(QRectF(b.x, b.y, b.width, b.height), ToQColor(b.fill));
  }
  for (const Polyline& p : drawing.polylines) {
    QPolygonF points;
    for (std::size_t i = 0; i + 1 < p.xy.size(); i += 2) points << QPointF(p.xy[i], p.xy[i + 1]);
    painter.setPen(QPen(ToQColor(p.stroke), p.width));
    painter.drawPolyline(points);
  }
  QFont font = painter.font();
  for (const Label& l : drawing.labels) {
    font.setPixelSize(static_cast<int>(l.size));
    painter.setFont(font);
    painter.setPen(ToQColor(l.colour));
    painter.drawText(QPointF(l.x, l.y), QString::fromStdString(l.text));
  }
}

QString SaveDrawing(const Drawing& drawing, const QString& path) {
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QFile file(path);
    const QByteArray svg = QByteArray::fromStdString(DrawingSvg(drawing));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(svg) != svg.size()) {
      return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return {};
  }
  if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    return QStringLiteral("%1: the picture's name must end in .png or .svg").arg(path);
  }
  QImage image(drawing.width, drawing.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PaintDrawing(painter, drawing);
  }
  if (!image.save(path, "PNG")) return QStringLiteral("cannot write %1").arg(path);
  return {};
}

}  // namespace ahrs::plot
