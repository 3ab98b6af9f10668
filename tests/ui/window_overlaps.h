#pragma once
// What the main window writes (the texts over the view, the prompt and the verdict rows)
// against its controls and against each other: every text line and control as a rectangle
// in window pixels, and the pairs that overlap.

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

#include "ui/guide_prompt.h"
#include "ui/main_window.h"
#include "ui/verdict_rows.h"

namespace ahrs::ui::testing {

struct NamedRect {
  QString name;
  QRect rect;
};

// Each non-empty line of a text drawn over the view, as PaintHudText lays it out.
inline void AddHudLines(const QString& name, const HudText& hud, std::vector<NamedRect>& out) {
  if (!hud.visible || hud.text.empty() || !(hud.scale > 0.0f)) return;
  QFont font(QString::fromStdString(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  const QFontMetrics metrics(font);
  const QStringList lines = QString::fromStdString(hud.text).split(QStringLiteral("\r\n"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].isEmpty()) continue;
    const float top = hud.y + static_cast<float>(i * metrics.height()) * hud.scale;
    out.push_back({name + ": " + lines[i],
                   QRect(static_cast<int>(hud.x), static_cast<int>(top),
                         static_cast<int>(metrics.horizontalAdvance(lines[i]) * hud.scale),
                         static_cast<int>(metrics.height() * hud.scale))});
  }
}

// "a over b" for each overlap of a text with a control or with another text; empty when
// none.
inline QStringList Overlaps(MainWindow& window) {
  const Scene& scene = window.scene();
  std::vector<NamedRect> texts;
  AddHudLines(QStringLiteral("log"), scene.statusText, texts);
  AddHudLines(QStringLiteral("readout"), scene.readoutText, texts);
  AddHudLines(QStringLiteral("result"), scene.resultText, texts);
  AddHudLines(QStringLiteral("verdict"), scene.verdictText, texts);
  const QWidget* prompt = window.guidePrompt;
  const QWidget* rows = window.verdictRows;
  for (const QWidget* label : {prompt, rows}) {
    if (label->isVisible()) texts.push_back({label->objectName(), label->geometry()});
  }
  std::vector<NamedRect> controls;
  for (QObject* child : window.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget || !widget->isVisible() || widget->isWindow()) continue;
    if (widget->objectName() == QStringLiteral("GLSceneViewer")) continue;  // under it all
    if (widget == prompt || widget == rows) continue;
    controls.push_back({widget->objectName(), widget->geometry()});
  }
  QStringList found;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (const NamedRect& control : controls) {
      if (texts[i].rect.intersects(control.rect)) found << texts[i].name + " over " + control.name;
    }
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      // Lines of one text are laid out by it; only different texts may not meet.
      if (texts[i].name.section(':', 0, 0) == texts[j].name.section(':', 0, 0)) continue;
      if (texts[i].rect.intersects(texts[j].rect))
        found << texts[i].name + " over " + texts[j].name;
    }
  }
  return found;
}

}  // namespace ahrs::ui::testing
