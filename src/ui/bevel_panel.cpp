#include "ui/bevel_panel.h"

#include <qdrawutil.h>

#include <QPainter>

namespace ahrs::ui {

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect outer = rect();
  painter.fillRect(outer, palette().button());
  qDrawShadePanel(&painter, outer, palette(), /*sunken=*/true, 1);
  qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), /*sunken=*/false, 1);
}

}  // namespace ahrs::ui
