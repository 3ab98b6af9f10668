#pragma once
// The screen side of the board link and the calibration session: it hears what they
// announce and decides how it looks. It fills the scene (clouds at their display scales,
// markers, head, readout, result text, min/max line, status log) and tells the window, through
// WindowView, what its widgets must show. No Qt: the window implements WindowView.

#include <optional>
#include <string>

#include "connection/device_link.h"
#include "connection/link_observer.h"
#include "presentation/capture_guidance.h"
#include "presentation/control_states.h"
#include "presentation/window_presentation.h"
#include "scene/scene.h"
#include "workflow/calibration_session.h"

namespace ahrs::presentation {

// The verdict's advice on a capture whose magnetometer never changed.
inline constexpr const char* kSilentMagnetometerAdvice =
    "the magnetometer never changes: it is not connected or not working";
// The fit's warning when the frames' magnetometer never changed.
inline constexpr const char* kSilentMagnetometerWarning =
    "The magnetometer's readings never change: it is not connected or not working, and it "
    "cannot be calibrated. The accelerometer's and the gyroscope's calibrations stand on their "
    "own: Report shows their lines.";

// What the presenter needs from the window's widgets.
class WindowView {
 public:
  virtual ~WindowView() = default;
  virtual void ShowPresentation(const WindowPresentation& presentation) = 0;
  virtual void ShowOptions(const CalibrationOptions& options) = 0;  // the check boxes
  virtual void ShowCoverage(const DirectionCoverage& coverage) = 0;
  // The verdict on the samples in the store, or none (no samples, a capture running).
  virtual void ShowVerdict(const std::optional<CaptureQuality>& quality) = 0;
  // The prompt line and the face indicator of a whole-board capture.
  virtual void ShowGuide(const GuidePresentation& guide) = 0;
  // One verdict row per sensor after a whole-board capture; empty hides them.
  virtual void ShowVerdictRows(const std::vector<VerdictRow>& rows) = 0;
  virtual void FocusStartButton() = 0;
  // A message box shown once control is back in the event loop, after any open one.
  virtual void QueueFitWarning(const std::string& message) = 0;
  virtual void LetPendingEventsRun() = 0;
  virtual void Repaint() = 0;
  // The status log's text as drawn: long lines broken to fit the view (the text's line
  // breaks are "\r\n"). As it is unless the view measures text.
  virtual std::string FitStatusText(const std::string& text) { return text; }
  // A text of the engine's (the result, a capture's progress) in the window's language.
  virtual std::string Words(const std::string& text) { return text; }
};

class WindowPresenter : public CalibrationObserver, public LinkObserver {
 public:
  WindowPresenter(const CalibrationSession& session, DeviceLink& link, Scene& scene,
                  WindowView& view);

  // Applies everything the state decides: captions, result text, line, controls, verdict.
  void Present();
  // The coverage map and the verdict, for the present capture or samples.
  void RefreshGuidance();
  // The verdict on the samples in the store: the calibration run's when they have a
  // calibration, otherwise that of the raw samples (a refused fit, a capture the board
  // ended; its advice names a magnetometer that never changed). Meaningless without samples.
  CaptureQuality StoredSamplesQuality() const;

  // CalibrationObserver.
  void PhaseChanged(CalibrationPhase previous) override;
  void SampleCaptured(const MagSample& sample) override;
  void SamplesRetracted() override;
  void CalibrationRun() override;
  void OptionsChanged() override;
  void FitRefused(const std::string& message) override;
  // Appended to the status log, which shows again for a while: no dialog for a remark.
  void CaptureNote(const std::string& note) override;

  // LinkObserver.
  // A conversation's start and end change what the board's buttons allow.
  void BoardTalkChanged() override { Present(); }
  void LinkPhaseChanged(LinkPhase previous) override;
  void ModeApplied() override { Present(); }
  void StatusLogChanged() override;
  void LetPendingEventsRun() override { view_.LetPendingEventsRun(); }
  void AttitudeReceived(const Attitude& angles) override;
  void MagnetometerReceived(const MagSample& reading) override;
  void ReadingsCleared() override;

 private:
  WindowFacts Facts() const;
  // Moves the min/max line onto the selected set's shortest and longest sample; its ratio.
  float PlaceMinMaxLine();
  long double SelectedScale() const;
  void FillClouds();
  // The running capture's prompt and faces, at most every kGuideInterval of frame time.
  void RefreshLiveGuide(bool now);

  const CalibrationSession& session_;
  DeviceLink& link_;
  Scene& scene_;
  WindowView& view_;
  // Sample units -> scene units: raw and extended, standard, refined.
  long double rawScale_;
  long double standardScale_;
  long double refinedScale_;
  double lastGuideTime_ = 0.0;  // frame time of the running capture's last guide
  double liveCoverage_ = 0.0;   // the running capture's map coverage, as last shown
};

}  // namespace ahrs::presentation
