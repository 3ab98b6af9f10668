#pragma once
// The six faces of a whole-board capture, beside the coverage map: one lamp per face
// (+X, -X, +Y, -Y, +Z, -Z down), lit once a still interval on that face has been kept, and
// under them the count of holds and still seconds.

#include <QWidget>
#include <array>

#include "ui/capture_guidance.h"

namespace ahrs::ui {

class FaceIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit FaceIndicator(QWidget* parent = nullptr);

  static constexpr int kWidth = 76;
  static constexpr int kHeight = 100;

  void SetFaces(const std::array<bool, kFaces>& faces, int intervals, double stillSeconds);
  const std::array<bool, kFaces>& faces() const { return faces_; }
  int intervals() const { return intervals_; }
  // Where a face's lamp is drawn, in the widget's pixels.
  static QRect LampRect(int face);
  static QColor LitColour();
  static QColor DarkColour();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<bool, kFaces> faces_{};
  int intervals_ = 0;
  double stillSeconds_ = 0.0;
};

}  // namespace ahrs::ui
