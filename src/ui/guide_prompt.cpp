#include "ui/guide_prompt.h"

#include <QStringList>
#include <cmath>

#include "ui/face_indicator.h"
#include "ui/style.h"

namespace ahrs::ui {

GuidePromptLine::GuidePromptLine(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("guidePrompt"));
  QFont font = StatusFont();
  font.setPixelSize(16);
  setFont(font);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // On a backdrop of the window's colour: the text reads the same over the point cloud.
  setStyleSheet(QStringLiteral("color: rgb(255, 255, 160); background: rgba(32, 0, 48, 220);"));
  setContentsMargins(6, 3, 6, 3);
}

QString GuidePromptLine::PromptText(presentation::GuidePrompt prompt) {
  switch (prompt) {
    case presentation::GuidePrompt::kNone:
      return {};
    case presentation::GuidePrompt::kHoldFirst:
      return tr("Hold the board still for 3 s, then turn it");
    case presentation::GuidePrompt::kHolding:
      return tr("Hold the board still…");
    case presentation::GuidePrompt::kTurnToNextFace:
      return tr("Turn it, then set it down another way and hold it for 2 s");
    case presentation::GuidePrompt::kMorePoses:
      return tr("All six faces are in: a few more holds at other headings make it better");
    case presentation::GuidePrompt::kFillMap:
      return tr("Enough holds: turn the board towards the map's dark cells, then press Stop");
    case presentation::GuidePrompt::kEnough:
      return tr("Enough for good verdicts: press Stop when you like");
    case presentation::GuidePrompt::kEnding:
      return tr("The capture is nearly full: press Stop");
    case presentation::GuidePrompt::kTooLittleLeft:
      return tr(
          "Too little capture left for the missing faces: press Stop, then Start a new "
          "capture");
  }
  return {};
}

QString GuidePromptLine::MissingText(const std::vector<int>& missingFaces) {
  if (missingFaces.empty()) return {};
  QStringList names;
  for (int face : missingFaces) names << FaceText(face);
  return tr("Still missing: %1").arg(names.join(QStringLiteral("; ")));
}

QString GuidePromptLine::LeftText(double secondsLeft) {
  return tr("Capture left: %1 s").arg(static_cast<int>(std::floor(secondsLeft)));
}

void GuidePromptLine::ShowPrompt(presentation::GuidePrompt prompt,
                                 const std::vector<int>& missingFaces,
                                 std::optional<double> secondsLeft) {
  QString text = PromptText(prompt);
  const QString missing = MissingText(missingFaces);
  if (!missing.isEmpty()) text += QStringLiteral("\n") + missing;
  if (secondsLeft) text += QStringLiteral("\n") + LeftText(*secondsLeft);
  setText(text);
  setVisible(prompt != presentation::GuidePrompt::kNone);
}

}  // namespace ahrs::ui
