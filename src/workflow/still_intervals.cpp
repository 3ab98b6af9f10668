#include "workflow/still_intervals.h"

#include <algorithm>
#include <cmath>

namespace ahrs {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// A window needs at least this share of the frames its length should hold, so a gap in
// the stream (dropped frames, a stalled port) does not pass for stillness.
constexpr double kMinimumWindowFill = 0.6;
// The share of windows, quietest first, that the noise is measured on when the capture
// did not start with a hold.
constexpr double kQuietShare = 0.1;
// Leading windows count as the first hold while this quiet against the quietest windows.
constexpr double kFirstHoldQuietFactor = 3.0;
// Windows failing only the accelerometer's noise limit by up to this factor tremble.
constexpr double kTrembleFactor = 5.0;
// The most noise a sensor at rest shows: a resting ADXL345 reads within 1-2 counts (at 256
// per g), a resting ITG-3200 within about 0.4 deg/s. Quiet windows noisier than that are a
// hand holding the board, not the sensor's noise, and must not widen the thresholds.
constexpr double kMaxAccelNoise = 2.0;  // counts at 256 per g
constexpr double kMaxGyroNoise = 1.0;   // deg/s

// Running sums of the frames, so any range's means and deviations cost O(1). Values are
// taken relative to the first frame's, which keeps the sums of squares small and exact.
enum Sum { kA0, kA1, kA2, kAA0, kAA1, kAA2, kG0, kG1, kG2, kGG0, kGG1, kGG2, kLength, kSums };
using SumRow = std::array<double, kSums>;

struct RangeStats {
  std::array<double, 3> accelMean{}, accelStd{}, gyroMean{}, gyroStd{};
  double length = 0.0;  // mean |a|
};

class FrameSums {
 public:
  explicit FrameSums(const FrameLog& frames) : frames_(frames), rows_(frames.size() + 1) {
    const RawFrame& first = frames.front();
    for (int k = 0; k < 3; ++k) {
      accelRef_[static_cast<std::size_t>(k)] = first.accel[static_cast<std::size_t>(k)];
      gyroRef_[static_cast<std::size_t>(k)] = first.gyro[static_cast<std::size_t>(k)];
    }
    SumRow running{};
    rows_[0] = running;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const RawFrame& f = frames[i];
      double lengthSq = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double a = f.accel[k] - accelRef_[k];
        const double g = f.gyro[k] - gyroRef_[k];
        running[kA0 + k] += a;
        running[kAA0 + k] += a * a;
        running[kG0 + k] += g;
        running[kGG0 + k] += g * g;
        lengthSq += static_cast<double>(f.accel[k]) * f.accel[k];
      }
      running[kLength] += std::sqrt(lengthSq);
      rows_[i + 1] = running;
    }
  }

  // Frames [begin, end), end > begin.
  RangeStats Stats(std::size_t begin, std::size_t end) const {
    RangeStats s;
    const double n = static_cast<double>(end - begin);
    const SumRow& a = rows_[begin];
    const SumRow& b = rows_[end];
    for (std::size_t k = 0; k < 3; ++k) {
      const double am = (b[kA0 + k] - a[kA0 + k]) / n;
      const double gm = (b[kG0 + k] - a[kG0 + k]) / n;
      s.accelMean[k] = am + accelRef_[k];
      s.gyroMean[k] = gm + gyroRef_[k];
      s.accelStd[k] = std::sqrt(std::max(0.0, (b[kAA0 + k] - a[kAA0 + k]) / n - am * am));
      s.gyroStd[k] = std::sqrt(std::max(0.0, (b[kGG0 + k] - a[kGG0 + k]) / n - gm * gm));
    }
    s.length = (b[kLength] - a[kLength]) / n;
    return s;
  }

  // The first frame at or after time t.
  std::size_t IndexAt(double t) const {
    return static_cast<std::size_t>(
        std::lower_bound(frames_.begin(), frames_.end(), t,
                         [](const RawFrame& f, double time) { return f.t < time; }) -
        frames_.begin());
  }

 private:
  const FrameLog& frames_;
  std::vector<SumRow> rows_;
  std::array<double, 3> accelRef_{}, gyroRef_{};
};

struct Window {
  double start = 0.0;
  double accelStd = 0.0;  // the largest axis's
  double gyroStd = 0.0;   // the largest axis's
  double halvesChange = 0.0;
  double length = 0.0;
  std::array<double, 3> gyroMean{};
};

double Max3(const std::array<double, 3>& v) { return std::max({v[0], v[1], v[2]}); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

// The capture's duration over its frames. Not the median gap between frames: a program that
// reads a serial line in batches may stamp each batch's frames alike, and most gaps are then 0.
double MeanFrameInterval(const FrameLog& frames) {
  return (frames.back().t - frames.front().t) / static_cast<double>(frames.size() - 1);
}

}  // namespace

double StillAnalysis::stillSeconds() const {
  double total = 0.0;
  for (const StillInterval& interval : intervals) total += interval.duration();
  return total;
}

BoardUnits EstimateUnits(const FrameLog& frames) {
  BoardUnits units;
  if (frames.empty()) return units;
  bool wholeCounts = true;
  std::size_t fast = 0;  // frames beyond any rate a gyroscope reports in rad/s
  for (const RawFrame& f : frames) {
    double largest = 0.0;
    for (float g : f.gyro) {
      wholeCounts = wholeCounts && g == std::nearbyint(g);
      largest = std::max(largest, static_cast<double>(std::fabs(g)));
    }
    if (largest > 50.0) ++fast;
  }
  if (wholeCounts || fast * 100 > frames.size()) return units;
  units.countsPerG = 250.0;
  units.gyroPerDegree = 1.0 / kDegreesPerRadian;
  units.gyroInRadians = true;
  return units;
}

StillAnalysis FindStillIntervals(const FrameLog& frames, const StillThresholds& th) {
  StillAnalysis analysis;
  analysis.units = EstimateUnits(frames);
  if (frames.size() < 4) return analysis;
  const double dt = MeanFrameInterval(frames);
  if (!(dt > 0.0)) return analysis;
  const FrameSums sums(frames);

  // Every window's figures.
  const std::size_t minimumFrames = std::max<std::size_t>(
      4, static_cast<std::size_t>(std::ceil(kMinimumWindowFill * th.window / dt)));
  const double t0 = frames.front().t;
  const double tEnd = frames.back().t;
  std::vector<Window> windows;
  windows.reserve(static_cast<std::size_t>((tEnd - t0) / th.windowStep) + 2);
  std::size_t begin = 0, middle = 0, end = 0;
  for (int step = 0;; ++step) {
    const double start = t0 + step * th.windowStep;
    if (start + th.window > tEnd + dt) break;
    while (begin < frames.size() && frames[begin].t < start) ++begin;
    middle = std::max(middle, begin);
    while (middle < frames.size() && frames[middle].t < start + th.window / 2) ++middle;
    end = std::max(end, middle);
    while (end < frames.size() && frames[end].t < start + th.window) ++end;
    if (end - begin < minimumFrames || middle - begin < 2 || end - middle < 2) continue;
    const RangeStats all = sums.Stats(begin, end);
    Window w;
    w.start = start;
    w.accelStd = Max3(all.accelStd);
    w.gyroStd = Max3(all.gyroStd);
    w.gyroMean = all.gyroMean;
    w.length = all.length;
    w.halvesChange = std::fabs(sums.Stats(begin, middle).length - sums.Stats(middle, end).length);
    windows.push_back(w);
  }
  analysis.windows = static_cast<int>(windows.size());
  if (windows.empty()) return analysis;

  // The noise: from the hold at the start when there is one, else the quietest windows.
  std::vector<double> accelStds;
  accelStds.reserve(windows.size());
  for (const Window& w : windows) accelStds.push_back(w.accelStd);
  std::vector<const Window*> quiet;
  {
    std::vector<double> sorted = accelStds;
    const std::size_t take = std::min(
        sorted.size(),
        std::max<std::size_t>(
            3, static_cast<std::size_t>(kQuietShare * static_cast<double>(sorted.size()))));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(take - 1),
                     sorted.end());
    const double quietLimit = sorted[take - 1];
    for (const Window& w : windows) {
      if (w.accelStd <= quietLimit && quiet.size() < take) quiet.push_back(&w);
    }
  }
  std::vector<double> quietStds;
  for (const Window* w : quiet) quietStds.push_back(w->accelStd);
  const double quietNoise = Median(quietStds);
  std::vector<const Window*> hold;
  const double holdLimit = std::max(kFirstHoldQuietFactor * quietNoise, th.accelStdFloor);
  for (const Window& w : windows) {
    if (w.start - t0 > static_cast<double>(hold.size()) * th.windowStep + 1e-9) break;  // a gap
    if (w.accelStd > holdLimit || w.halvesChange > th.accelHalvesChange) break;
    hold.push_back(&w);
  }
  const double holdSeconds = hold.empty() ? 0.0 : hold.back()->start + th.window - t0;
  analysis.firstHold = holdSeconds >= th.firstHoldMinimum;
  const std::vector<const Window*>& reference = analysis.firstHold ? hold : quiet;
  std::vector<double> refAccel, refGyro, refLength, refMean[3];
  for (const Window* w : reference) {
    refAccel.push_back(w->accelStd);
    refGyro.push_back(w->gyroStd);
    refLength.push_back(w->length);
    for (std::size_t k = 0; k < 3; ++k) refMean[k].push_back(w->gyroMean[k]);
  }
  for (std::size_t k = 0; k < 3; ++k) analysis.gyroOffsetEstimate[k] = Median(refMean[k]);
  const double measuredG = Median(refLength);
  if (measuredG > 0.0) analysis.units.countsPerG = measuredG;
  const double countScale = analysis.units.countsPerG / 256.0;
  analysis.accelNoise = std::min(Median(refAccel), kMaxAccelNoise * countScale);
  analysis.gyroNoise = std::min(Median(refGyro), kMaxGyroNoise * analysis.units.gyroPerDegree);

  // Thresholds in the board's units.
  const double accelStdLimit =
      std::max(th.accelNoiseFactor * analysis.accelNoise, th.accelStdFloor * countScale);
  const double halvesLimit = th.accelHalvesChange * countScale;
  const double gyroBand = th.gyroOffsetBand * analysis.units.gyroPerDegree;
  const double gyroStdLimit = std::max(th.gyroNoiseFactor * analysis.gyroNoise,
                                       th.gyroStdFloor * analysis.units.gyroPerDegree);

  // Still windows joined into runs, trimmed, kept when long enough.
  auto addRun = [&](double runStart, double runEnd) {
    const double a = runStart + th.trim;
    const double b = runEnd - th.trim;
    if (b - a < th.minimumInterval) return;
    const std::size_t i0 = sums.IndexAt(a);
    const std::size_t i1 = sums.IndexAt(b);
    if (i1 <= i0 + 1) return;
    const RangeStats s = sums.Stats(i0, i1);
    StillInterval interval;
    interval.start = a;
    interval.end = b;
    interval.frames = static_cast<int>(i1 - i0);
    interval.accelMean = s.accelMean;
    interval.gyroMean = s.gyroMean;
    interval.gyroStd = s.gyroStd;
    analysis.intervals.push_back(interval);
  };
  bool inRun = false;
  double runStart = 0.0, runEnd = 0.0;
  for (const Window& w : windows) {
    const bool gyroQuiet = w.gyroStd <= gyroStdLimit;
    bool gyroNearOffset = true;
    for (std::size_t k = 0; k < 3; ++k) {
      gyroNearOffset =
          gyroNearOffset && std::fabs(w.gyroMean[k] - analysis.gyroOffsetEstimate[k]) <= gyroBand;
    }
    const bool accelQuiet = w.accelStd <= accelStdLimit;
    const bool still = accelQuiet && w.halvesChange <= halvesLimit && gyroQuiet && gyroNearOffset;
    // Trembling: not turning (the gyroscope averages to its offset) yet shaking.
    if (!accelQuiet && w.accelStd <= kTrembleFactor * accelStdLimit && gyroNearOffset) {
      ++analysis.tremblingWindows;
    }
    if (!still) continue;
    ++analysis.stillWindows;
    if (inRun && w.start <= runEnd + 1e-9) {
      runEnd = w.start + th.window;
      continue;
    }
    if (inRun) addRun(runStart, runEnd);
    inRun = true;
    runStart = w.start;
    runEnd = w.start + th.window;
  }
  if (inRun) addRun(runStart, runEnd);
  return analysis;
}

}  // namespace ahrs
