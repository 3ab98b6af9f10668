#include "ui/guide_prompt.h"

#include <QStringList>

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
  setStyleSheet(QStringLiteral("color: rgb(255, 255, 160); background: transparent;"));
}

QString GuidePromptLine::PromptText(GuidePrompt prompt) {
  switch (prompt) {
    case GuidePrompt::kNone:
      return {};
    case GuidePrompt::kHoldFirst:
      return tr("Hold the board still for 3 s, then turn it");
    case GuidePrompt::kHolding:
      return tr("Hold the board still…");
    case GuidePrompt::kTurnToNextFace:
      return tr("Turn it, then set it down on another face and hold it for 2 s");
    case GuidePrompt::kMorePoses:
      return tr("All six faces are in: a few more holds at other headings make it better");
    case GuidePrompt::kEnough:
      return tr("Enough holds: turn on until the map is full, then press Stop");
  }
  return {};
}

QString GuidePromptLine::MissingText(const std::vector<int>& missingFaces) {
  if (missingFaces.empty()) return {};
  QStringList names;
  for (int face : missingFaces) names << QString::fromStdString(FaceTitle(face));
  return tr("Still missing: %1").arg(names.join(QStringLiteral(", ")));
}

void GuidePromptLine::ShowPrompt(GuidePrompt prompt, const std::vector<int>& missingFaces) {
  QString text = PromptText(prompt);
  const QString missing = MissingText(missingFaces);
  if (!missing.isEmpty()) text += QStringLiteral("\n") + missing;
  setText(text);
  setVisible(prompt != GuidePrompt::kNone);
}

}  // namespace ahrs::ui
