#include "ui/capture_guide_controller.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QStringList>
#include <algorithm>

#include "presentation/guidance.h"
#include "presentation/window_presenter.h"
#include "scene/scene.h"
#include "ui/engine_phrases.h"
#include "ui/face_indicator.h"
#include "ui/guide_prompt.h"
#include "ui/verdict_rows.h"

namespace ahrs::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QFont FontOf(const HudText& hud) {
  QFont font(Q(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  return font;
}

float ScaleOf(const HudText& hud) { return hud.scale > 0.0f ? hud.scale : 1.0f; }

}  // namespace

CaptureGuideController::CaptureGuideController(Scene& scene,
                                               presentation::WindowPresenter& presenter,
                                               QWidget* window, std::function<TextRoom()> room)
    : scene_(scene),
      presenter_(presenter),
      room_(std::move(room)),
      faceIndicator_(new FaceIndicator(window)),
      guidePrompt_(new GuidePromptLine(window)),
      verdictRows_(new VerdictRows(window)) {}

void CaptureGuideController::ShowGuide(const presentation::GuidePresentation& guide) {
  faceIndicator_->SetFaces(guide.faces, guide.intervals, guide.stillSeconds);
  faceIndicator_->setVisible(guide.indicatorVisible);
  guidePrompt_->ShowPrompt(guide.promptVisible ? guide.prompt : presentation::GuidePrompt::kNone,
                           guide.missingFaces, guide.secondsLeft);
  FitTextArea(guidePrompt_);
}

void CaptureGuideController::ShowVerdictRows(const std::vector<presentation::VerdictRow>& rows) {
  verdictRows_->ShowRows(rows);
  FitTextArea(verdictRows_);
}

void CaptureGuideController::ShowVerdict(const std::optional<CaptureQuality>& quality) {
  shownVerdict_ = quality;
  if (!quality) {
    scene_.SetVerdictText("");
    return;
  }
  // The advice is a sentence of up to some 150 characters.
  std::string text = TranslateLines(presentation::VerdictHeadline(*quality));
  if (const std::string advice = presentation::AdviceSentence(*quality); !advice.empty()) {
    text += "\r\n" + WrapToView(scene_.verdictText, TranslateSentence(Q(advice)).toStdString(),
                                room_().verdictRight);
  }
  const presentation::LabelColour c = presentation::VerdictColour(quality->verdict);
  scene_.verdictText.colour = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
  scene_.SetVerdictText(text);
}

void CaptureGuideController::FitTextAreas() {
  FitTextArea(guidePrompt_);
  FitTextArea(verdictRows_);
}

void CaptureGuideController::FitTextArea(QLabel* label) {
  // As tall as the text, standing on the room's bottom edge; never up into the buttons at
  // the top right, which reach over it in a narrow window.
  const QRect room = room_().guide;
  const int width = std::max(0, room.width());
  const int wanted = label->text().isEmpty() ? 0 : label->heightForWidth(width);
  const int shown = std::clamp(wanted, 0, std::max(0, room.height()));
  const int before = label->y();
  label->setGeometry(room.left(), room.bottom() + 1 - shown, width, shown);
  // The status log stops above the text: it has room for more or fewer lines now.
  if (label->isVisible() && label->y() != before) presenter_.StatusLogChanged();
}

float CaptureGuideController::ReadoutBottom() const {
  const HudText& hud = scene_.readoutText;
  // Three lines (yaw, pitch, roll or the magnetometer's x, y, z) whether shown yet or not.
  return hud.y + 3.0f * static_cast<float>(QFontMetricsF(FontOf(hud)).lineSpacing()) * ScaleOf(hud);
}

std::string CaptureGuideController::FitStatusText(const std::string& text) const {
  const TextRoom room = room_();
  const HudText& log = scene_.statusText;
  // Above whatever stands below the log at the left: the window's panels, the prompt or the
  // verdict rows, the verdict and the result text.
  int bottom = room.logBottom;
  for (const QWidget* w : std::initializer_list<const QWidget*>{guidePrompt_, verdictRows_}) {
    if (w->isVisible()) bottom = std::min(bottom, w->y());
  }
  for (const HudText* hud : {&scene_.verdictText, &scene_.resultText}) {
    if (hud->visible && !hud->text.empty()) bottom = std::min(bottom, static_cast<int>(hud->y));
  }
  bottom -= 4;
  // Lines follow each other as the painter sets them.
  const float lineHeight =
      static_cast<float>(QFontMetricsF(FontOf(log)).lineSpacing()) * ScaleOf(log);
  // The log's lines start below the readout; below the controls at the top right they may
  // reach further right, when a line still fits there.
  const float wideStart = std::max(ReadoutBottom(), static_cast<float>(room.logWideTop));
  const bool wide = wideStart + 2.0f + lineHeight <= static_cast<float>(bottom);
  const float start = wide ? wideStart : ReadoutBottom();
  const std::string wrapped =
      WrapToView(log, text, wide ? std::max(room.logRight, room.logWideRight) : room.logRight);
  // As many of the newest lines as fit above what stands below the log; the empty lines at
  // its start keep it below the readout.
  const int fitting = static_cast<int>((static_cast<float>(bottom) - log.y) / lineHeight);
  QStringList lines = Q(wrapped).split(QStringLiteral("\r\n"));
  qsizetype leading = 0;
  while (leading < lines.size() && lines[leading].isEmpty()) ++leading;
  // The empty lines at the start were counted for the log's font; the readout's lines are
  // taller: as many more as keep its first line clear of the readout and the controls.
  while (leading < lines.size() &&
         log.y + static_cast<float>(leading) * lineHeight < start + 2.0f) {
    lines.insert(0, QString());
    ++leading;
  }
  // Empty lines at the end take no room.
  qsizetype trailing = 0;
  while (trailing < lines.size() - leading && lines[lines.size() - 1 - trailing].isEmpty()) {
    ++trailing;
  }
  const qsizetype shown = lines.size() - trailing;
  const qsizetype excess = shown - std::max<qsizetype>(fitting, leading + 1);
  if (excess > 0) lines.remove(leading, std::min(excess, shown - leading - 1));
  return lines.join(QStringLiteral("\r\n")).toStdString();
}

std::string WrapToView(const HudText& hud, const std::string& text, int right) {
  const QFontMetrics metrics(FontOf(hud));
  const int available = static_cast<int>((static_cast<float>(right) - hud.x) / ScaleOf(hud));
  const auto measure = [&metrics](const std::string& s) { return metrics.horizontalAdvance(Q(s)); };
  std::string wrapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    // Empty lines place the log below the readout: they stay.
    if (line.empty() || measure(line) <= available) {
      wrapped += line;
    } else {
      std::string joined;
      for (std::string part : presentation::WrapWords(line, available, measure)) {
        // A word wider than the room (a long device path) is cut where it must be.
        while (measure(part) > available && part.size() > 1) {
          std::size_t cut = part.size() - 1;
          while (cut > 1 && measure(part.substr(0, cut)) > available) --cut;
          // Never inside a character of several bytes.
          while (cut > 1 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
          joined += (joined.empty() ? "" : "\r\n") + part.substr(0, cut);
          part.erase(0, cut);
        }
        joined += (joined.empty() ? "" : "\r\n") + part;
      }
      wrapped += joined;
    }
    if (end == std::string::npos) break;
    wrapped += "\r\n";
    start = end + 2;
  }
  return wrapped;
}

}  // namespace ahrs::ui
