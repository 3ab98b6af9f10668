/*
 * Keeps the status text with its colour and fade, and reports changes to an observer if one is
 * set. ShowStatus sets the opacity step and switches the timer on; each FadeTick then subtracts
 * that step until nothing is left, when it hides the text and stops the timer.
 */
#include "connection/status_overlay.h"

namespace ahrs {

void StatusOverlay::SetStatusText(std::string_view text) {
  text_.assign(text);
  Changed();
}

void StatusOverlay::AppendStatus(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) text_.append(piece);
  Changed();
}

void StatusOverlay::SetStatusColour(std::uint32_t rgb) {
  colour_.red = static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f;
  colour_.green = static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f;
  colour_.blue = static_cast<float>(rgb & 0xFFu) / 255.0f;
  colour_.opacity = 1.0f;
  Changed();
}

void StatusOverlay::ShowStatus(int durationMs) {
  SwitchFadeTimer(false);
  colour_.opacity = 1.0f;
  visible_ = true;
  // For 5000 ms the step is 20 / 5000 = 0.004, about 250 ticks; a negative duration leaves the
  // timer off.
  if (durationMs >= 0) {
    // A duration of 0 gives an infinite step: the text goes at the first tick.
    fadeStep_ = static_cast<float>(kFadeIntervalMs) / static_cast<float>(durationMs);
    SwitchFadeTimer(true);
  }
  Changed();
}

void StatusOverlay::FadeTick() {
  float opacity = colour_.opacity - fadeStep_;
  if (opacity > 0.0f) {
    colour_.opacity = opacity;
  } else {
    SwitchFadeTimer(false);
    visible_ = false;
    colour_.opacity = 0.0f;
  }
  Changed();
}

void StatusOverlay::SwitchFadeTimer(bool on) {
  fadeTimerRunning_ = on;
  if (observer_ != nullptr) observer_->SwitchFadeTimer(on);
}

void StatusOverlay::Changed() {
  if (observer_ != nullptr) observer_->StatusOverlayChanged();
}

}  // namespace ahrs
