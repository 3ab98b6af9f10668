#include "plot/timeline_painter.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <filesystem>
#include <string>
#include <string_view>

#include "workflow/file_access.h"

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
  QByteArray bytes;
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    bytes = QByteArray::fromStdString(DrawingSvg(drawing));
  } else if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
    QImage image(drawing.width, drawing.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      PaintDrawing(painter, drawing);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
      return QStringLiteral("cannot write %1: the picture could not be encoded as PNG").arg(path);
    }
  } else {
    return QStringLiteral("%1: the picture's name must end in .png or .svg").arg(path);
  }
  // Saved as every other file is: an existing picture survives a failed write, and a pipe or
  // a device is refused rather than opened (a pipe would wait for a reader).
#ifdef _WIN32
  const std::filesystem::path target(path.toStdWString());
#else
  const std::filesystem::path target(QFile::encodeName(path).toStdString());
#endif
  std::string reason;
  if (!ReplaceFileContents(target, std::string_view(bytes.constData(), bytes.size()), reason)) {
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromStdString(reason));
  }
  return {};
}

}  // namespace ahrs::plot
