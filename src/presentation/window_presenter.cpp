#include "presentation/window_presenter.h"

#include "connection/readout_format.h"
#include "presentation/sample_clouds.h"
#include "presentation/scene_states.h"

namespace ahrs::presentation {
namespace {

// How long a remark on a finished capture stays in the status log before it fades.
constexpr int kCaptureNoteFadeMs = 5000;
// How often a running capture's still intervals are searched again, in seconds of frame
// time: the prompt follows a hold within a quarter second, and the search (a few ms at the
// longest capture) stays a small share of the frames' time.
constexpr double kGuideInterval = 0.25;

Vec3f ToVec(const MagSample& s) { return {s.x, s.y, s.z}; }

}  // namespace

WindowPresenter::WindowPresenter(const CalibrationSession& session, DeviceLink& link, Scene& scene,
                                 WindowView& view)
    : session_(session),
      link_(link),
      scene_(scene),
      view_(view),
      rawScale_(kInitialDisplayScale),
      standardScale_(kInitialDisplayScale),
      refinedScale_(kInitialDisplayScale) {}

WindowFacts WindowPresenter::Facts() const {
  WindowFacts f;
  f.mode = link_.mode();
  f.link = link_.phase();
  f.calibration = session_.phase();
  f.samples = session_.sampleCount();
  f.options = session_.options();
  f.refinedUsable = session_.hasRefinedCalibration();
  f.decimalSeparator = session_.decimalSeparator();
  return f;
}

void WindowPresenter::Present() {
  WindowFacts facts = Facts();
  facts.ratio = PlaceMinMaxLine();
  const WindowPresentation p = PresentWindow(facts);
  if (p.resultText) scene_.resultText.text = view_.Words(*p.resultText);
  view_.ShowPresentation(p);
  ApplyToScene(p.states, scene_);
  RefreshGuidance();
  view_.Repaint();
}

long double WindowPresenter::SelectedScale() const {
  switch (session_.selectedCalibration()) {
    case SelectedCalibration::kExtended:
      return rawScale_;
    case SelectedCalibration::kRefined:
      return refinedScale_;
    case SelectedCalibration::kStandard:
    case SelectedCalibration::kNone:
      break;
  }
  return standardScale_;
}

float WindowPresenter::PlaceMinMaxLine() {
  const SampleStore::SampleSet* set = session_.SelectedCorrectedSet();
  if (!set) return 1.0f;
  const RadiusRange measured = session_.MeasureRatio(*set);
  const long double scale = SelectedScale();
  auto& nodes = scene_.minMaxLine.nodes;
  if (measured.shortest >= 0) {
    nodes[0].position = ScaledPosition((*set)[std::size_t(measured.shortest)], scale);
  }
  if (measured.longest >= 0) {
    nodes[2].position = ScaledPosition((*set)[std::size_t(measured.longest)], scale);
  }
  return measured.ratio;
}

CaptureQuality WindowPresenter::StoredSamplesQuality() const {
  if (session_.hasCalibration()) return session_.quality();
  const SampleStore& store = session_.store();
  CaptureQuality quality = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
  // Turning the board would not help a magnetometer whose readings never change.
  const std::optional<BoardCalibration>& board = session_.boardCalibration();
  if (board && board->drops.sensorFrozen(Sensor::kMagnetometer)) {
    quality.advice = kSilentMagnetometerAdvice;
  }
  return quality;
}

void WindowPresenter::RefreshGuidance() {
  if (session_.capturing()) {
    view_.ShowVerdict(std::nullopt);  // the map follows the capture tick by tick
    view_.ShowVerdictRows({});
    RefreshLiveGuide(true);
    return;
  }
  GuideFacts facts;
  facts.calibrationMode = link_.mode() == OperatingMode::Calibration;
  const std::optional<BoardCalibration>& board = session_.boardCalibration();
  facts.board = board ? &*board : nullptr;
  view_.ShowGuide(PresentGuide(facts));
  // The verdicts judge the capture and its calibration: mode Test's live heading is the
  // board's own, so they are not shown over its head.
  if (session_.sampleCount() == 0 || !facts.calibrationMode) {
    view_.ShowCoverage({});
    view_.ShowVerdict(std::nullopt);
    view_.ShowVerdictRows({});
    return;
  }
  const CaptureQuality quality = StoredSamplesQuality();
  view_.ShowCoverage(quality.cells);
  // The heading needs the magnetometer's calibration: none after a refused fit.
  const std::optional<HeadingAnalysis>& heading = session_.heading();
  std::vector<VerdictRow> rows = PresentVerdictRows(
      quality, facts.board, heading && session_.hasCalibration() ? &*heading : nullptr,
      session_.selectedCalibration());
  // Refined chosen although Extended's Rmax/Rmin is lower: the heading row says why.
  const SampleStore& store = session_.store();
  for (VerdictRow& row : rows) {
    if (!row.heading || session_.selectedCalibration() != SelectedCalibration::kRefined ||
        !session_.hasRefinedCalibration() || !heading || !heading->extended) {
      continue;
    }
    const float refinedRatio = session_.MeasureRatio(store.refinedSamples).ratio;
    const float extendedRatio = session_.MeasureRatio(store.extendedSamples).ratio;
    if (refinedRatio > extendedRatio) {
      row.heading->extendedDegrees = heading->extended->rmsDegrees;
      row.heading->refinedRatio = refinedRatio;
      row.heading->extendedRatio = extendedRatio;
    }
  }
  // The rows carry the magnetometer's verdict too; without holds it stands alone as before.
  view_.ShowVerdict(rows.empty() ? std::optional<CaptureQuality>(quality) : std::nullopt);
  view_.ShowVerdictRows(rows);
}

void WindowPresenter::RefreshLiveGuide(bool now) {
  const FrameLog& frames = session_.frames();
  const double latest = frames.empty() ? 0.0 : frames.back().t;
  if (!now && !frames.empty() && latest - lastGuideTime_ < kGuideInterval &&
      latest >= lastGuideTime_) {
    return;
  }
  lastGuideTime_ = latest;
  GuideFacts facts;
  facts.calibrationMode = link_.mode() == OperatingMode::Calibration;
  facts.capturing = true;
  facts.live = GuideCapture(frames);
  const SampleStore& store = session_.store();
  facts.samplesLeft = kMaxSamples - store.sampleCount;
  if (facts.live.seconds > 0.0) {
    facts.framesPerSecond = static_cast<double>(frames.size() - 1) / facts.live.seconds;
  }
  facts.coverage = liveCoverage_;
  view_.ShowGuide(PresentGuide(facts));
}

// ---------------------------------------------------------------- the session

void WindowPresenter::PhaseChanged(CalibrationPhase previous) {
  if (session_.capturing()) {
    // A new capture draws its raw points at the start-up scale from an empty cloud; the
    // standard cloud stays, hidden while capturing.
    scene_.inputCloud.cloud.Clear();
    scene_.extendedCloud.cloud.Clear();
    scene_.refinedCloud.cloud.Clear();
    rawScale_ = kInitialDisplayScale;
    liveCoverage_ = 0.0;
    view_.ShowOptions(session_.options());
    view_.ShowCoverage({});
  }
  (void)previous;
  Present();
}

void WindowPresenter::SampleCaptured(const MagSample& sample) {
  // Raw points are drawn at the start-up scale during a capture, whatever the last run set.
  scene_.inputCloud.cloud.Append(kCaptureColour, ScaledPosition(sample, kInitialDisplayScale));
}

void WindowPresenter::SamplesRetracted() {
  const SampleStore& store = session_.store();
  FillInputCloud(scene_.inputCloud.cloud, store.rawSamples, store.sampleCount, kCaptureColour,
                 kInitialDisplayScale);
  view_.Repaint();
}

void WindowPresenter::FillClouds() {
  const SampleStore& store = session_.store();
  const int count = store.sampleCount;
  if (session_.hasCalibration()) {
    rawScale_ = -1.0L;  // replaced by the extended cloud's scale when it has one
    FillExtendedCloud(scene_.extendedCloud.cloud, store.extendedSamples, count, rawScale_);
    FillStandardCloud(scene_.standardCloud.cloud, store.standardSamples, count, standardScale_);
    scene_.refinedCloud.cloud.Clear();
    if (session_.hasRefinedCalibration()) {
      FillExtendedCloud(scene_.refinedCloud.cloud, store.refinedSamples, count, refinedScale_);
    }
  } else {
    // Nothing of an earlier run may stay on show: its calibration belongs to other samples.
    scene_.extendedCloud.cloud.Clear();
    scene_.standardCloud.cloud.Clear();
    scene_.refinedCloud.cloud.Clear();
    rawScale_ = kInitialDisplayScale;
  }
  // Raw points share the extended cloud's scale, so both appear the same size.
  FillInputCloud(scene_.inputCloud.cloud, store.inputSamples, count, kInputColour, rawScale_);
}

void WindowPresenter::CalibrationRun() {
  FillClouds();
  Present();
}

void WindowPresenter::OptionsChanged() {
  view_.ShowOptions(session_.options());
  Present();
}

void WindowPresenter::FitRefused(const std::string& message) {
  // Readings that never changed explain the refusal better than their shape does, and the
  // other sensors' calibrations of the same frames still stand.
  const std::optional<BoardCalibration>& board = session_.boardCalibration();
  if (board && board->drops.sensorFrozen(Sensor::kMagnetometer)) {
    view_.QueueFitWarning(kSilentMagnetometerWarning);
    return;
  }
  view_.QueueFitWarning(message);
}

void WindowPresenter::CaptureNote(const std::string& note) {
  StatusOverlay& log = link_.statusLog();
  log.AppendStatus({note, "\r\n"});
  log.ShowStatus(kCaptureNoteFadeMs);
}

// ---------------------------------------------------------------- the link

void WindowPresenter::LinkPhaseChanged(LinkPhase previous) {
  Present();
  // Found by a connect in mode Calibration: the next key press starts a capture.
  if (previous == LinkPhase::kScanning && link_.phase() == LinkPhase::kSynchronised &&
      link_.mode() == OperatingMode::Calibration) {
    view_.FocusStartButton();
  }
}

void WindowPresenter::StatusLogChanged() {
  const StatusOverlay& log = link_.statusLog();
  scene_.statusText.text = view_.FitStatusText(log.text());
  const OverlayColour& c = log.colour();
  scene_.statusText.colour = {c.red, c.green, c.blue, c.opacity};
  scene_.statusText.visible = log.visible();
  view_.Repaint();
}

void WindowPresenter::AttitudeReceived(const Attitude& a) {
  scene_.readoutText.text = AttitudeReadout(a.yaw, a.pitch, a.roll);
  scene_.SetHeadAttitude(a.yaw, a.pitch, a.roll);
  view_.Repaint();
}

void WindowPresenter::MagnetometerReceived(const MagSample& reading) {
  scene_.PlaceRawMarker(ToVec(reading), rawScale_);
  switch (session_.selectedCalibration()) {
    case SelectedCalibration::kExtended:
      scene_.PlaceCorrectedMarker(ToVec(session_.CorrectExtended(reading)), rawScale_);
      break;
    case SelectedCalibration::kRefined:
      if (session_.hasRefinedCalibration()) {
        scene_.PlaceCorrectedMarker(ToVec(session_.CorrectRefined(reading)), refinedScale_);
      }
      break;
    case SelectedCalibration::kStandard:
      scene_.PlaceCorrectedMarker(ToVec(session_.CorrectStandard(reading)), standardScale_);
      break;
    case SelectedCalibration::kNone:
      break;
  }
  scene_.readoutText.text = MagnetometerReadout(reading.x, reading.y, reading.z);
  if (session_.capturing()) {
    // Coverage of the raw samples, seen from the centre of the sphere fitting them best:
    // the operator can stop as soon as every direction is in.
    const SampleStore& store = session_.store();
    const CaptureQuality live = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
    liveCoverage_ = live.coverage;
    scene_.resultText.text = view_.Words(CaptureProgressText(store.sampleCount, live.coverage));
    view_.ShowCoverage(live.cells);
    RefreshLiveGuide(false);
  }
  view_.Repaint();
}

void WindowPresenter::ReadingsCleared() {
  scene_.readoutText.text.clear();
  view_.Repaint();
}

}  // namespace ahrs::presentation
