#pragma once
// What the main window writes (the texts over the view, the prompt and the verdict rows,
// the scene's labels) against its controls and against each other: every text line and control as a
// rectangle in window pixels, and the pairs that overlap.

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

#include "ui/guide_prompt.h"
#include "ui/label_room.h"
#include "ui/main_window.h"
#include "ui/verdict_rows.h"

namespace ahrs::ui::testing {

struct NamedRect {
  QString name;
  QRect rect;
};

// Each non-empty line of a text drawn over the view, as its painter lays it out.
inline void AddHudLines(const QString& name, const HudText& hud, std::vector<NamedRect>& out) {
  const QStringList lines = QString::fromStdString(hud.text).split(QStringLiteral("\r\n"));
  QStringList shown;
  for (const QString& line : lines) {
    if (!line.isEmpty()) shown << line;
  }
  const std::vector<QRectF> rects = HudLineRects(hud);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    out.push_back({name + ": " + shown[static_cast<qsizetype>(i)], rects[i].toAlignedRect()});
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
  // The scene's labels that are drawn.
  for (const SpaceLabel* label : scene.Labels()) {
    if (!label->visible || label->text.empty()) continue;
    const QRectF rect = SpaceLabelRect(scene, *label, window.view()->size());
    if (!rect.isEmpty()) {
      texts.push_back(
          {QStringLiteral("label ") + QString::fromStdString(label->text), rect.toAlignedRect()});
    }
  }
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
      // A label lies under the controls, which are opaque over the view.
      if (texts[i].name.startsWith(QStringLiteral("label "))) continue;
      if (texts[i].rect.intersects(control.rect)) found << texts[i].name + " over " + control.name;
    }
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      // Lines of one text are laid out by it; only different texts may not meet.
      if (texts[i].name.section(':', 0, 0) == texts[j].name.section(':', 0, 0)) continue;
      if (texts[i].rect.intersects(texts[j].rect)) {
        const auto at = [](const QRect& r) {
          return QStringLiteral(" (%1, %2, %3 x %4)")
              .arg(r.x())
              .arg(r.y())
              .arg(r.width())
              .arg(r.height());
        };
        found << texts[i].name + at(texts[i].rect) + " over " + texts[j].name + at(texts[j].rect);
      }
    }
  }
  return found;
}

}  // namespace ahrs::ui::testing
