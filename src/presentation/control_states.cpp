#include "presentation/control_states.h"

namespace ahrs::presentation {
namespace {

constexpr LabelColour kBlue{0, 0, 255};
constexpr LabelColour kRed{255, 0, 0};
constexpr LabelColour kYellow{255, 255, 0};
constexpr LabelColour kAqua{0, 255, 255};
constexpr LabelColour kFuchsia{255, 0, 255};
constexpr LabelColour kLightGreen{64, 255, 64};

// Mode Test shows a compass around the head; mode Calibration names the sensor axes.
const std::array<AxisLabelState, kAxisLabelCount> kCompassLabels = {{
    {"North", kBlue},
    {"South", kRed},
    {"West", kYellow},
    {"East", kYellow},
    {"Zenith", kAqua},
    {"Nadir", kFuchsia},
}};

const std::array<AxisLabelState, kAxisLabelCount> kSensorAxisLabels = {{
    {"Z+", kBlue},
    {"Z-", kBlue},
    {"X+", kRed},
    {"X-", kRed},
    {"Y+", kLightGreen},
    {"Y-", kLightGreen},
}};

}  // namespace

ControlStates UpdateControlStates(const ControlStateInputs& in) {
  ControlStates s;
  if (in.mode == OperatingMode::Test) {
    // The mode box and Connect stay as they are: no capture can run in mode Test.
    s.centerVisible = true;
    s.head = true;
    s.labels = kCompassLabels;
    return s;
  }

  const bool calibrated = in.samples && !in.capturing && in.calibrated;
  const bool refinedShown = in.refined && in.refinedFitted && calibrated;
  const bool corrected = in.standard || in.extended || refinedShown;
  s.modeBoxEnabled = !in.capturing;
  s.connectVisible = !in.capturing;
  s.startVisible = in.found;
  s.loadVisible = true;
  s.loadEnabled = !in.capturing;
  s.saveVisible = in.samples;
  s.reportVisible = in.samples;
  s.centerVisible = false;
  s.panelsVisible = in.samples;
  s.refinedEnabled = in.refinedFitted && calibrated;
  s.reportAtCenterPlace = true;

  s.axisCircles = true;
  s.unitSphere = true;
  s.inputCloud = in.input && (in.capturing || in.samples);
  s.standardCloud = in.standard && calibrated;
  s.extendedCloud = in.extended && calibrated;
  s.refinedCloud = refinedShown;
  s.rawMarker = in.capturing || (in.found && in.input);
  s.correctedMarker = in.found && calibrated && corrected;
  s.minMaxLine = corrected && calibrated;
  s.resultText = in.samples || in.capturing;
  s.coverageMap = in.samples || in.capturing;
  s.verdictText = in.samples && !in.capturing;
  s.labels = kSensorAxisLabels;
  return s;
}

}  // namespace ahrs::presentation
