#include "presentation/capture_guidance.h"

#include <algorithm>
#include <limits>

#include "presentation/guidance.h"

namespace ahrs::presentation {
namespace {

// A still run becomes an interval once it is this long (trimmed at both ends, at least the
// minimum left).
double KeptRunSeconds() {
  const StillThresholds thresholds;
  return 2.0 * thresholds.trim + thresholds.minimumInterval;
}

bool EnoughHolds(const CaptureGuide& guide) {
  const BoardVerdictLimits limits;
  return guide.intervals >= limits.goodIntervals && guide.stillSeconds >= limits.gyroMinimumSeconds;
}

// The holds kept before the present one.
int HeldBefore(const CaptureGuide& guide) {
  const bool runKept = guide.stillNow && guide.stillFor >= KeptRunSeconds();
  return guide.intervals - (runKept ? 1 : 0);
}

// The map counts as full enough from the coverage a good magnetometer verdict asks for.
constexpr double kMapFullEnough = 0.85;
// Turning on to fill the map is worth asking for with this much capture left.
constexpr double kFillSeconds = 5.0;

GuidePrompt LivePrompt(const CaptureGuide& guide, double coverage,
                       const std::optional<double>& secondsLeft) {
  const int heldBefore = HeldBefore(guide);
  const double target = heldBefore == 0 ? kFirstHoldSeconds : kFaceHoldSeconds;
  const double left = secondsLeft.value_or(std::numeric_limits<double>::infinity());
  // Once every face and enough holds are in, no hold is asked for: a board set down again
  // (or whose stillness the noise breaks into short runs) keeps the prompt it had.
  const bool holdsDone = guide.allFaces() && EnoughHolds(guide);
  if (guide.stillNow && guide.stillFor < target && !holdsDone) return GuidePrompt::kHolding;
  if (guide.intervals == 0) {
    // The first hold shows one face; the other five follow.
    return left >= kFirstHoldSeconds + (kFaces - 1) * kSecondsPerFace ? GuidePrompt::kHoldFirst
                                                                      : GuidePrompt::kTooLittleLeft;
  }
  if (!guide.allFaces()) {
    const auto missing = static_cast<double>(guide.missingFaces().size());
    return left >= missing * kSecondsPerFace ? GuidePrompt::kTurnToNextFace
                                             : GuidePrompt::kTooLittleLeft;
  }
  if (!EnoughHolds(guide)) {
    return left >= kSecondsPerFace ? GuidePrompt::kMorePoses : GuidePrompt::kEnding;
  }
  if (coverage < kMapFullEnough && left >= kFillSeconds) return GuidePrompt::kFillMap;
  return GuidePrompt::kEnough;
}

std::string Sentence(std::string text) {
  CaptureQuality wrapper;
  wrapper.advice = std::move(text);
  return AdviceSentence(wrapper);
}

}  // namespace

GuidePresentation PresentGuide(const GuideFacts& f) {
  GuidePresentation p;
  if (!f.calibrationMode) return p;
  if (f.capturing) {
    const CaptureGuide& guide = f.live;
    p.promptVisible = true;
    if (f.framesPerSecond > 0.0) p.secondsLeft = std::max(0, f.samplesLeft) / f.framesPerSecond;
    p.prompt = LivePrompt(guide, f.coverage, p.secondsLeft);
    // The faces still missing, from the first hold's end on (during it all but one are).
    if (HeldBefore(guide) > 0 && !guide.allFaces()) p.missingFaces = guide.missingFaces();
    if (p.prompt == GuidePrompt::kTurnToNextFace) p.missingFaces = guide.missingFaces();
    p.indicatorVisible = true;
    p.faces = guide.faces;
    p.intervals = guide.intervals;
    p.stillSeconds = guide.stillSeconds;
    return p;
  }
  if (f.board) {
    p.indicatorVisible = true;
    p.faces = HeldFaces(f.board->still);
    p.intervals = static_cast<int>(f.board->still.intervals.size());
    p.stillSeconds = f.board->still.stillSeconds();
  }
  return p;
}

std::vector<VerdictRow> PresentVerdictRows(const std::optional<CaptureQuality>& magnetometer,
                                           const BoardCalibration* board,
                                           const HeadingAnalysis* heading,
                                           SelectedCalibration selected) {
  std::vector<VerdictRow> rows;
  if (!board || board->still.intervals.empty()) return rows;
  if (magnetometer) {
    VerdictRow row;
    row.sensor = Sensor::kMagnetometer;
    row.verdict = magnetometer->verdict;
    row.advice = AdviceSentence(*magnetometer);
    row.coverage = magnetometer->coverage;
    row.silent = board->drops.sensorFrozen(Sensor::kMagnetometer);
    if (heading && !heading->axesOk) {
      row.seeHeading = true;
      row.advice.clear();
    }
    rows.push_back(row);
  }
  const AccelerometerCalibration& accel = board->accelerometer;
  VerdictRow accelRow;
  accelRow.sensor = Sensor::kAccelerometer;
  accelRow.verdict = accel.usable() ? accel.verdict : Verdict::kPoor;
  accelRow.advice = Sentence(accel.advice.empty() ? accel.status : accel.advice);
  accelRow.intervals = accel.intervals;
  accelRow.faces = static_cast<int>(std::count(accel.faces.begin(), accel.faces.end(), true));
  accelRow.seeTimeline = accelRow.verdict != Verdict::kGood;
  rows.push_back(accelRow);
  const GyroscopeCalibration& gyro = board->gyroscope;
  VerdictRow gyroRow;
  gyroRow.sensor = Sensor::kGyroscope;
  gyroRow.verdict = gyro.usable() ? gyro.verdict : Verdict::kPoor;
  gyroRow.advice = Sentence(gyro.advice.empty() ? gyro.status : gyro.advice);
  gyroRow.stillSeconds = board->still.stillSeconds();
  gyroRow.seeTimeline = gyroRow.verdict != Verdict::kGood && !accelRow.seeTimeline;
  rows.push_back(gyroRow);
  if (heading) rows.push_back(PresentHeadingRow(*heading, selected));
  return rows;
}

VerdictRow PresentHeadingRow(const HeadingAnalysis& h, SelectedCalibration selected) {
  VerdictRow row;
  row.verdict = h.verdict;
  row.intervals = h.intervals;
  HeadingFigure f;
  f.finding = h.finding;
  f.dipDegrees = h.dipDegrees;
  f.dipSpreadDegrees = h.dipSpreadDegrees;
  f.localDipDegrees = h.localDipDegrees;
  if (!h.axesOk) {
    const SignedPermutation& axes = h.axesFound;
    for (int i = 0; i < 3; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (axes.order[k] != i) f.misplacedAxes.push_back(i);
      if (axes.sign[k] < 0) f.invertedAxes.push_back(i);
    }
    f.order = axes.order;
    row.heading = f;
    return row;
  }
  // The figure is the calibration to be written: the refined one when it could be fitted.
  const std::optional<HeadingErrorEstimate>& written = h.refinedError ? h.refinedError : h.extended;
  if (written) f.errorDegrees = written->rmsDegrees;
  if (h.alignmentDegrees) {
    (h.alignmentFolded ? f.alignedDegrees : f.turnedDegrees) = h.alignmentDegrees;
  }
  const std::optional<HeadingErrorEstimate>* chosen =
      selected == SelectedCalibration::kStandard                     ? &h.standard
      : selected == SelectedCalibration::kExtended && h.refinedError ? &h.extended
                                                                     : nullptr;
  if (chosen && chosen->has_value()) {
    f.selected = selected;
    f.selectedErrorDegrees = (*chosen)->rmsDegrees;
    // The row speaks of the lines selected: where the verdict rests on the heading error,
    // it is that of the selected lines (a good refined figure does not make them good).
    if (h.finding == HeadingFinding::kGood || h.finding == HeadingFinding::kHeadingOff) {
      const HeadingLimits limits;
      const double rms = *f.selectedErrorDegrees;
      const Verdict selectedVerdict = rms <= limits.goodDegrees   ? Verdict::kGood
                                      : rms <= limits.fairDegrees ? Verdict::kFair
                                                                  : Verdict::kPoor;
      row.verdict = std::min(row.verdict, selectedVerdict);
    }
  }
  row.heading = f;
  return row;
}

}  // namespace ahrs::presentation
