#pragma once
// A compact map of the directions a capture has covered, for a corner of the view: the
// sphere of directions unrolled into 12 sectors about Z by 8 bands along Z (see
// MapCellCovered), covered cells tinted, under a caption with the coverage in per cent.
// The operator sees at a glance which way the board has not been turned yet.

#include <QRect>
#include <QWidget>

#include "workflow/capture_quality.h"

namespace ahrs::ui {

class CoverageMap : public QWidget {
 public:
  explicit CoverageMap(QWidget* parent = nullptr);

  static constexpr int kWidth = 136;
  static constexpr int kHeight = 100;

  void SetCoverage(const DirectionCoverage& coverage);
  const DirectionCoverage& coverage() const { return coverage_; }
  // Where a cell is drawn, in the widget's pixels.
  static QRect CellRect(int row, int column);

  static const QColor& CoveredColour();
  static const QColor& EmptyColour();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DirectionCoverage coverage_;
};

}  // namespace ahrs::ui
