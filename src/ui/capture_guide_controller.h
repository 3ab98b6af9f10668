#pragma once
// The texts a capture puts beside the 3D view, and their fit into the room the controls
// leave: the prompt line, the face indicator and the verdict rows of a whole-board capture,
// the verdict and its advice in the scene, and the status log's lines (broken to the view's
// width, the newest kept where the log has no room for all). The window places the widgets
// and says, through TextRoom, where the texts may go; the controller fills and fits them.

#include <QRect>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presentation/capture_guidance.h"
#include "workflow/capture_quality.h"

class QLabel;
class QWidget;

namespace ahrs {
struct HudText;
class Scene;
}  // namespace ahrs

namespace ahrs::presentation {
class WindowPresenter;
}

namespace ahrs::ui {

class FaceIndicator;
class GuidePromptLine;
class VerdictRows;

// Where the texts over the view may go, in window pixels.
struct TextRoom {
  // The prompt and the verdict rows: from its left to its right edge, standing on its
  // bottom, never up above its top.
  QRect guide;
  int verdictRight = 0;  // the verdict's lines end left of it
  int logRight = 0;      // the status log's lines end left of it
  int logBottom = 0;     // and above it (the controller adds its own texts and the result)
  // When the log's first line stands below logWideTop, its lines may end left of this.
  int logWideTop = 0;
  int logWideRight = 0;
};

class CaptureGuideController {
 public:
  // The widgets are made children of `window`, above what it made before. `room` is asked
  // each time a text is fitted, so it follows the window's size as it is then.
  CaptureGuideController(Scene& scene, presentation::WindowPresenter& presenter, QWidget* window,
                         std::function<TextRoom()> room);

  FaceIndicator* faceIndicator() const { return faceIndicator_; }
  GuidePromptLine* guidePrompt() const { return guidePrompt_; }
  VerdictRows* verdictRows() const { return verdictRows_; }

  void ShowGuide(const presentation::GuidePresentation& guide);
  void ShowVerdictRows(const std::vector<presentation::VerdictRow>& rows);
  // The verdict on the samples in the store, or none.
  void ShowVerdict(const std::optional<CaptureQuality>& quality);
  // The prompt and the rows placed again to fit their room (after a change of layout).
  void FitTextAreas();
  // The verdict's advice wrapped again to the room (after a change of the view's width).
  void RewrapVerdict() { ShowVerdict(shownVerdict_); }
  // The status log's text as drawn (see WindowView::FitStatusText).
  std::string FitStatusText(const std::string& text) const;

 private:
  // Places the prompt or the verdict rows to fit their text.
  void FitTextArea(QLabel* label);
  // The window's y the readout's lines end at.
  float ReadoutBottom() const;

  Scene& scene_;
  presentation::WindowPresenter& presenter_;
  std::function<TextRoom()> room_;
  FaceIndicator* faceIndicator_;
  GuidePromptLine* guidePrompt_;
  VerdictRows* verdictRows_;
  // The verdict shown, kept to wrap its advice again when the view's width changes.
  std::optional<CaptureQuality> shownVerdict_;
};

// `text` ("\r\n" between lines) with each line broken at blanks to end left of `right`
// (window pixels) as `hud` draws it at its present scale; a word wider than the room is cut.
std::string WrapToView(const HudText& hud, const std::string& text, int right);

}  // namespace ahrs::ui
