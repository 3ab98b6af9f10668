#pragma once
// The calibration workflow as one state machine: the capture, the calibration run, the
// corrected sets, the verdict and the selected calibration. Plain C++ with one writer: its
// phase changes only through the verbs below, and whoever shows it (the window's presenter)
// hears of each change through CalibrationObserver. The command-line tool runs it with no
// observer at all.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maths/calibration.h"
#include "maths/refined_fit.h"
#include "workflow/board_calibration.h"
#include "workflow/capture_quality.h"
#include "workflow/field_change.h"
#include "workflow/frame_log.h"
#include "workflow/heading.h"
#include "workflow/model_choice.h"
#include "workflow/radius_ratio.h"
#include "workflow/sample_file.h"
#include "workflow/sample_store.h"

namespace ahrs {

// The fit's refusal of samples that are all the same.
inline constexpr const char* kMagnetometerNeverChangesMessage =
    "the magnetometer's readings never change: it is not connected or not working, and it "
    "cannot be calibrated";

class CalibrationFitter;

// Where the samples in the store stand.
enum class CalibrationPhase {
  kEmpty,              // no samples
  kCapturing,          // a capture is storing samples
  kCalibrated,         // the calibrations were fitted to the samples in the store
  kFitRefused,         // the fit refused the samples in the store
  kEndedUncalibrated,  // a capture ended without a calibration run (the board was lost)
};
const char* PhaseName(CalibrationPhase phase);

// Why a capture was aborted rather than finished.
// Either way the samples stored so far stay, uncalibrated: the operator can save them.
enum class CaptureAbortReason {
  kBoardLost,
  kStreamBroken,  // the stream went out of step and could not be realigned
};

// A point of a running capture to come back to: what was stored up to the last moment the
// stream was known to be in step.
struct CaptureCheckpoint {
  int capture = 0;  // which capture; a point of an earlier one means its start
  std::size_t frames = 0;
  int samples = 0;
};

// The operator's options: the filter, the input cloud and the calibration selected (at most
// one of the three "show" flags). Written only through the session's verbs.
struct CalibrationOptions {
  bool filter = false;        // "&Filter all"
  bool showInput = true;      // "Input"
  bool showStandard = false;  // "Standart"
  bool showExtended = true;   // "Extended"
  bool showRefined = false;   // "Refined"
  friend bool operator==(const CalibrationOptions&, const CalibrationOptions&) = default;
};

// Which calibration the selection points at.
enum class SelectedCalibration { kNone, kStandard, kExtended, kRefined };

// What the session announces. Every call comes after the session's state is complete, from
// inside one of its verbs; an observer reads what it needs through the session's queries and
// must not call a verb back. Every hook has an empty default.
class CalibrationObserver {
 public:
  virtual ~CalibrationObserver() = default;
  // Once per phase change.
  virtual void PhaseChanged(CalibrationPhase /*previous*/) {}
  // A running capture stored this sample.
  virtual void SampleCaptured(const MagSample& /*sample*/) {}
  // A running capture took back the samples after a checkpoint (they could not be trusted).
  virtual void SamplesRetracted() {}
  // A calibration run ended (the phase is then kCalibrated or kFitRefused): the sets,
  // calibrations and verdict are new. Follows PhaseChanged when the phase changed too.
  virtual void CalibrationRun() {}
  // The options changed, by a verb or by the session itself (a capture shows its input; a
  // selection without a usable calibration falls back to Extended).
  virtual void OptionsChanged() {}
  // The fit refused the samples; `message` says why.
  virtual void FitRefused(const std::string& /*message*/) {}
  // A remark on the capture that just ended (readings dropped), not worth a dialog.
  virtual void CaptureNote(const std::string& /*note*/) {}
};

// Whether the calibration runs may take a helper thread for a large capture (kTwo), or keep
// to the caller's (kOne: a command that calibrates once and ends, where starting the thread
// costs more processor time than it saves). The results are the same bit for bit.
enum class FitThreads { kTwo, kOne };

class CalibrationSession {
 public:
  explicit CalibrationSession(CalibrationObserver* observer = nullptr,
                              FitThreads threads = FitThreads::kTwo);
  ~CalibrationSession();
  CalibrationSession(const CalibrationSession&) = delete;
  CalibrationSession& operator=(const CalibrationSession&) = delete;

  void SetObserver(CalibrationObserver* observer) { observer_ = observer; }

  // --- verbs ---
  // Starts a capture into an emptied store. It ends by itself (as FinishCapture) on the
  // frame after `sampleLimit` samples are in, at most kMaxSamples.
  void StartCapture(int sampleLimit = kMaxSamples);
  // Ends the running capture and calibrates what it stored (nothing to calibrate: kEmpty).
  void FinishCapture();
  void ToggleCapture();
  // Ends the running capture without a calibration run.
  void AbortCapture(CaptureAbortReason reason);
  // One decoded reading during a capture. A reading that is not a finite number is counted
  // and dropped: one would poison every sum of the fit and make the capture impossible to
  // save and load back. A full store ends the capture instead of storing. True when stored.
  bool AppendSample(const MagSample& sample);
  // One whole raw frame of a capture: kept with its arrival time, and its magnetometer
  // reading goes through AppendSample. True when the reading was stored.
  bool AppendFrame(const RawFrame& frame);
  // Where a running capture stands now, and the way back to such a point: the frames and
  // samples stored after it are dropped. Nothing happens outside a capture.
  CaptureCheckpoint Checkpoint() const { return {captures_, frames_.size(), store_->sampleCount}; }
  void RollBackTo(const CaptureCheckpoint& checkpoint);
  // Loads a sample file and calibrates it. When nothing could be loaded the store and the
  // phase are unchanged. The result says what to tell the operator.
  SampleFileResult LoadSamples(const std::filesystem::path& path);
  // The same with samples in memory (at most kMaxSamples are taken).
  void LoadSamples(std::span<const MagSample> samples);
  // Writes the stored samples; an existing file survives a failed write.
  SampleFileResult SaveSamples(const std::filesystem::path& path) const;
  // Loads a whole capture (a CSV frame log): its frames stand for the last capture, the
  // magnetometer is calibrated from their readings (at most kMaxSamples, evenly spaced) and
  // the accelerometer and gyroscope from their still intervals. Nothing changes when the
  // file cannot be read or holds no usable frame; `notes` gets what cleaning dropped.
  FrameFileResult LoadFrames(const std::filesystem::path& path, std::vector<std::string>* notes);
  // The same with a log in memory; false (and nothing changes) when no frame is usable.
  bool LoadFrames(FrameLog log, std::vector<std::string>* notes);
  // Writes every frame of the present or last capture (or loaded log) as CSV.
  FrameFileResult SaveFrames(const std::filesystem::path& path) const;
  // The median filter on or off; the samples in the store are calibrated again.
  void SetFilter(bool on);
  void SetShowInput(bool on);
  // Shows or hides one calibration; showing one hides the other two.
  void SetCalibrationShown(SelectedCalibration calibration, bool shown);
  void SelectCalibration(SelectedCalibration calibration) {
    SetCalibrationShown(calibration, true);
  }
  // Options remembered from an earlier run (at most one calibration is kept selected).
  void RestoreOptions(const CalibrationOptions& options);
  // When set, new samples (a capture that ends, a load) whose refined fit is usable are shown
  // with the refined calibration selected; the operator can switch back. Off by default, so
  // a caller that chose a calibration keeps it.
  void SetSelectRefinedWhenFitted(bool on) { selectRefinedWhenFitted_ = on; }
  // Text put between the whole and the fractional digits of numbers shown to the operator
  // (the locale's); source lines of the report always use a point.
  void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
  // The local dip from a map (none: unknown), which the heading analysis checks the measured
  // dip against. A whole capture with a calibration is calibrated again with it.
  void SetLocalDip(std::optional<double> degrees);
  const std::optional<double>& localDip() const { return localDip_; }

  // --- queries ---
  CalibrationPhase phase() const { return phase_; }
  bool capturing() const { return phase_ == CalibrationPhase::kCapturing; }
  // The calibrations belong to the samples now in the store. Nothing may show them otherwise.
  bool hasCalibration() const { return phase_ == CalibrationPhase::kCalibrated; }
  bool hasRefinedCalibration() const { return hasCalibration() && refined_.status.empty(); }
  const SampleStore& store() const { return *store_; }
  int sampleCount() const { return store_->sampleCount; }
  // Every raw frame of the present or last capture (empty for loaded samples).
  const FrameLog& frames() const { return frames_; }
  const CalibrationOptions& options() const { return options_; }
  SelectedCalibration selectedCalibration() const;
  const StandardCalibration& standardCalibration() const { return standard_; }
  const ExtendedCalibration& extendedCalibration() const { return extended_; }
  // The refined fit of the last run: its status is empty when it may be used.
  const RefinedFit& refinedFit() const { return refined_; }
  // The verdict on the samples in the store, as of the last run.
  const CaptureQuality& quality() const { return quality_; }
  // The fit's refusal of the samples in the store (kFitRefused); empty otherwise.
  const std::string& fitRefusal() const { return fitRefusal_; }
  // The accelerometer and gyroscope calibrations of the frames (frames()) of the last
  // capture or loaded frame log; none while capturing or for loaded samples.
  const std::optional<BoardCalibration>& boardCalibration() const { return board_; }
  // The heading analysis of the last run, from the frames' still intervals: none for loaded
  // samples or a capture without still moments. The refined calibration includes its
  // alignment when it was folded in.
  const std::optional<HeadingAnalysis>& heading() const { return heading_; }
  // Which magnetometer model the samples determine, and why, as of the last run (none when
  // the fit was refused). The refined calibration is the chosen model unless that is the
  // extended one (model_choice.h).
  const std::optional<ModelChoice>& modelChoice() const { return modelChoice_; }
  // A change of the field during the capture, as of the last run (none when it held). When
  // its consistent part was long enough, every calibration was fitted to that part alone.
  const std::optional<FieldChange>& fieldChange() const { return fieldChange_; }
  // One line for the operator on the last run's model choice and field change ("" before a
  // calibration), e.g. "Model: sphere: ... The field changed from 43.3 s ...".
  std::string CalibrationChoiceText() const;
  // Readings of the present or last capture that were dropped for not being finite.
  int droppedReadings() const { return droppedReadings_; }
  const std::string& decimalSeparator() const { return decimalSeparator_; }
  // The corrected set of the selected calibration; null when none is selected or usable.
  const SampleStore::SampleSet* SelectedCorrectedSet() const;
  // Rmax/Rmin of the first sampleCount entries of `set`, with its shortest and longest sample.
  RadiusRange MeasureRatio(const SampleStore::SampleSet& set) const;

  MagSample CorrectStandard(const MagSample& in) const;
  MagSample CorrectExtended(const MagSample& in) const;
  MagSample CorrectRefined(const MagSample& in) const;
  // corrected = transform * (in - center), the offsets rounded to float as stored values.
  static MagSample CorrectEllipsoid(const ExtendedCalibration& c, const MagSample& in);

 private:
  // The one place the phase changes: refuses a move the workflow never makes, and tells the
  // observer once.
  void Transition(CalibrationPhase next);
  // Filters and fits the stored samples, fills the corrected sets and the verdict, and picks
  // the refined calibration for new samples when asked; returns the phase the run leaves.
  CalibrationPhase Calibrate(bool newSamples);
  // Calibrate, the move to its phase, then the run's notifications.
  void CalibrateAndAnnounce(bool newSamples);
  void ForgetCalibration();
  // Empties every set of the store.
  void ClearStore();
  // The store holds `samples` (at most kMaxSamples) and nothing else.
  void TakeSamples(std::vector<MagSample> samples);
  // The whole-board calibration of the frames, before the run is announced.
  void CalibrateFrames();
  // The heading analysis of the frames with the run's calibrations; folds the alignment into
  // the refined calibration.
  void AnalyseHeadingOfFrames();
  void NoteDroppedReadings();
  // Looks for a change of the field in the samples' lengths under `whole` (the ellipsoid of
  // all the samples; null when they fit none); when it finds one whose consistent part is
  // long enough, fits `standard` and `extended` to that part and returns its samples (empty
  // otherwise). fieldChange_ tells what was found.
  std::vector<MagSample> FindFieldChange(const MagSample* samples, int count,
                                         const ExtendedCalibration* whole,
                                         StandardCalibration& standard,
                                         ExtendedCalibration& extended);
  // Chooses the model and makes the refined calibration the chosen one.
  void ChooseModel(const MagSample* samples, int count);
  void NotifyOptionsChanged();

  CalibrationObserver* observer_;
  std::unique_ptr<SampleStore> store_;
  FrameLog frames_;
  std::unique_ptr<CalibrationFitter> fitter_;
  CalibrationPhase phase_ = CalibrationPhase::kEmpty;
  CalibrationOptions options_;
  StandardCalibration standard_;
  ExtendedCalibration extended_;
  RefinedFit refined_;
  CaptureQuality quality_;
  std::optional<BoardCalibration> board_;
  std::optional<HeadingAnalysis> heading_;
  std::optional<ModelChoice> modelChoice_;
  std::optional<FieldChange> fieldChange_;
  // Seconds of each stored sample from a frame (capture or frame log); empty otherwise.
  std::vector<double> sampleTimes_;
  std::optional<double> localDip_;
  std::string fitRefusal_;
  std::string decimalSeparator_ = ".";
  int sampleLimit_ = kMaxSamples;
  int captures_ = 0;  // captures started so far
  int droppedReadings_ = 0;
  bool selectRefinedWhenFitted_ = false;
};

}  // namespace ahrs
