#pragma once
// The verdicts of a whole-board capture, one row per sensor: its name, good/fair/poor in
// the verdict's colour, what it rests on, and its advice underneath.

#include <QLabel>
#include <vector>

#include "presentation/capture_guidance.h"

namespace ahrs::ui {

class VerdictRows : public QLabel {
  Q_OBJECT

 public:
  explicit VerdictRows(QWidget* parent = nullptr);

  void ShowRows(const std::vector<presentation::VerdictRow>& rows);
  const std::vector<presentation::VerdictRow>& rows() const { return rows_; }
  // A row as plain text: "Accelerometer: good (12 holds, 6 faces)" ("1 hold" for one).
  static QString RowHeadline(const presentation::VerdictRow& row);

 private:
  std::vector<presentation::VerdictRow> rows_;
};

}  // namespace ahrs::ui
