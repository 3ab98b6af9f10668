#pragma once
// A panel framed by a lowered outer and a raised inner bevel, holding one check box. The
// check box has no hint of its own; pointing at it shows the panel's.

#include <QWidget>

namespace ahrs::ui {

class BevelPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ahrs::ui
