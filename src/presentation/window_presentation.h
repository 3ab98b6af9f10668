#pragma once
// What the main window shows of the board link and the calibration session, as a pure
// function of their state: captions, title, the result text and the control states (which
// include the clouds and markers shown). The presenter applies it after every change.

#include <optional>
#include <string>

#include "connection/link_observer.h"
#include "presentation/control_states.h"
#include "workflow/calibration_session.h"
#include "workflow/operating_mode.h"

namespace ahrs {
// The second line of the result text after a refused fit.
inline constexpr const char* kFitRefusedText = "Fit refused";
}  // namespace ahrs

namespace ahrs::presentation {

struct WindowFacts {
  OperatingMode mode = OperatingMode::Test;
  LinkPhase link = LinkPhase::kIdle;
  CalibrationPhase calibration = CalibrationPhase::kEmpty;
  int samples = 0;
  CalibrationOptions options{};
  bool refinedUsable = false;  // the samples have a usable refined calibration
  // Rmax/Rmin of the selected calibration's corrected set; 1 when there is none to show.
  float ratio = 1.0f;
  std::string decimalSeparator = ".";
};

struct WindowPresentation {
  std::string title;           // "AHRS RAZOR test" / "AHRS RAZOR calibration"
  std::string connectCaption;  // "Connect" / "Disconnect"
  std::string startCaption;    // "Start" / "Stop"
  // The port choice is applied when a scan starts: it cannot change while one runs or a
  // port is held.
  bool portChooserEnabled = true;
  // The result overlay; none while a capture runs, whose progress is written tick by tick.
  std::optional<std::string> resultText;
  ControlStates states;
};

WindowPresentation PresentWindow(const WindowFacts& facts);

}  // namespace ahrs::presentation
