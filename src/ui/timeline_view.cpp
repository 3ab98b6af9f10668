#include "ui/timeline_view.h"

#include <QPainter>

#include "plot/timeline_painter.h"

namespace ahrs::ui {

TimelineView::TimelineView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("timelineView"));
  // The picture's labels and two panels need this much room to stay apart.
  setMinimumSize(480, 320);
  setToolTip(
      tr("Why the holds counted or not: where |a| strays from 1 g or the rate rises, the board "
         "was moving; the bands name why the windows there were refused."));
}

void TimelineView::ShowTimeline(const CaptureTimeline* timeline) {
  if (timeline) {
    timeline_ = *timeline;
  } else {
    timeline_.reset();
  }
  update();
}

plot::TimelineTexts TimelineView::Texts() {
  plot::TimelineTexts t;
  t.title = tr("Still intervals green with their face, at rest dark green, refused windows in "
               "the bands below")
                .toStdString();
  t.accelUnit = tr("|a| g").toStdString();
  t.rateUnit = tr("rate °/s").toStdString();
  t.atRest = tr("at rest").toStdString();
  t.moving = tr("moving").toStdString();
  t.trembling = tr("trembling").toStdString();
  t.gyroscopeBusy = tr("gyro busy").toStdString();
  t.time = tr("time, s").toStdString();
  t.tilt = tr("tilt").toStdString();
  return t;
}

plot::Drawing TimelineView::Drawing() const {
  if (!timeline_) return {};
  return plot::LayOutTimeline(*timeline_, width(), height(), Texts());
}

void TimelineView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!timeline_) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    return;
  }
  plot::PaintDrawing(painter, Drawing());
}

}  // namespace ahrs::ui
