#pragma once
// Which controls and scene objects the main window shows, as a pure function of the
// program's state. The window applies the result after every change of mode, connection,
// capture, stored samples or a selection box; nothing else touches these visibilities.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "workflow/operating_mode.h"

namespace ahrs::presentation {

struct ControlStateInputs {
  OperatingMode mode = OperatingMode::Test;
  bool found = false;      // the board answered and the port is held
  bool capturing = false;  // a capture is running
  bool samples = false;    // the store holds at least one sample
  bool input = true;       // "Input" box checked
  bool standard = false;   // "Standart" box checked
  bool extended = true;    // "Extended" box checked
  // The samples in the store have a fitted calibration: false after a refused fit and
  // after a capture that ended without one (a lost board). Corrected views need it.
  bool calibrated = false;
  bool refined = false;  // "Refined" box checked
  // The samples in the store have a usable refined calibration (it converged and is no
  // worse than Extended); without one its box cannot be checked.
  bool refinedFitted = false;
};

struct LabelColour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const LabelColour&, const LabelColour&) = default;
};

struct AxisLabelState {
  std::string text;
  LabelColour colour;
  friend bool operator==(const AxisLabelState&, const AxisLabelState&) = default;
};

// The six 3D axis labels, in this order.
enum AxisLabel {
  kLabelZ,
  kLabelMinusZ,
  kLabelX,
  kLabelMinusX,
  kLabelY,
  kLabelMinusY,
  kAxisLabelCount
};

struct ControlStates {
  // Controls. An empty optional means "leave as it is".
  std::optional<bool> modeBoxEnabled;
  std::optional<bool> connectVisible;
  bool startVisible = false;
  bool loadVisible = false;
  // A load would mix a file's samples into a running capture: Load waits until it ends.
  bool loadEnabled = true;
  bool saveVisible = false;
  bool reportVisible = false;
  bool centerVisible = false;
  bool panelsVisible = false;   // Filter, Input, Standart, Extended, Refined panels
  bool refinedEnabled = false;  // the Refined box can be checked
  // In mode Calibration the report button takes the place of the hidden Center button.
  bool reportAtCenterPlace = false;

  // Scene objects.
  bool head = false;
  bool axisCircles = false;
  bool unitSphere = false;
  bool inputCloud = false;
  bool standardCloud = false;
  bool extendedCloud = false;
  bool refinedCloud = false;
  bool rawMarker = false;        // sphere and line of the newest raw sample
  bool correctedMarker = false;  // sphere and line of its corrected value
  bool minMaxLine = false;
  bool resultText = false;
  // Guidance: the map of the directions covered (live while capturing), and the verdict on
  // the samples in the store with its advice (once they are complete).
  bool coverageMap = false;
  bool verdictText = false;

  std::array<AxisLabelState, kAxisLabelCount> labels;
};

ControlStates UpdateControlStates(const ControlStateInputs& in);

}  // namespace ahrs::presentation
