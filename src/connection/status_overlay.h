#pragma once
// The status log drawn over the 3D view: a multi-line text whose colour tells the state of
// the connection and which fades out over a few seconds after a state change. This is the
// model only; the window draws it and runs the 20 ms fade timer when told to.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ahrs {

// Status colours (0xRRGGBB); opacity is never part of a colour value.
inline constexpr std::uint32_t kStatusWhite = 0xFFFFFF;       // start-up, every (dis)connect
inline constexpr std::uint32_t kStatusLime = 0x00FF00;        // a synchronisation succeeded
inline constexpr std::uint32_t kStatusLightGreen = 0x40FF40;  // connect found the board
inline constexpr std::uint32_t kStatusOrangeRed = 0xFF4000;   // no board, every disconnect

// Durations for ShowStatus, in milliseconds.
inline constexpr int kStatusSteady = -1;               // connect begins: no fade
inline constexpr int kStatusFadeTestMs = 5000;         // synchronised in mode Test
inline constexpr int kStatusFadeCalibrationMs = 3000;  // synchronised in mode Calibration
inline constexpr int kStatusFadeDisconnectMs = 3000;   // any disconnect
inline constexpr int kFadeIntervalMs = 20;             // period of the fade timer

// Told about every change so the view can repaint and the fade timer can follow.
class StatusOverlayObserver {
 public:
  virtual ~StatusOverlayObserver() = default;
  virtual void StatusOverlayChanged() = 0;
  // The 20 ms fade timer must start (on) or stop (off). A stop followed by a start restarts
  // the timer's period.
  virtual void SwitchFadeTimer(bool on) = 0;
};

struct OverlayColour {
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;
  float opacity = 1.0f;
};

class StatusOverlay {
 public:
  void SetObserver(StatusOverlayObserver* observer) { observer_ = observer; }

  // Replaces the whole text; visibility, colour and opacity stay.
  void SetStatusText(std::string_view text);
  // Appends the pieces in order; visibility, colour and opacity stay.
  void AppendStatus(std::initializer_list<std::string_view> pieces);
  void AppendStatus(std::string_view piece) { AppendStatus({piece}); }
  // Sets red, green and blue from 0xRRGGBB and the opacity to 1. A running fade goes on,
  // so a colour change during a fade restarts the descent from full opacity.
  void SetStatusColour(std::uint32_t rgb);
  // Stops any fade, shows the text fully opaque; a duration >= 0 then fades it out over
  // about that many milliseconds, a negative one keeps it steady.
  void ShowStatus(int durationMs);
  // One step of the fade timer.
  void FadeTick();

  const std::string& text() const { return text_; }  // "\r\n" separates lines
  const OverlayColour& colour() const { return colour_; }
  bool visible() const { return visible_; }
  float fadeStep() const { return fadeStep_; }
  bool fadeTimerRunning() const { return fadeTimerRunning_; }

 private:
  void SwitchFadeTimer(bool on);
  void Changed();

  StatusOverlayObserver* observer_ = nullptr;
  std::string text_;
  OverlayColour colour_;
  bool visible_ = true;
  float fadeStep_ = 0.0f;
  bool fadeTimerRunning_ = false;
};

}  // namespace ahrs
