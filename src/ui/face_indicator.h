#pragma once
// The six faces of a whole-board capture, beside the coverage map: one lamp per way the
// board lies (front and back edge, right and left edge, flat and upside down), named as the
// prompt and the verdicts name it (its hint adds the axis), lit once a still interval lying
// so has been kept, and under them the count of holds and still seconds.

#include <QString>
#include <QWidget>
#include <array>

#include "presentation/capture_guidance.h"
#include "workflow/face_names.h"

namespace ahrs::ui {

// The name of `face` in the window's language: the same words as everywhere else in
// English (FaceName), translated where the hints are.
QString FaceText(int face, FaceWording wording = FaceWording::kWithAxis);

class FaceIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit FaceIndicator(QWidget* parent = nullptr);

  static constexpr int kWidth = 136;
  static constexpr int kHeight = 100;

  void SetFaces(const std::array<bool, kFaces>& faces, int intervals, double stillSeconds);
  const std::array<bool, kFaces>& faces() const { return faces_; }
  int intervals() const { return intervals_; }
  // Where a face's lamp is drawn, in the widget's pixels.
  static QRect LampRect(int face);
  static QColor LitColour();
  static QColor DarkColour();
  // The lamp under `point`, or -1.
  static int FaceAt(const QPoint& point);
  // The line under the lamps: "1 hold", "12 holds".
  static QString HoldsText(int intervals);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::array<bool, kFaces> faces_{};
  int intervals_ = 0;
  double stillSeconds_ = 0.0;
};

}  // namespace ahrs::ui
