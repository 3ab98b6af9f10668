#include "workflow/still_intervals.h"

#include <algorithm>
#include <cmath>
#include <deque>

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
constexpr double kMaxGyroNoise = 0.5;   // deg/s

// Running sums of the frames, so any range's means and deviations cost O(1) from the sums
// at its ends. Values are taken relative to the first frame's, which keeps the sums of
// squares small and exact. Per axis: accelerometer sum, sum of squares and sum of products
// with the frame before; gyroscope sum and sum of squares; magnetometer sum. Then |a|.
enum Sum { kA0 = 0, kAA0 = 3, kAL0 = 6, kG0 = 9, kGG0 = 12, kM0 = 15, kLength = 18, kSums = 19 };
using SumRow = std::array<double, kSums>;

struct RangeStats {
  std::array<double, 3> accelMean{}, accelStd{}, accelLagCovariance{}, gyroMean{}, gyroStd{},
      magnMean{};
  double length = 0.0;  // mean |a|
};

// The sums are made in one pass and only kept where ranges begin and end: a row for every
// frame would take three times the frames' own memory on a long capture.
class RunningSums {
 public:
  explicit RunningSums(const FrameLog& frames) : frames_(frames) {
    const RawFrame& first = frames.front();
    for (std::size_t k = 0; k < 3; ++k) {
      accelRef_[k] = first.accel[k];
      gyroRef_[k] = first.gyro[k];
      magnRef_[k] = first.magn[k];
    }
  }

  // The sums over frames [0, index); index is at least the one asked before.
  const SumRow& At(std::size_t index) {
    for (; next_ < index; ++next_) {
      const std::size_t i = next_;
      const RawFrame& f = frames_[i];
      double lengthSq = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        const double a = f.accel[k] - accelRef_[k];
        const double g = f.gyro[k] - gyroRef_[k];
        running_[kA0 + k] += a;
        running_[kAA0 + k] += a * a;
        // The product with the frame before: the sums at i + 1 hold the pairs up to frame i.
        running_[kAL0 + k] += i > 0 ? a * (frames_[i - 1].accel[k] - accelRef_[k]) : 0.0;
        running_[kG0 + k] += g;
        running_[kGG0 + k] += g * g;
        running_[kM0 + k] += f.magn[k] - magnRef_[k];
        lengthSq += static_cast<double>(f.accel[k]) * f.accel[k];
      }
      running_[kLength] += std::sqrt(lengthSq);
    }
    return running_;
  }

  // Frames [begin, end), end > begin, from the sums at begin (a), begin + 1 (next, only
  // read when end > begin + 2) and end (b).
  RangeStats Stats(std::size_t begin, std::size_t end, const SumRow& a, const SumRow& next,
                   const SumRow& b) const {
    RangeStats s;
    const double n = static_cast<double>(end - begin);
    for (std::size_t k = 0; k < 3; ++k) {
      const double am = (b[kA0 + k] - a[kA0 + k]) / n;
      const double gm = (b[kG0 + k] - a[kG0 + k]) / n;
      s.accelMean[k] = am + accelRef_[k];
      s.gyroMean[k] = gm + gyroRef_[k];
      s.magnMean[k] = (b[kM0 + k] - a[kM0 + k]) / n + magnRef_[k];
      s.accelStd[k] = std::sqrt(std::max(0.0, (b[kAA0 + k] - a[kAA0 + k]) / n - am * am));
      s.gyroStd[k] = std::sqrt(std::max(0.0, (b[kGG0 + k] - a[kGG0 + k]) / n - gm * gm));
    }
    s.length = (b[kLength] - a[kLength]) / n;
    if (end > begin + 2) {
      // Pairs of neighbours within the range (frames begin + 1 .. end - 1 with the one
      // before), about the range's mean m: sum (a_j - m)(a_j-1 - m) = P - m (2 S - a_first -
      // a_last) + (n - 1) m^2, with P the sum of products and S = n m the sum.
      for (std::size_t k = 0; k < 3; ++k) {
        const double m = (b[kA0 + k] - a[kA0 + k]) / n;
        const double ends =
            frames_[begin].accel[k] + frames_[end - 1].accel[k] - 2.0 * accelRef_[k];
        const double products = b[kAL0 + k] - next[kAL0 + k];
        s.accelLagCovariance[k] =
            (products - m * (2.0 * n * m - ends) + (n - 1.0) * m * m) / (n - 1.0);
      }
    }
    return s;
  }

  // The mean accelerometer reading of frames [begin, end), end > begin, from the sums at
  // its ends: all a window's halves need.
  std::array<double, 3> AccelMean(std::size_t begin, std::size_t end, const SumRow& a,
                                  const SumRow& b) const {
    const double n = static_cast<double>(end - begin);
    return {(b[kA0] - a[kA0]) / n + accelRef_[0], (b[kA0 + 1] - a[kA0 + 1]) / n + accelRef_[1],
            (b[kA0 + 2] - a[kA0 + 2]) / n + accelRef_[2]};
  }

 private:
  const FrameLog& frames_;
  SumRow running_{};
  std::size_t next_ = 0;  // running_ holds the sums of frames [0, next_)
  std::array<double, 3> accelRef_{}, gyroRef_{}, magnRef_{};
};

// The sums at every index from the window's first frame on, as far as asked: windows move
// forward, so the rows behind the current one are let go.
class WindowRows {
 public:
  explicit WindowRows(RunningSums& sums) : sums_(sums) {}

  void DropBefore(std::size_t index) {
    while (!rows_.empty() && base_ < index) {
      rows_.pop_front();
      ++base_;
    }
    if (rows_.empty()) base_ = std::max(base_, index);
  }

  // index >= the one given to DropBefore last.
  const SumRow& At(std::size_t index) {
    while (base_ + rows_.size() <= index) rows_.push_back(sums_.At(base_ + rows_.size()));
    return rows_[index - base_];
  }

 private:
  RunningSums& sums_;
  std::deque<SumRow> rows_;
  std::size_t base_ = 0;  // the index of rows_.front()
};

// The first frame at or after time t.
std::size_t IndexAt(const FrameLog& frames, double t) {
  return static_cast<std::size_t>(
      std::lower_bound(frames.begin(), frames.end(), t,
                       [](const RawFrame& f, double time) { return f.t < time; }) -
      frames.begin());
}

// Frames [begin, end) of an interval whose figures are still to be filled in.
struct FrameRange {
  std::size_t begin = 0, end = 0;
};

// Fills in the intervals' figures, ranges[i] being intervals[i]'s frames, in one more pass
// over the frames that keeps the sums only at the ranges' ends.
void FillIntervalStats(const FrameLog& frames, const std::vector<FrameRange>& ranges,
                       std::vector<StillInterval>& intervals) {
  std::vector<std::size_t> indices;
  for (const FrameRange& r : ranges) indices.insert(indices.end(), {r.begin, r.begin + 1, r.end});
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  RunningSums sums(frames);
  std::vector<SumRow> rows;
  rows.reserve(indices.size());
  for (std::size_t index : indices) rows.push_back(sums.At(index));
  auto row = [&](std::size_t index) -> const SumRow& {
    return rows[static_cast<std::size_t>(std::lower_bound(indices.begin(), indices.end(), index) -
                                         indices.begin())];
  };
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const FrameRange& r = ranges[i];
    const RangeStats s = sums.Stats(r.begin, r.end, row(r.begin), row(r.begin + 1), row(r.end));
    StillInterval& interval = intervals[i];
    interval.accelMean = s.accelMean;
    interval.accelStd = s.accelStd;
    interval.accelLagCovariance = s.accelLagCovariance;
    interval.magnMean = s.magnMean;
    interval.gyroMean = s.gyroMean;
    interval.gyroStd = s.gyroStd;
  }
}

struct Window {
  double start = 0.0;
  double accelStd = 0.0;      // the largest axis's
  double gyroStd = 0.0;       // the largest axis's
  double halvesChange = 0.0;  // |mean of the first half - mean of the second|, counts
  double length = 0.0;
  std::array<double, 3> accelMean{};
  std::array<double, 3> gyroMean{};
};

double Max3(const std::array<double, 3>& v) { return std::max({v[0], v[1], v[2]}); }

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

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

// The windows of one kind joined into trimmed intervals. A window joins the run before it
// when it overlaps the run's last window and its mean reading lies within `jump` of that
// window's: windows that merely touch, or that see gravity elsewhere, hold different poses.
class RunBuilder {
 public:
  RunBuilder(const FrameLog& frames, const StillThresholds& th, double jump,
             std::vector<StillInterval>& out)
      : frames_(frames), th_(th), jump_(jump), out_(out) {}

  void Add(const Window& w) {
    const double end = w.start + th_.window;
    if (inRun_ && w.start < runEnd_ - 1e-9 && Distance(w.accelMean, lastMean_) <= jump_) {
      runEnd_ = end;
    } else {
      Close();
      inRun_ = true;
      runStart_ = w.start;
      runEnd_ = end;
    }
    lastMean_ = w.accelMean;
  }

  void Close() {
    if (!inRun_) return;
    inRun_ = false;
    const double a = runStart_ + th_.trim;
    const double b = runEnd_ - th_.trim;
    if (b - a < th_.minimumInterval) return;
    const std::size_t i0 = IndexAt(frames_, a);
    const std::size_t i1 = IndexAt(frames_, b);
    if (i1 <= i0 + 1) return;
    StillInterval interval;
    interval.start = a;
    interval.end = b;
    interval.frames = static_cast<int>(i1 - i0);
    out_.push_back(interval);
    ranges_.push_back({i0, i1});
  }

  // Closes the last run and fills in the figures of all.
  void Finish() {
    Close();
    FillIntervalStats(frames_, ranges_, out_);
  }

  double runSeconds() const { return inRun_ ? runEnd_ - runStart_ : 0.0; }

 private:
  const FrameLog& frames_;
  const StillThresholds& th_;
  double jump_;
  std::vector<StillInterval>& out_;
  std::vector<FrameRange> ranges_;  // out_'s frames, one for one
  bool inRun_ = false;
  double runStart_ = 0.0, runEnd_ = 0.0;
  std::array<double, 3> lastMean_{};
};

double TotalSeconds(const std::vector<StillInterval>& intervals) {
  double total = 0.0;
  for (const StillInterval& interval : intervals) total += interval.duration();
  return total;
}

}  // namespace

double StillAnalysis::stillSeconds() const { return TotalSeconds(intervals); }
double StillAnalysis::restSeconds() const { return TotalSeconds(restIntervals); }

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
  RunningSums sums(frames);
  WindowRows rows(sums);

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
    rows.DropBefore(begin);
    const SumRow& atBegin = rows.At(begin);
    const SumRow& atMiddle = rows.At(middle);
    const SumRow& atEnd = rows.At(end);
    const RangeStats all = sums.Stats(begin, end, atBegin, rows.At(begin + 1), atEnd);
    Window w;
    w.start = start;
    w.accelStd = Max3(all.accelStd);
    w.gyroStd = Max3(all.gyroStd);
    w.accelMean = all.accelMean;
    w.gyroMean = all.gyroMean;
    w.length = all.length;
    w.halvesChange = Distance(sums.AccelMean(begin, middle, atBegin, atMiddle),
                              sums.AccelMean(middle, end, atMiddle, atEnd));
    windows.push_back(w);
  }
  analysis.windows = static_cast<int>(windows.size());
  if (windows.empty()) return analysis;

  // The noise: from the hold at the start when there is one, else the quietest windows.
  std::vector<const Window*> quiet;
  {
    std::vector<double> sorted;
    sorted.reserve(windows.size());
    for (const Window& w : windows) sorted.push_back(w.accelStd);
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
  const double perDegree = analysis.units.gyroPerDegree;
  analysis.accelNoise = std::min(Median(refAccel), kMaxAccelNoise * countScale);

  // Thresholds in the board's units.
  const double accelStdLimit =
      std::max(th.accelNoiseFactor * analysis.accelNoise, th.accelStdFloor * countScale);
  const double halvesLimit = th.accelHalvesChange * countScale;
  const double turnRate = th.turnRate * perDegree;
  const double turnSpread = th.turnSpread * perDegree;
  const double restBand = th.gyroOffsetBand * perDegree;
  auto offOffset = [&analysis](const Window& w) {
    double largest = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      largest = std::max(largest, std::fabs(w.gyroMean[k] - analysis.gyroOffsetEstimate[k]));
    }
    return largest;
  };
  auto steady = [&](const Window& w) {
    return w.accelStd <= accelStdLimit && w.halvesChange <= halvesLimit &&
           offOffset(w) <= turnRate && w.gyroStd <= turnSpread;
  };
  // The gyroscope's noise: the hold's at the start, else the quietest of the windows of
  // steady gravity (a table's, when the capture has any; a hand's otherwise, capped).
  double gyroNoise = Median(refGyro);
  if (!analysis.firstHold) {
    std::vector<double> steadyGyro;
    for (const Window& w : windows) {
      if (steady(w)) steadyGyro.push_back(w.gyroStd);
    }
    if (!steadyGyro.empty()) {
      const std::size_t take = std::max<std::size_t>(
          1, static_cast<std::size_t>(kQuietShare * static_cast<double>(steadyGyro.size())));
      std::nth_element(steadyGyro.begin(),
                       steadyGyro.begin() + static_cast<std::ptrdiff_t>(take - 1),
                       steadyGyro.end());
      steadyGyro.resize(take);
      gyroNoise = Median(steadyGyro);
    }
  }
  analysis.gyroNoise = std::min(gyroNoise, kMaxGyroNoise * perDegree);
  const double restStdLimit =
      std::max(th.gyroNoiseFactor * analysis.gyroNoise, th.gyroStdFloor * perDegree);

  // Each window's state, then the runs of each kind.
  RunBuilder steadyRuns(frames, th, halvesLimit, analysis.intervals);
  RunBuilder restRuns(frames, th, halvesLimit, analysis.restIntervals);
  analysis.windowStates.reserve(windows.size());
  for (const Window& w : windows) {
    const double off = offOffset(w);
    StillWindow state;
    state.start = w.start;
    for (std::size_t k = 0; k < 3; ++k) state.accelMean[k] = static_cast<float>(w.accelMean[k]);
    state.accelStd = static_cast<float>(w.accelStd);
    state.gyroStd = static_cast<float>(w.gyroStd);
    state.gyroOffOffset = static_cast<float>(off);
    const bool accelQuiet = w.accelStd <= accelStdLimit && w.halvesChange <= halvesLimit;
    const bool notTurning = off <= turnRate;
    if (steady(w)) {
      const bool atRest = off <= restBand && w.gyroStd <= restStdLimit;
      state.state = atRest ? WindowState::kAtRest : WindowState::kSteady;
      ++analysis.stillWindows;
      steadyRuns.Add(w);
      if (atRest) {
        ++analysis.restWindows;
        restRuns.Add(w);
      }
    } else if (notTurning && (accelQuiet || w.accelStd <= kTrembleFactor * accelStdLimit)) {
      // Shaking while not turning: the accelerometer beyond its noise, or the rotation
      // beyond a tremor's.
      state.state = WindowState::kTrembling;
      ++analysis.tremblingWindows;
    }
    analysis.windowStates.push_back(state);
  }
  const double lastRunSeconds = steadyRuns.runSeconds();
  steadyRuns.Finish();
  restRuns.Finish();
  // The last window that fits ends within a step of the last frame; one further back means
  // the frames since then fill no window (a gap), which is not stillness.
  const bool lastWindowAtEnd = windows.back().start + th.window >= tEnd - th.windowStep - dt;
  const bool lastSteady = analysis.windowStates.back().state == WindowState::kAtRest ||
                          analysis.windowStates.back().state == WindowState::kSteady;
  if (lastSteady && lastWindowAtEnd) {
    analysis.stillAtEnd = true;
    analysis.stillAtEndSeconds = lastRunSeconds;
  }
  return analysis;
}

}  // namespace ahrs
