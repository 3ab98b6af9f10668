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
#include "workflow/point_cloud.h"
#include "workflow/sample_file.h"
#include "workflow/sample_store.h"

namespace ahrs {

class CalibrationFitter;

// The check boxes the workflow reads. The session owns their state; the window mirrors it
// (and is told through CalibrationHost::OptionsChanged when the session changes one).
struct CalibrationOptions {
  bool filter = false;        // "&Filter all"
  bool showInput = true;      // "Input"
  bool showStandard = false;  // "Standart"
  bool showExtended = true;   // "Extended"
};

class CalibrationHost {
 public:
  virtual ~CalibrationHost() = default;
  virtual PointCloud& InputCloud() = 0;     // raw or filtered input samples
  virtual PointCloud& StandardCloud() = 0;  // standard-corrected samples
  virtual PointCloud& ExtendedCloud() = 0;  // extended-corrected samples
  // Ends of the min/max radius line: node 0 the shortest sample, node 2 the longest.
  virtual void SetMinMaxLineNode(int node, const Vec3f& position) = 0;
  virtual void HideMinMaxLine() = 0;
  virtual void SetResultText(const std::string& text) = 0;
  virtual void SetStartCaption(const std::string& caption) = 0;  // "Start" / "Stop"
  virtual void ShowLoadButton() = 0;
  virtual void OptionsChanged() = 0;
  // The fit refused: "Warning" box with OK and Cancel, no icon.
  virtual void ShowFitWarning(const std::string& message) = 0;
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

  // Text put between the whole and the fractional digits of numbers shown to the
  // operator (the locale's); source lines of the report always use a point.
  void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
  const std::string& decimalSeparator() const { return decimalSeparator_; }

  // Capture switch (the Start/Stop button).
  void SetCaptureState(bool start);
  void StartButtonClick() { SetCaptureState(!store_->captureActive); }
  // One decoded calibration frame. While a capture runs the sample is stored and drawn;
  // a full store ends the capture (and runs the calibration) instead of storing.
  // Returns true when the sample was stored.
  bool AppendCapturedSample(float x, float y, float z);

  void RunCalibration();
  // The fit's status of the last run: empty after a successful fit, the refusal otherwise.
  const std::string& lastFitStatus() const { return lastFitStatus_; }
  MagSample CorrectStandard(const MagSample& in) const;
  MagSample CorrectExtended(const MagSample& in) const;

  // Rmax/Rmin over entries 1..n-2 of the set; moves the min/max line ends.
  float RadiusRatio(const SampleStore::SampleSet& set);
  void UpdateResultText();

  // Check-box handlers, called after the window has stored the box's new state in options().
  void FilterClick();
  void ShowInputClick();
  void ShowStandardClick();
  void ExtendedClick();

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
};

}  // namespace ahrs
