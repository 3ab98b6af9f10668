#include "ui/face_indicator.h"

#include <QPainter>
#include <cmath>

#include "ui/coverage_map.h"
#include "ui/style.h"

namespace ahrs::ui {
namespace {

constexpr int kCaptionHeight = 17;
constexpr int kLampWidth = 32;
constexpr int kLampHeight = 15;
constexpr int kGap = 4;
constexpr int kLabelPixels = 11;

}  // namespace

FaceIndicator::FaceIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("faceIndicator"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor FaceIndicator::LitColour() { return CoverageMap::CoveredColour(); }
QColor FaceIndicator::DarkColour() { return CoverageMap::EmptyColour(); }

void FaceIndicator::SetFaces(const std::array<bool, kFaces>& faces, int intervals,
                             double stillSeconds) {
  faces_ = faces;
  intervals_ = intervals;
  stillSeconds_ = stillSeconds;
  update();
}

QRect FaceIndicator::LampRect(int face) {
  // Rows X, Y, Z; the plus face on the left.
  const int row = face / 2;
  const int column = face % 2;
  const int left = (kWidth - 2 * kLampWidth - kGap) / 2;
  return QRect(left + column * (kLampWidth + kGap), kCaptionHeight + row * (kLampHeight + 2),
               kLampWidth, kLampHeight);
}

void FaceIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kWindowColour);
  painter.setPen(QColor(128, 128, 128));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));

  QFont font = StatusFont();
  font.setPixelSize(kLabelPixels);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 1, width(), kCaptionHeight), Qt::AlignCenter, tr("Faces down"));

  const char* axes[] = {"X", "Y", "Z"};
  for (int face = 0; face < kFaces; ++face) {
    const QRect lamp = LampRect(face);
    const bool lit = faces_[static_cast<std::size_t>(face)];
    painter.fillRect(lamp, lit ? LitColour() : DarkColour());
    painter.setPen(lit ? QColor(0, 0, 0) : QColor(200, 200, 200));
    painter.drawText(
        lamp, Qt::AlignCenter,
        QString::fromLatin1(face % 2 == 0 ? "+" : "-") + QString::fromLatin1(axes[face / 2]));
  }

  painter.setPen(Qt::white);
  const int top = LampRect(kFaces - 1).bottom() + 2;
  const QString counts = tr("%1 holds").arg(intervals_) + QStringLiteral("\n") +
                         tr("%1 s still").arg(static_cast<int>(std::floor(stillSeconds_)));
  painter.drawText(QRect(0, top, width(), height() - top), Qt::AlignHCenter | Qt::AlignTop, counts);
}

}  // namespace ahrs::ui
