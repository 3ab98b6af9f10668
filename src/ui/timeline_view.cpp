#include "ui/timeline_view.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <QToolTip>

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
  t.rateCut = tr("cut at 20").toStdString();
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

QString TimelineView::DescribeAt(double x) const {
  if (!timeline_ || timeline_->duration <= 0.0) return {};
  const plot::TimeAxis axis = plot::TimelineTimeAxis(width());
  if (x < axis.left || x > axis.right || axis.right <= axis.left) return {};
  const double t = (x - axis.left) / (axis.right - axis.left) * timeline_->duration;
  const plot::TimelineTexts texts = Texts();
  const QLocale locale;
  auto seconds = [&locale](double s) { return locale.toString(s, 'f', 1); };
  auto within = [t](const TimelineSpan& s) { return s.start <= t && t <= s.end; };
  QStringList lines{tr("%1 s").arg(seconds(t))};
  for (const TimelineSpan& s : timeline_->intervals) {
    if (!within(s)) continue;
    const std::string& face = s.label == "tilt" ? texts.tilt : s.label;
    lines << tr("held on %1 for %2 s").arg(QString::fromStdString(face), seconds(s.end - s.start));
  }
  for (const TimelineSpan& s : timeline_->rest) {
    if (within(s)) lines << tr("the gyroscope at rest");
  }
  for (const TimelineSpan& s : timeline_->refused) {
    if (!within(s)) continue;
    const QString reason = s.label == "moving"      ? tr("the board moved")
                           : s.label == "trembling" ? tr("the board trembled")
                                                    : tr("the gyroscope was not at rest");
    lines << tr("refused: %1").arg(reason);
  }
  return lines.join(QLatin1Char('\n'));
}

bool TimelineView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = DescribeAt(help->pos().x());
    QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this);
    return true;
  }
  return QWidget::event(event);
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
