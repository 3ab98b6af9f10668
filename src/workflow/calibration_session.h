#pragma once
// The calibration workflow: capture switch, calibration run, corrected sets, clouds,
// Rmax/Rmin rating and the selection boxes. Plain C++: whatever it does to the screen
// goes through CalibrationHost, which the window, the command-line tool and the tests
// implement.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "maths/calibration.h"
#include "maths/refined_fit.h"
#include "workflow/capture_quality.h"
#include "workflow/point_cloud.h"
#include "workflow/sample_file.h"
#include "workflow/sample_store.h"

namespace ahrs {

class CalibrationFitter;

// The second line of the result text after a refused fit.
inline constexpr const char* kFitRefusedText = "Fit refused";

// The check boxes the workflow reads. The session owns their state; the window mirrors it
// (and is told through CalibrationHost::OptionsChanged when the session changes one).
struct CalibrationOptions {
  bool filter = false;        // "&Filter all"
  bool showInput = true;      // "Input"
  bool showStandard = false;  // "Standart"
  bool showExtended = true;   // "Extended"
  bool showRefined = false;   // "Refined"; at most one of the three is set
};

// Which calibration the selection boxes point at.
enum class SelectedCalibration { kNone, kStandard, kExtended, kRefined };

class CalibrationHost {
 public:
  virtual ~CalibrationHost() = default;
  virtual PointCloud& InputCloud() = 0;     // raw or filtered input samples
  virtual PointCloud& StandardCloud() = 0;  // standard-corrected samples
  virtual PointCloud& ExtendedCloud() = 0;  // extended-corrected samples
  // Refined-corrected samples; hosts that draw none keep the default.
  virtual PointCloud* RefinedCloud() { return nullptr; }
  // Ends of the min/max radius line: node 0 the shortest sample, node 2 the longest.
  virtual void SetMinMaxLineNode(int node, const Vec3f& position) = 0;
  virtual void HideMinMaxLine() = 0;
  virtual void SetResultText(const std::string& text) = 0;
  virtual void SetStartCaption(const std::string& caption) = 0;  // "Start" / "Stop"
  virtual void ShowLoadButton() = 0;
  virtual void OptionsChanged() = 0;
  // The fit refused: "Warning" box with OK and Cancel, no icon.
  virtual void ShowFitWarning(const std::string& message) = 0;
  // A remark on the capture that just ended (readings dropped), not worth a dialog.
  virtual void ShowCaptureNote(const std::string& /*note*/) {}
  virtual void RefreshControlStates() = 0;
  virtual void RepaintView() = 0;
};

class CalibrationSession {
 public:
  explicit CalibrationSession(CalibrationHost& host);
  ~CalibrationSession();
  CalibrationSession(const CalibrationSession&) = delete;
  CalibrationSession& operator=(const CalibrationSession&) = delete;

  SampleStore& store() { return *store_; }
  const SampleStore& store() const { return *store_; }
  CalibrationOptions& options() { return options_; }
  const CalibrationOptions& options() const { return options_; }
  const StandardCalibration& standardCalibration() const { return standard_; }
  const ExtendedCalibration& extendedCalibration() const { return extended_; }
  // The refined fit of the last run: its status is empty when it may be used.
  const RefinedFit& refinedFit() const { return refined_; }
  bool hasRefinedCalibration() const { return calibrated_ && refined_.status.empty(); }
  // True when the calibrations were fitted to the samples now in the store. False before
  // the first run, during a capture and after a refused fit: nothing may show them then.
  bool hasCalibration() const { return calibrated_; }
  // The verdict on the samples in the store, as of the last run.
  const CaptureQuality& quality() const { return quality_; }
  SelectedCalibration selectedCalibration() const;
  // Readings of the present or last capture that were dropped for not being finite.
  int droppedReadings() const { return droppedReadings_; }

  // Text put between the whole and the fractional digits of numbers shown to the
  // operator (the locale's); source lines of the report always use a point.
  void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
  const std::string& decimalSeparator() const { return decimalSeparator_; }

  // When set, new samples (a capture that ends, a load) whose refined fit is usable are shown
  // with the refined calibration selected; the operator can switch back. Off by default,
  // so a caller that chose a calibration keeps it.
  void SetSelectRefinedWhenFitted(bool on) { selectRefinedWhenFitted_ = on; }

  // Capture switch (the Start/Stop button).
  void SetCaptureState(bool start);
  void ToggleCapture() { SetCaptureState(!store_->captureActive); }
  // One decoded calibration frame. While a capture runs the sample is stored and drawn;
  // a full store ends the capture (and runs the calibration) instead of storing. A reading
  // that is not a finite number is counted and dropped: one would poison every sum of the
  // fit and make the capture impossible to save and load back.
  // Returns true when the sample was stored.
  bool AppendCapturedSample(float x, float y, float z);

  void RunCalibration();
  // The fit's status of the last run: empty after a successful fit, the refusal otherwise.
  const std::string& lastFitStatus() const { return lastFitStatus_; }
  MagSample CorrectStandard(const MagSample& in) const;
  MagSample CorrectExtended(const MagSample& in) const;
  MagSample CorrectRefined(const MagSample& in) const;
  // corrected = transform * (in - center), the offsets rounded to float as stored values.
  static MagSample CorrectEllipsoid(const ExtendedCalibration& c, const MagSample& in);

  // Rmax/Rmin of the set's first sampleCount entries (MeasureRadiusRatio), and the min/max
  // line moved onto its shortest and longest sample at the selected calibration's scale.
  float RadiusRatio(const SampleStore::SampleSet& set);
  void UpdateResultText();

  // Check-box handlers, called after the window has stored the box's new state in options().
  void FilterOptionChanged();
  void InputCloudOptionChanged();
  void StandardOptionChanged();
  void ExtendedOptionChanged();
  void RefinedOptionChanged();

  // Loads a sample file into rawSamples, then runs the calibration and refreshes the
  // control states. When nothing could be loaded the store is unchanged and nothing runs.
  // The result says what to show ("Open error" / "Warning" and the text).
  SampleFileResult LoadSamples(const std::filesystem::path& path);
  // Writes rawSamples[0..sampleCount-1]; an existing file survives a failed write.
  SampleFileResult SaveSamples(const std::filesystem::path& path) const;

 private:
  CalibrationHost& host_;
  std::unique_ptr<SampleStore> store_;
  std::unique_ptr<CalibrationFitter> fitter_;
  CalibrationOptions options_;
  StandardCalibration standard_;
  ExtendedCalibration extended_;
  std::string decimalSeparator_ = ".";
  std::string lastFitStatus_;
  RefinedFit refined_;
  CaptureQuality quality_;
  bool calibrated_ = false;
  int droppedReadings_ = 0;
  bool selectRefinedWhenFitted_ = false;

  void ShowRefusal();
  // Runs the calibration on samples that just arrived, then picks the refined calibration
  // when asked to and it is usable.
  void CalibrateNewSamples();
  // Clears the other two selection boxes when `kept` was just checked.
  void KeepOnlySelection(bool& kept);
};

}  // namespace ahrs
