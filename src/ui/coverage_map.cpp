#include "ui/coverage_map.h"

#include <QPainter>

#include "connection/readout_format.h"
#include "presentation/guidance.h"
#include "ui/engine_phrases.h"
#include "ui/style.h"

namespace ahrs::ui {
namespace {

// Layout in pixels: a caption line, the cells with the Z labels on their left, the sector
// labels underneath.
constexpr int kCaptionHeight = 17;
constexpr int kLeft = 24;
constexpr int kCell = 9;
constexpr int kRowHeight = 8;
constexpr int kLabelPixels = 11;

QFont MapFont() {
  QFont font = StatusFont();
  font.setPixelSize(kLabelPixels);
  return font;
}

}  // namespace

CoverageMap::CoverageMap(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("coverageMap"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QColor& CoverageMap::CoveredColour() {
  static const QColor colour(64, 224, 64);
  return colour;
}

const QColor& CoverageMap::EmptyColour() {
  static const QColor colour(70, 40, 90);
  return colour;
}

void CoverageMap::SetCoverage(const DirectionCoverage& coverage) {
  coverage_ = coverage;
  update();
}

QRect CoverageMap::CellRect(int row, int column) {
  return QRect(kLeft + column * kCell, kCaptionHeight + row * kRowHeight, kCell, kRowHeight);
}

void CoverageMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kWindowColour);
  painter.setPen(QColor(128, 128, 128));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));

  painter.setFont(MapFont());
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 1, width(), kCaptionHeight), Qt::AlignCenter,
                   QString::fromStdString(TranslateLines(CoverageText(coverage_.fraction()))));

  for (int row = 0; row < presentation::kMapRows; ++row) {
    for (int column = 0; column < presentation::kMapColumns; ++column) {
      const bool covered = presentation::MapCellCovered(coverage_, row, column);
      // One pixel of the cell is left for the grid, so neighbouring gaps stay countable.
      painter.fillRect(CellRect(row, column).adjusted(0, 0, -1, -1),
                       covered ? CoveredColour() : EmptyColour());
    }
  }

  // +Z on top, -Z at the bottom; the four horizontal axes at their sectors' edges.
  const QRect first = CellRect(0, 0);
  const QRect last = CellRect(presentation::kMapRows - 1, 0);
  painter.setPen(QColor(200, 200, 200));
  painter.drawText(QRect(2, first.top() - 2, kLeft - 4, 14), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Z+"));
  painter.drawText(QRect(2, last.bottom() - 12, kLeft - 4, 14), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("Z-"));
  const char* axes[] = {"X+", "Y+", "X-", "Y-"};
  const int labelTop = last.bottom() + 2;
  for (int i = 0; i < 4; ++i) {
    const int x = CellRect(0, i * presentation::kMapColumns / 4).left();
    painter.drawText(QRect(x - 10, labelTop, 20, 14), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromLatin1(axes[i]));
  }
}

}  // namespace ahrs::ui
