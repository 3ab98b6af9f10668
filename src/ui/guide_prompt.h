#pragma once
// The prompt line of a guided capture: what to do now, the faces still missing and the
// seconds of capture left.

#include <QLabel>

#include "presentation/capture_guidance.h"

namespace ahrs::ui {

class GuidePromptLine : public QLabel {
  Q_OBJECT

 public:
  explicit GuidePromptLine(QWidget* parent = nullptr);

  void ShowPrompt(presentation::GuidePrompt prompt, const std::vector<int>& missingFaces,
                  std::optional<double> secondsLeft = std::nullopt);
  // The words for a prompt, and the line naming the missing faces (empty when none).
  static QString PromptText(presentation::GuidePrompt prompt);
  static QString MissingText(const std::vector<int>& missingFaces);
  static QString LeftText(double secondsLeft);
};

}  // namespace ahrs::ui
