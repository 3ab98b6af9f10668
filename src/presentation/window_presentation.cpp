#include "presentation/window_presentation.h"

#include "connection/readout_format.h"
#include "workflow/number_format.h"

namespace ahrs::presentation {
namespace {

std::optional<std::string> ResultText(const WindowFacts& f) {
  const std::string count = std::to_string(f.samples) + " p\r\n";
  switch (f.calibration) {
    case CalibrationPhase::kCapturing:
      return std::nullopt;
    case CalibrationPhase::kEndedUncalibrated:
      return CaptureStoppedText(f.samples);
    case CalibrationPhase::kFitRefused:
      return count + kFitRefusedText;
    case CalibrationPhase::kCalibrated:
    case CalibrationPhase::kEmpty:
      break;
  }
  return count + "Rmax/Rmin: " + FormatRatio(f.ratio, f.decimalSeparator);
}

}  // namespace

WindowPresentation PresentWindow(const WindowFacts& f) {
  WindowPresentation p;
  const bool calibration = f.mode == OperatingMode::Calibration;
  p.title = calibration ? "AHRS RAZOR calibration" : "AHRS RAZOR test";
  const bool held = f.link == LinkPhase::kScanning || f.link == LinkPhase::kConnected ||
                    f.link == LinkPhase::kSynchronised;
  p.connectCaption = held ? "Disconnect" : "Connect";
  p.portChooserEnabled = f.link == LinkPhase::kIdle;
  const bool capturing = f.calibration == CalibrationPhase::kCapturing;
  p.startCaption = capturing ? "Stop" : "Start";
  p.resultText = ResultText(f);

  ControlStateInputs in;
  in.mode = f.mode;
  in.found = f.link == LinkPhase::kConnected || f.link == LinkPhase::kSynchronised;
  in.capturing = capturing;
  in.samples = f.samples > 0;
  in.input = f.options.showInput;
  in.standard = f.options.showStandard;
  in.extended = f.options.showExtended;
  in.refined = f.options.showRefined;
  in.calibrated = f.calibration == CalibrationPhase::kCalibrated;
  in.refinedFitted = in.calibrated && f.refinedUsable;
  p.states = UpdateControlStates(in);
  return p;
}

}  // namespace ahrs::presentation
