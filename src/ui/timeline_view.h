#pragma once
// The capture timeline as the report window shows it: the picture the command line draws
// (|a| and the gyroscope's rate against time, the holds shaded with their face, the refused
// windows in bands with their reason), laid out at the widget's size in the window's words.

#include <QWidget>
#include <optional>

#include "plot/timeline_drawing.h"
#include "workflow/capture_timeline.h"

namespace ahrs::ui {

class TimelineView : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineView(QWidget* parent = nullptr);

  // Shows a copy of `timeline`; null shows none.
  void ShowTimeline(const CaptureTimeline* timeline);
  const CaptureTimeline* timeline() const { return timeline_ ? &*timeline_ : nullptr; }
  // The picture at the widget's present size, as painted.
  plot::Drawing Drawing() const;
  // The picture's words, translated.
  static plot::TimelineTexts Texts();
  // What the picture shows at `x` (the time, the hold and its face, rest, the refusals' reasons),
  // one line each, as its hint says; empty off the time axis or without a timeline.
  QString DescribeAt(double x) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::optional<CaptureTimeline> timeline_;
};

}  // namespace ahrs::ui
