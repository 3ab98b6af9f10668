#include "workflow/calibration_session.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "maths/ellipsoid_fit.h"
#include "maths/restricted_fit.h"
#include "maths/two_way_split.h"
#include "workflow/median_filter.h"

namespace ahrs {
namespace {

using Phase = CalibrationPhase;

// The moves the workflow makes; anything else is a fault of the caller.
bool LegalTransition(Phase from, Phase to) {
  switch (to) {
    case Phase::kCapturing:
      return from != Phase::kCapturing;
    case Phase::kCalibrated:
    case Phase::kFitRefused:
      return true;  // a run: after a capture, a load or a change of the filter
    case Phase::kEmpty:
      return from == Phase::kCapturing;  // a capture that stored nothing, or was thrown away
    case Phase::kEndedUncalibrated:
      return from == Phase::kCapturing;
  }
  return false;
}

}  // namespace

const char* PhaseName(CalibrationPhase phase) {
  switch (phase) {
    case Phase::kEmpty:
      return "empty";
    case Phase::kCapturing:
      return "capturing";
    case Phase::kCalibrated:
      return "calibrated";
    case Phase::kFitRefused:
      return "fit refused";
    case Phase::kEndedUncalibrated:
      return "ended without calibration";
  }
  return "?";
}

CalibrationSession::CalibrationSession(CalibrationObserver* observer, FitThreads threads)
    : observer_(observer),
      store_(std::make_unique<SampleStore>()),
      fitter_(std::make_unique<CalibrationFitter>(threads == FitThreads::kTwo)) {}

CalibrationSession::~CalibrationSession() = default;

void CalibrationSession::Transition(Phase next) {
  if (next == phase_) return;
  if (!LegalTransition(phase_, next)) {
    assert(!"illegal calibration phase change");
    return;
  }
  const Phase previous = phase_;
  phase_ = next;
  if (observer_) observer_->PhaseChanged(previous);
}

void CalibrationSession::NotifyOptionsChanged() {
  if (observer_) observer_->OptionsChanged();
}

// ---------------------------------------------------------------- capture

void CalibrationSession::StartCapture(int sampleLimit) {
  if (capturing()) return;
  frames_.clear();
  ++captures_;
  sampleLimit_ = std::clamp(sampleLimit, 1, kMaxSamples);
  ClearStore();
  store_->rawSamples.reserve(static_cast<std::size_t>(sampleLimit_));
  droppedReadings_ = 0;
  board_.reset();
  ForgetCalibration();  // it belonged to the samples just emptied
  // The operator watches the capture's points arrive.
  const bool showInput = !options_.showInput;
  options_.showInput = true;
  Transition(Phase::kCapturing);
  if (showInput) NotifyOptionsChanged();
}

void CalibrationSession::NoteDroppedReadings() {
  if (droppedReadings_ > 0 && observer_) {
    observer_->CaptureNote(std::to_string(droppedReadings_) +
                           (droppedReadings_ == 1 ? " reading was" : " readings were") +
                           " not a finite number and dropped");
  }
}

void CalibrationSession::FinishCapture() {
  if (!capturing()) return;
  NoteDroppedReadings();
  if (store_->sampleCount == 0) {
    Transition(Phase::kEmpty);
    return;
  }
  CalibrateFrames();
  CalibrateAndAnnounce(true);
}

void CalibrationSession::ToggleCapture() {
  if (capturing()) {
    FinishCapture();
  } else {
    StartCapture();
  }
}

void CalibrationSession::AbortCapture(CaptureAbortReason reason) {
  if (!capturing()) return;
  (void)reason;  // either way what was stored stays
  NoteDroppedReadings();
  if (store_->sampleCount > 0) CalibrateFrames();
  Transition(store_->sampleCount > 0 ? Phase::kEndedUncalibrated : Phase::kEmpty);
}

bool CalibrationSession::AppendSample(const MagSample& sample) {
  if (!capturing()) return false;
  SampleStore& store = *store_;
  if (store.sampleCount >= sampleLimit_) {
    // A full capture ends on the frame after the one that filled it, as a click would, so
    // the calibration runs at once.
    FinishCapture();
    return false;
  }
  if (!std::isfinite(sample.x) || !std::isfinite(sample.y) || !std::isfinite(sample.z)) {
    ++droppedReadings_;
    return false;
  }
  store.rawSamples.push_back(sample);
  ++store.sampleCount;
  if (observer_) observer_->SampleCaptured(sample);
  return true;
}

bool CalibrationSession::AppendFrame(const RawFrame& frame) {
  if (!capturing()) return false;
  frames_.push_back(frame);
  const bool stored = AppendSample({frame.magn[0], frame.magn[1], frame.magn[2]});
  // Samples stored without their frame leave the times short: they are then not used.
  if (stored && sampleTimes_.size() + 1 == static_cast<std::size_t>(store_->sampleCount)) {
    sampleTimes_.push_back(frame.t);
  }
  // The frame that ends a full capture belongs to no stored sample.
  if (!capturing() && !stored) frames_.pop_back();
  return stored;
}

void CalibrationSession::RollBackTo(const CaptureCheckpoint& at) {
  if (!capturing()) return;
  // A point taken before this capture began stands for its start.
  const CaptureCheckpoint checkpoint = at.capture == captures_ ? at : CaptureCheckpoint{};
  const bool changed = checkpoint.samples < store_->sampleCount;
  if (checkpoint.frames < frames_.size()) frames_.resize(checkpoint.frames);
  store_->sampleCount = std::min(store_->sampleCount, std::max(checkpoint.samples, 0));
  store_->rawSamples.resize(static_cast<std::size_t>(store_->sampleCount));
  if (sampleTimes_.size() > static_cast<std::size_t>(store_->sampleCount)) {
    sampleTimes_.resize(static_cast<std::size_t>(store_->sampleCount));
  }
  if (changed && observer_) observer_->SamplesRetracted();
}

// ---------------------------------------------------------------- files

SampleFileResult CalibrationSession::LoadSamples(const std::filesystem::path& path) {
  if (capturing()) {
    // The file's samples would be mixed into the running capture.
    return {SampleFileStatus::kReadError, 0, kOpenErrorCaption,
            "a capture is running: stop it before loading samples"};
  }
  std::vector<MagSample> samples;
  SampleFileResult result = ReadSampleFile(path, samples);
  if (!result.succeeded()) return result;  // the store keeps what it had
  TakeSamples(std::move(samples));
  frames_.clear();
  board_.reset();
  CalibrateAndAnnounce(true);
  return result;
}

void CalibrationSession::LoadSamples(std::span<const MagSample> samples) {
  if (capturing()) return;
  const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(kMaxSamples));
  TakeSamples(std::vector<MagSample>(samples.begin(), samples.begin() + count));
  frames_.clear();
  board_.reset();
  CalibrateAndAnnounce(true);
}

void CalibrationSession::ClearStore() {
  sampleTimes_.clear();
  SampleStore& store = *store_;
  store.sampleCount = 0;
  for (SampleStore::SampleSet* set :
       {&store.rawSamples, &store.inputSamples, &store.standardSamples, &store.extendedSamples,
        &store.refinedSamples}) {
    set->clear();
  }
}

void CalibrationSession::TakeSamples(std::vector<MagSample> samples) {
  ClearStore();
  if (samples.size() > static_cast<std::size_t>(kMaxSamples)) samples.resize(kMaxSamples);
  store_->sampleCount = static_cast<int>(samples.size());
  store_->rawSamples = std::move(samples);
  sampleTimes_.clear();
}

FrameFileResult CalibrationSession::LoadFrames(const std::filesystem::path& path,
                                               std::vector<std::string>* notes) {
  FrameFileResult result;
  if (capturing()) {
    result.error = "a capture is running: stop it before loading a capture";
    return result;
  }
  FrameLog log;
  result = ReadFrameFile(path, log);
  if (!result.ok) return result;
  if (!LoadFrames(std::move(log), notes)) {
    result.ok = false;
    result.error = "no usable frame in the file";
    return result;
  }
  // What the reader skipped comes before what cleaning dropped.
  if (notes) notes->insert(notes->begin(), result.notes.begin(), result.notes.end());
  return result;
}

bool CalibrationSession::LoadFrames(FrameLog log, std::vector<std::string>* notes) {
  if (capturing()) return false;
  DropReport drops;
  // Positions, not a copy of the usable frames: a long log is the largest thing held here.
  const std::vector<std::size_t> usable = UsableFrameIndices(log, drops);
  if (notes) *notes = drops.Notes();
  if (usable.empty()) return false;
  // At most the store's size, evenly spaced over the usable frames as EvenlySpaced takes them.
  const std::size_t taken = std::min(usable.size(), static_cast<std::size_t>(kMaxSamples));
  std::vector<MagSample> samples;
  std::vector<double> times;
  samples.reserve(taken);
  times.reserve(taken);
  for (std::size_t k = 0; k < taken; ++k) {
    const RawFrame& f = log[usable[k * usable.size() / taken]];
    samples.push_back({f.magn[0], f.magn[1], f.magn[2]});
    times.push_back(f.t);
  }
  TakeSamples(std::move(samples));
  sampleTimes_ = std::move(times);
  frames_ = std::move(log);
  CalibrateFrames();
  CalibrateAndAnnounce(true);
  return true;
}

FrameFileResult CalibrationSession::SaveFrames(const std::filesystem::path& path) const {
  return WriteFrameFile(path, frames_);
}

void CalibrationSession::CalibrateFrames() {
  board_.reset();
  if (!frames_.empty()) board_ = CalibrateBoard(frames_);
}

SampleFileResult CalibrationSession::SaveSamples(const std::filesystem::path& path) const {
  return WriteSampleFile(path, store_->rawSamples.data(), store_->sampleCount);
}

// ---------------------------------------------------------------- options

void CalibrationSession::SetFilter(bool on) {
  if (options_.filter == on) return;
  options_.filter = on;
  NotifyOptionsChanged();
  // The samples are calibrated again with the new input; a running capture is calibrated
  // when it ends, and an empty store has nothing to fit.
  if (!capturing() && store_->sampleCount > 0) CalibrateAndAnnounce(false);
}

void CalibrationSession::SetLocalDip(std::optional<double> degrees) {
  if (localDip_ == degrees) return;
  localDip_ = degrees;
  // The heading analysis runs with the calibration run, which also folds its alignment into
  // the refined fit: the run is made again rather than the analysis alone.
  if (!capturing() && hasCalibration() && board_) CalibrateAndAnnounce(false);
}

void CalibrationSession::SetShowInput(bool on) {
  if (options_.showInput == on) return;
  options_.showInput = on;
  NotifyOptionsChanged();
}

void CalibrationSession::SetCalibrationShown(SelectedCalibration calibration, bool shown) {
  bool* boxes[] = {&options_.showStandard, &options_.showExtended, &options_.showRefined};
  const int chosen = calibration == SelectedCalibration::kStandard   ? 0
                     : calibration == SelectedCalibration::kExtended ? 1
                     : calibration == SelectedCalibration::kRefined  ? 2
                                                                     : -1;
  if (shown) {
    for (int i = 0; i < 3; ++i) *boxes[i] = (i == chosen);
  } else if (chosen >= 0) {
    *boxes[chosen] = false;
  }
  // Told even when nothing changed: a click on a box asks for a fresh look.
  NotifyOptionsChanged();
}

void CalibrationSession::RestoreOptions(const CalibrationOptions& options) {
  options_ = options;
  // At most one calibration stays selected, in the order the boxes are read.
  if (options_.showExtended) {
    options_.showRefined = options_.showStandard = false;
  } else if (options_.showRefined) {
    options_.showStandard = false;
  }
  NotifyOptionsChanged();
}

SelectedCalibration CalibrationSession::selectedCalibration() const {
  if (options_.showExtended) return SelectedCalibration::kExtended;
  if (options_.showRefined) return SelectedCalibration::kRefined;
  if (options_.showStandard) return SelectedCalibration::kStandard;
  return SelectedCalibration::kNone;
}

// ---------------------------------------------------------------- calibration run

void CalibrationSession::ForgetCalibration() {
  // Nothing of an earlier run may stay: its calibration belongs to other samples.
  standard_ = {};
  extended_ = {};
  refined_ = {};
  refined_.status = kRefinedNoExtended;
  heading_.reset();
  modelChoice_.reset();
  fieldChange_.reset();
  fitRefusal_.clear();
}

void CalibrationSession::CalibrateAndAnnounce(bool newSamples) {
  const CalibrationOptions optionsBefore = options_;
  const Phase next = Calibrate(newSamples);
  Transition(next);
  if (options_ != optionsBefore) NotifyOptionsChanged();
  if (observer_) observer_->CalibrationRun();
  if (next == Phase::kFitRefused && observer_) observer_->FitRefused(fitRefusal_);
}

namespace {

// Corrected sets of fewer samples than this are filled on one thread: waking the helper costs
// more than it saves there.
constexpr int kParallelSetsFrom = 2048;

// `out` becomes the first `count` samples of `in`, each corrected, allocating only for them.
template <typename Correct>
void FillCorrectedSet(SampleStore::SampleSet& out, const SampleStore::SampleSet& in, int count,
                      const Correct& correct) {
  out.clear();
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(correct(in[static_cast<std::size_t>(i)]));
}

}  // namespace

CalibrationPhase CalibrationSession::Calibrate(bool newSamples) {
  SampleStore& store = *store_;
  const int count = store.sampleCount;
  store.inputSamples.assign(store.rawSamples.begin(), store.rawSamples.begin() + count);
  modelChoice_.reset();
  fieldChange_.reset();
  if (options_.filter) ApplyMedianFilter(store.rawSamples, store.inputSamples, count);

  StandardCalibration standard;
  ExtendedCalibration extended;
  std::string status =
      fitter_->FitCalibration(store.inputSamples.data(), count, standard, extended);
  // A field that changed is calibrated on its consistent part alone, when that is enough.
  // The change is looked for also when the whole capture fits no ellipsoid: two fields in
  // one capture often do not, and turning the board would not help.
  const std::vector<MagSample> consistentPart = FindFieldChange(
      store.inputSamples.data(), count, status.empty() ? &extended : nullptr, standard, extended);
  if (!consistentPart.empty()) status.clear();
  if (!status.empty()) {
    std::optional<FieldChange> change = std::move(fieldChange_);
    ForgetCalibration();
    fieldChange_ = std::move(change);
    fitRefusal_ = fieldChange_ ? fieldChange_->Summary() : status;
    // Samples that are all the same say more than their shape: turning the board would not
    // help a magnetometer that is not connected or not working.
    const MagSample* first = store.inputSamples.data();
    if (count > 0 && std::all_of(first, first + count, [first](const MagSample& s) {
          return s.x == first->x && s.y == first->y && s.z == first->z;
        })) {
      fitRefusal_ = kMagnetometerNeverChangesMessage;
    }
    // No calibration of these samples: the corrected sets hold nothing but their count.
    store.standardSamples.assign(static_cast<std::size_t>(count), MagSample{});
    store.extendedSamples.assign(static_cast<std::size_t>(count), MagSample{});
    store.refinedSamples.clear();
    quality_ = AssessRawCapture(store.inputSamples.data(), count);
    if (fieldChange_) quality_.advice = fitRefusal_;  // not the turning the shape would ask
    return Phase::kFitRefused;
  }
  standard_ = standard;
  extended_ = extended;
  fitRefusal_.clear();
  // The refined fit shares the fitter's helper thread, and so do the corrected sets: the
  // extended and standard ones on this thread, the refined one on the other.
  TwoWaySplit& threads = fitter_->threads();
  const bool onPart = !consistentPart.empty();
  const MagSample* fitSamples = onPart ? consistentPart.data() : store.inputSamples.data();
  const int fitCount = onPart ? static_cast<int>(consistentPart.size()) : count;
  refined_ = FitRefinedCalibration(fitSamples, fitCount, extended_, &threads);
  ChooseModel(fitSamples, fitCount);
  AnalyseHeadingOfFrames();
  const bool refinedUsable = refined_.status.empty();
  auto fillSets = [&](int part) {
    if (part == 0) {
      FillCorrectedSet(store.extendedSamples, store.inputSamples, count,
                       [this](const MagSample& in) { return CorrectExtended(in); });
      FillCorrectedSet(store.standardSamples, store.inputSamples, count,
                       [this](const MagSample& in) { return CorrectStandard(in); });
    } else if (refinedUsable) {
      FillCorrectedSet(store.refinedSamples, store.inputSamples, count,
                       [this](const MagSample& in) { return CorrectRefined(in); });
    } else {
      store.refinedSamples.clear();
    }
  };
  if (count >= kParallelSetsFrom) {
    threads.Run(fillSets);
  } else {
    fillSets(0);
    fillSets(1);
  }
  const SampleStore::SampleSet& assessed =
      refinedUsable ? store.refinedSamples : store.extendedSamples;
  const ExtendedCalibration& assessedCalibration = refinedUsable ? refined_.calibration : extended_;
  if (!onPart) {
    quality_ =
        AssessCalibratedCapture(assessed.data(), count, assessedCalibration, options_.filter);
  } else {
    // The verdict is on the samples the calibration was fitted to.
    std::vector<MagSample> corrected;
    corrected.reserve(consistentPart.size());
    for (int i : fieldChange_->consistent)
      corrected.push_back(assessed[static_cast<std::size_t>(i)]);
    quality_ = AssessCalibratedCapture(corrected.data(), static_cast<int>(corrected.size()),
                                       assessedCalibration, options_.filter);
  }

  if (heading_ && !heading_->axesOk) {
    // Lines with the axes crossed would turn the heading: the capture is poor, whatever the
    // shape of the cloud.
    quality_.verdict = Verdict::kPoor;
    quality_.advice = heading_->advice;
  }

  if (options_.showRefined && !refined_.status.empty()) {
    // The refined calibration was chosen but these samples have none: Extended stands.
    options_.showRefined = false;
    options_.showExtended = true;
  } else if (newSamples && selectRefinedWhenFitted_ && refined_.status.empty()) {
    options_.showRefined = true;
    options_.showExtended = options_.showStandard = false;
  }
  return Phase::kCalibrated;
}

std::vector<MagSample> CalibrationSession::FindFieldChange(const MagSample* samples, int count,
                                                           const ExtendedCalibration* whole,
                                                           StandardCalibration& standard,
                                                           ExtendedCalibration& extended) {
  fieldChange_.reset();
  if (count < kMinConsistentSamples) return {};
  const std::vector<double> noTimes;
  const std::vector<double>& times =
      sampleTimes_.size() == static_cast<std::size_t>(count) ? sampleTimes_ : noTimes;
  // The field's length under the whole capture's ellipsoid, and under the ellipsoid (or, where
  // it fits none, the sphere) of each stretch of it (kChangeReferences): a capture of two
  // fields may fit no ellipsoid as a whole, or bend one until neither field stands out. Of
  // the references that fit their consistent part about as well as the best one does, the
  // one whose field holds longest is taken.
  std::vector<FieldChange> found;
  if (whole) {
    if (auto change = DetectFieldChange(CorrectedLengths(samples, count, *whole), times)) {
      found.push_back(std::move(*change));
    }
  }
  // A capture whose own ellipsoid shows no change has none: a stretch's fit, extrapolated to
  // directions it never saw, would invent one.
  if (whole && found.empty()) return {};
  for (const auto& stretch : kChangeReferences) {
    const int from = static_cast<int>(count * stretch[0]);
    const int n = static_cast<int>(count * stretch[1]) - from;
    StandardCalibration unused;
    ExtendedCalibration reference;
    if (!fitter_->FitCalibration(samples + from, n, unused, reference).empty()) {
      const RestrictedFit sphere = FitRestrictedModel(FieldModel::kSphere, samples + from, n);
      if (!sphere.ok || !(CentreUncertainty(FieldModel::kSphere, samples + from, n,
                                            sphere.calibration) < kLooseCentre)) {
        continue;
      }
      reference = sphere.calibration;
    }
    // The reference's own field length, where it was fitted.
    std::vector<double> own = CorrectedLengths(samples + from, n, reference);
    std::nth_element(own.begin(), own.begin() + n / 2, own.end());
    if (auto change =
            DetectFieldChange(CorrectedLengths(samples, count, reference), times, own[n / 2])) {
      found.push_back(std::move(*change));
    }
  }
  double closest = std::numeric_limits<double>::infinity();
  for (const FieldChange& change : found) closest = std::min(closest, change.heldDeviation);
  for (FieldChange& change : found) {
    if (change.heldDeviation > kHeldDeviationRatio * closest + 1.0) continue;
    if (!fieldChange_ || change.consistent.size() > fieldChange_->consistent.size()) {
      fieldChange_ = std::move(change);
    }
  }
  std::vector<MagSample> part;
  // Twice: the calibration of the consistent part shows the changed part more sharply than
  // the calibration of everything, which is bent by both. A second look that finds no
  // usable part leaves the first.
  std::optional<FieldChange> accepted;
  for (int look = 0; look < 2 && fieldChange_; ++look) {
    if (fieldChange_->consistent.size() < static_cast<std::size_t>(kMinConsistentSamples)) break;
    std::vector<MagSample> candidate;
    candidate.reserve(fieldChange_->consistent.size());
    for (int i : fieldChange_->consistent) candidate.push_back(samples[i]);
    StandardCalibration partStandard;
    ExtendedCalibration partExtended;
    const int n = static_cast<int>(candidate.size());
    if (!fitter_->FitCalibration(candidate.data(), n, partStandard, partExtended).empty()) break;
    standard = partStandard;
    extended = partExtended;
    part = std::move(candidate);
    fieldChange_->calibratedOnPart = true;
    accepted = fieldChange_;
    if (look == 0) {
      std::optional<FieldChange> sharper =
          DetectFieldChange(CorrectedLengths(samples, count, extended), times);
      if (!sharper || sharper->consistent.size() < part.size() / 2) break;
      fieldChange_ = std::move(sharper);
    }
  }
  if (accepted) fieldChange_ = std::move(accepted);
  return part;
}

void CalibrationSession::ChooseModel(const MagSample* samples, int count) {
  modelChoice_ = ChooseMagnetometerModel(samples, count, extended_, refined_);
  const MagnetometerModel chosen = modelChoice_->chosen;
  if (chosen == MagnetometerModel::kRefined) return;
  // The capture does not determine the full refined fit: the refined lines, which owners
  // paste, are the chosen model's. A refused refined fit stays refused when the extended one
  // is chosen: its lines are there already.
  if (chosen == MagnetometerModel::kExtended && !refined_.status.empty()) return;
  refined_.status.clear();
  refined_.calibration = modelChoice_->figures(chosen).calibration;
  refined_.spread = CorrectedSpread(samples, count, refined_.calibration);
}

std::string CalibrationSession::CalibrationChoiceText() const {
  std::string text;
  if (modelChoice_) text = modelChoice_->Summary();
  if (fieldChange_) text += (text.empty() ? "" : ". ") + fieldChange_->Summary();
  return text;
}

void CalibrationSession::AnalyseHeadingOfFrames() {
  heading_.reset();
  if (!board_) return;
  heading_ = AnalyseHeading({&frames_, &board_->still, &board_->accelerometer, &standard_,
                             &extended_, &refined_, localDip_});
  if (heading_ && heading_->alignmentFolded) refined_.calibration = heading_->refined;
}

const SampleStore::SampleSet* CalibrationSession::SelectedCorrectedSet() const {
  if (!hasCalibration()) return nullptr;
  switch (selectedCalibration()) {
    case SelectedCalibration::kExtended:
      return &store_->extendedSamples;
    case SelectedCalibration::kStandard:
      return &store_->standardSamples;
    case SelectedCalibration::kRefined:
      return hasRefinedCalibration() ? &store_->refinedSamples : nullptr;
    case SelectedCalibration::kNone:
      return nullptr;
  }
  return nullptr;
}

RadiusRange CalibrationSession::MeasureRatio(const SampleStore::SampleSet& set) const {
  return MeasureRadiusRatio(set.data(), store_->sampleCount);
}

// ---------------------------------------------------------------- corrections

MagSample CalibrationSession::CorrectStandard(const MagSample& in) const {
  const StandardCalibration& c = standard_;
  return {static_cast<float>((static_cast<long double>(in.x) - c.offsetX) * c.scaleX),
          static_cast<float>((static_cast<long double>(in.y) - c.offsetY) * c.scaleY),
          static_cast<float>((static_cast<long double>(in.z) - c.offsetZ) * c.scaleZ)};
}

MagSample CalibrationSession::CorrectExtended(const MagSample& in) const {
  return CorrectEllipsoid(extended_, in);
}

MagSample CalibrationSession::CorrectRefined(const MagSample& in) const {
  return CorrectEllipsoid(refined_.calibration, in);
}

MagSample CalibrationSession::CorrectEllipsoid(const ExtendedCalibration& c, const MagSample& in) {
  // The offsets from the centre are rounded to float before the product, as stored values.
  const float d[3] = {static_cast<float>(static_cast<long double>(in.x) - c.center[0]),
                      static_cast<float>(static_cast<long double>(in.y) - c.center[1]),
                      static_cast<float>(static_cast<long double>(in.z) - c.center[2])};
  float out[3];
  // Row j times the offsets, as the firmware's Matrix_Vector_Multiply (an aligned transform
  // is not symmetric).
  for (int j = 0; j < 3; ++j) {
    const long double sum = static_cast<long double>(d[0]) * c.transform[j][0] +
                            static_cast<long double>(d[1]) * c.transform[j][1] +
                            static_cast<long double>(d[2]) * c.transform[j][2];
    out[j] = static_cast<float>(sum);
  }
  return {out[0], out[1], out[2]};
}

}  // namespace ahrs
