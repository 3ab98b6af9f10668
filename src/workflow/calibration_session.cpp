#include "workflow/calibration_session.h"

#include <cmath>

#include "maths/ellipsoid_fit.h"
#include "workflow/median_filter.h"
#include "workflow/number_format.h"
#include "workflow/point_clouds.h"
#include "workflow/radius_ratio.h"

namespace ahrs {

CalibrationSession::CalibrationSession(CalibrationHost& host)
    : host_(host),
      store_(std::make_unique<SampleStore>()),
      fitter_(std::make_unique<CalibrationFitter>()) {}

CalibrationSession::~CalibrationSession() = default;

void CalibrationSession::SetCaptureState(bool start) {
  SampleStore& store = *store_;
  if (start) {
    store.sampleCount = 0;
    calibrated_ = false;     // the store no longer holds the samples the calibration came from
    lastFitStatus_.clear();  // nor the samples an earlier refusal was about
    droppedReadings_ = 0;
    host_.InputCloud().Clear();
    host_.ExtendedCloud().Clear();  // the standard cloud stays; it is hidden while capturing
    if (PointCloud* refined = host_.RefinedCloud()) refined->Clear();
    store.captureActive = true;
    host_.SetStartCaption("Stop");
    options_.showInput = true;
    host_.OptionsChanged();
    store.rawDisplayScale = kInitialDisplayScale;
  } else {
    host_.SetStartCaption("Start");
    store.captureActive = false;
    host_.ShowLoadButton();
    if (droppedReadings_ > 0) {
      host_.ShowCaptureNote(std::to_string(droppedReadings_) +
                            (droppedReadings_ == 1 ? " reading was" : " readings were") +
                            " not a finite number and dropped");
    }
    if (store.sampleCount > 0) CalibrateNewSamples();
  }
  host_.RefreshControlStates();
}

bool CalibrationSession::AppendCapturedSample(float x, float y, float z) {
  SampleStore& store = *store_;
  if (store.sampleCount >= kMaxSamples) {
    // A full store ends the capture on the frame after the one that filled it, through
    // the same path as a click, so the calibration runs at once.
    if (store.captureActive) ToggleCapture();
    return false;
  }
  if (!store.captureActive) return false;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    ++droppedReadings_;
    return false;
  }
  const MagSample sample{x, y, z};
  store.rawSamples[static_cast<std::size_t>(store.sampleCount)] = sample;
  ++store.sampleCount;
  // Raw points are drawn at the start-up scale during a capture, whatever the last run set.
  host_.InputCloud().Append(kCaptureColour, ScaledPosition(sample, kInitialDisplayScale));
  return true;
}

void CalibrationSession::RunCalibration() {
  SampleStore& store = *store_;
  const int count = store.sampleCount;
  store.inputSamples = store.rawSamples;
  if (options_.filter) ApplyMedianFilter(store.rawSamples, store.inputSamples, count);

  lastFitStatus_ = fitter_->FitCalibration(store.inputSamples.data(), count, standard_, extended_);
  if (!lastFitStatus_.empty()) {
    ShowRefusal();
    host_.ShowFitWarning(lastFitStatus_);
    return;
  }
  calibrated_ = true;

  for (int i = 0; i < count; ++i) {
    store.extendedSamples[static_cast<std::size_t>(i)] =
        CorrectExtended(store.inputSamples[static_cast<std::size_t>(i)]);
  }
  store.rawDisplayScale = -1.0L;  // replaced by the extended cloud's scale when it has one
  FillExtendedCloud(host_.ExtendedCloud(), store.extendedSamples, count, store.rawDisplayScale);

  for (int i = 0; i < count; ++i) {
    store.standardSamples[static_cast<std::size_t>(i)] =
        CorrectStandard(store.inputSamples[static_cast<std::size_t>(i)]);
  }
  FillStandardCloud(host_.StandardCloud(), store.standardSamples, count,
                    store.standardDisplayScale);

  refined_ = FitRefinedCalibration(store.inputSamples.data(), count, extended_);
  PointCloud* refinedCloud = host_.RefinedCloud();
  if (refinedCloud) refinedCloud->Clear();
  if (refined_.status.empty()) {
    for (int i = 0; i < count; ++i) {
      store.refinedSamples[static_cast<std::size_t>(i)] =
          CorrectRefined(store.inputSamples[static_cast<std::size_t>(i)]);
    }
    if (refinedCloud) {
      FillExtendedCloud(*refinedCloud, store.refinedSamples, count, store.refinedDisplayScale);
    }
    quality_ = AssessCalibratedCapture(store.refinedSamples.data(), count, refined_.calibration);
  } else {
    quality_ = AssessCalibratedCapture(store.extendedSamples.data(), count, extended_);
  }

  if (options_.showRefined && !refined_.status.empty()) {
    // The refined calibration was chosen but these samples have none: Extended stands.
    options_.showRefined = false;
    options_.showExtended = true;
    host_.OptionsChanged();
  }

  // Raw points share the extended cloud's scale, so both appear the same size.
  FillInputCloud(host_.InputCloud(), store.inputSamples, count, kInputColour,
                 store.rawDisplayScale);
  UpdateResultText();
  host_.RepaintView();
}

void CalibrationSession::CalibrateNewSamples() {
  RunCalibration();
  if (selectRefinedWhenFitted_ && hasRefinedCalibration() && !options_.showRefined) {
    options_.showRefined = true;
    options_.showExtended = options_.showStandard = false;
    host_.OptionsChanged();
    UpdateResultText();
  }
}

void CalibrationSession::ShowRefusal() {
  // Nothing of an earlier run may stay on show: its calibration belongs to other samples.
  SampleStore& store = *store_;
  calibrated_ = false;
  standard_ = {};
  extended_ = {};
  refined_ = {};
  refined_.status = kRefinedNoExtended;
  quality_ = AssessRawCapture(store.inputSamples.data(), store.sampleCount);
  host_.ExtendedCloud().Clear();
  host_.StandardCloud().Clear();
  if (PointCloud* refined = host_.RefinedCloud()) refined->Clear();
  store.rawDisplayScale = kInitialDisplayScale;
  FillInputCloud(host_.InputCloud(), store.inputSamples, store.sampleCount, kInputColour,
                 store.rawDisplayScale);
  UpdateResultText();
  host_.RepaintView();
}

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
  for (int j = 0; j < 3; ++j) {
    const long double sum = static_cast<long double>(d[0]) * c.transform[0][j] +
                            static_cast<long double>(d[1]) * c.transform[1][j] +
                            static_cast<long double>(d[2]) * c.transform[2][j];
    out[j] = static_cast<float>(sum);
  }
  return {out[0], out[1], out[2]};
}

float CalibrationSession::RadiusRatio(const SampleStore::SampleSet& set) {
  const RadiusRange measured = MeasureRadiusRatio(set.data(), store_->sampleCount);
  // The line is placed at the scale of the selected calibration, whichever set is measured.
  const SelectedCalibration selected = selectedCalibration();
  const long double scale = selected == SelectedCalibration::kExtended ? store_->rawDisplayScale
                            : selected == SelectedCalibration::kRefined
                                ? store_->refinedDisplayScale
                                : store_->standardDisplayScale;
  if (measured.shortest >= 0) {
    host_.SetMinMaxLineNode(0, ScaledPosition(set[std::size_t(measured.shortest)], scale));
  }
  if (measured.longest >= 0) {
    host_.SetMinMaxLineNode(2, ScaledPosition(set[std::size_t(measured.longest)], scale));
  }
  return measured.ratio;
}

SelectedCalibration CalibrationSession::selectedCalibration() const {
  if (options_.showExtended) return SelectedCalibration::kExtended;
  if (options_.showRefined) return SelectedCalibration::kRefined;
  if (options_.showStandard) return SelectedCalibration::kStandard;
  return SelectedCalibration::kNone;
}

void CalibrationSession::UpdateResultText() {
  const std::string count = std::to_string(store_->sampleCount) + " p\r\n";
  if (!calibrated_) {
    // No calibration of these samples: no ratio to show, and no line.
    host_.HideMinMaxLine();
    const bool refused = !lastFitStatus_.empty() && !store_->captureActive;
    host_.SetResultText(
        count + (refused ? kFitRefusedText : "Rmax/Rmin: " + FormatRatio(1.0f, decimalSeparator_)));
    return;
  }
  float ratio = 1.0f;
  switch (selectedCalibration()) {
    case SelectedCalibration::kExtended:
      ratio = RadiusRatio(store_->extendedSamples);
      break;
    case SelectedCalibration::kStandard:
      ratio = RadiusRatio(store_->standardSamples);
      break;
    case SelectedCalibration::kRefined:
      if (hasRefinedCalibration()) {
        ratio = RadiusRatio(store_->refinedSamples);
        break;
      }
      [[fallthrough]];
    case SelectedCalibration::kNone:
      host_.HideMinMaxLine();
      break;
  }
  host_.SetResultText(count + "Rmax/Rmin: " + FormatRatio(ratio, decimalSeparator_));
}

void CalibrationSession::FilterOptionChanged() { RunCalibration(); }

void CalibrationSession::InputCloudOptionChanged() { host_.RefreshControlStates(); }

void CalibrationSession::KeepOnlySelection(bool& kept) {
  if (kept) {
    bool changed = false;
    for (bool* box : {&options_.showStandard, &options_.showExtended, &options_.showRefined}) {
      if (box != &kept && *box) {
        *box = false;
        changed = true;
      }
    }
    if (changed) host_.OptionsChanged();
  }
  UpdateResultText();
  host_.RefreshControlStates();
}

void CalibrationSession::StandardOptionChanged() { KeepOnlySelection(options_.showStandard); }

void CalibrationSession::ExtendedOptionChanged() { KeepOnlySelection(options_.showExtended); }

void CalibrationSession::RefinedOptionChanged() { KeepOnlySelection(options_.showRefined); }

SampleFileResult CalibrationSession::LoadSamples(const std::filesystem::path& path) {
  std::vector<MagSample> samples;
  SampleFileResult result = ReadSampleFile(path, samples);
  if (!result.succeeded()) return result;  // the store keeps what it had
  SampleStore& store = *store_;
  std::copy(samples.begin(), samples.end(), store.rawSamples.begin());
  store.sampleCount = static_cast<int>(samples.size());
  CalibrateNewSamples();
  host_.RefreshControlStates();
  return result;
}

SampleFileResult CalibrationSession::SaveSamples(const std::filesystem::path& path) const {
  return WriteSampleFile(path, store_->rawSamples.data(), store_->sampleCount);
}

}  // namespace ahrs
