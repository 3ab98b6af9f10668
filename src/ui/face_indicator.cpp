#include "ui/face_indicator.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "ui/coverage_map.h"
#include "ui/style.h"
#include "workflow/face_names.h"

namespace ahrs::ui {
namespace {

constexpr int kCaptionHeight = 17;
constexpr int kLampWidth = 62;
constexpr int kLampHeight = 15;
constexpr int kGap = 4;
constexpr int kLabelPixels = 11;
constexpr int kLampLabelPixels = 10;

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
  // Rows: the front and back edge, the right and left edge, flat and upside down.
  const int row = face / 2;
  const int column = face % 2;
  const int left = (kWidth - 2 * kLampWidth - kGap) / 2;
  return QRect(left + column * (kLampWidth + kGap), kCaptionHeight + row * (kLampHeight + 2),
               kLampWidth, kLampHeight);
}

int FaceIndicator::FaceAt(const QPoint& point) {
  for (int face = 0; face < kFaces; ++face) {
    if (LampRect(face).contains(point)) return face;
  }
  return -1;
}

QString FaceIndicator::HoldsText(int intervals) {
  return intervals == 1 ? tr("%n hold", nullptr, intervals) : tr("%n holds", nullptr, intervals);
}

namespace {

// The face vocabulary's English words, for the translation tool to find (FaceText looks
// them up by the words FaceName gives).
constexpr const char* kFaceWordsContext = "ahrs::ui::FaceWords";
[[maybe_unused]] constexpr const char* kFaceWords[] = {
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "front edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "back edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "right edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "left edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "flat"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "upside down"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "on its front edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "on its back edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "on its right edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "on its left edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "flat, components up"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "X down"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "X up"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "Y down"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "Y up"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "Z down"),
    QT_TRANSLATE_NOOP("ahrs::ui::FaceWords", "Z up"),
};

QString Translated(int face, FaceWording wording) {
  return QCoreApplication::translate(kFaceWordsContext, FaceName(face, wording).c_str());
}

}  // namespace

QString FaceText(int face, FaceWording wording) {
  if (wording != FaceWording::kWithAxis) return Translated(face, wording);
  return Translated(face, FaceWording::kPlain) + QStringLiteral(" (") +
         Translated(face, FaceWording::kAxis) + QStringLiteral(")");
}

bool FaceIndicator::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int face = FaceAt(help->pos());
    if (face < 0) {
      QToolTip::hideText();
    } else {
      const bool held = faces_[static_cast<std::size_t>(face)];
      QToolTip::showText(help->globalPos(),
                         (held ? tr("Held %1") : tr("Not held yet: %1")).arg(FaceText(face)), this,
                         LampRect(face));
    }
    return true;
  }
  return QWidget::event(event);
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
  painter.drawText(QRect(0, 1, width(), kCaptionHeight), Qt::AlignCenter, tr("Held"));

  QFont lampFont = font;
  lampFont.setPixelSize(kLampLabelPixels);
  painter.setFont(lampFont);
  for (int face = 0; face < kFaces; ++face) {
    const QRect lamp = LampRect(face);
    const bool lit = faces_[static_cast<std::size_t>(face)];
    painter.fillRect(lamp, lit ? LitColour() : DarkColour());
    painter.setPen(lit ? QColor(0, 0, 0) : QColor(200, 200, 200));
    painter.drawText(lamp, Qt::AlignCenter, FaceText(face, FaceWording::kLabel));
  }
  painter.setFont(font);

  painter.setPen(Qt::white);
  const int top = LampRect(kFaces - 1).bottom() + 2;
  const QString counts = HoldsText(intervals_) + QStringLiteral("\n") +
                         tr("%1 s still").arg(static_cast<int>(std::floor(stillSeconds_)));
  painter.drawText(QRect(0, top, width(), height() - top), Qt::AlignHCenter | Qt::AlignTop, counts);
}

}  // namespace ahrs::ui
