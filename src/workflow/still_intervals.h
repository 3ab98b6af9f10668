#pragma once
// Still moments of a capture, of two kinds: where gravity stood steady in the sensor's frame
// long enough for the accelerometer to read it alone, and where the board lay at rest long
// enough for the gyroscope to read its offset alone. A board held by hand gives the first
// (its accelerometer is as quiet as on a table) but not the second (the hand's tremor turns
// it by a fraction of a degree per second), so the two are chosen separately.
//
// Method. Windows of 0.5 s start every 0.1 s of frame time.
//   Steady gravity (the accelerometer's intervals):
//   - each accelerometer axis's standard deviation is at most max(2 sigma_a, 1.5 counts),
//   - the mean reading of its two halves differs by at most 5 counts (as a vector: no
//     linear acceleration and no turn of more than about a degree),
//   - each gyroscope axis's mean lies within 1.5 deg/s of the offset estimate and its
//     standard deviation is at most 3 deg/s (a hand's tremor is 0.4-1.4 deg/s).
//   At rest (the gyroscope's intervals): steady gravity, and also
//   - each gyroscope axis's mean within 1 deg/s of the offset estimate and its standard
//     deviation at most max(2 sigma_g, 0.1 deg/s): the gyroscope shows its noise alone.
// Counts are at 256 counts per g, scaled to the capture's counts per g; deg/s are scaled to
// the board's gyroscope units. sigma_a and sigma_g (the sensors' noise) and the first offset
// estimate come from the hold at the start of the capture, else from the quietest windows;
// the noise is capped at what a resting sensor shows, so a capture held in a trembling hand
// throughout is not still. Overlapping windows of a kind join into runs; a run is split where
// the mean reading jumps between one window and the next (the board flipped between two
// holds faster than a window); a run trimmed by 0.2 s at each end (where the hand lets go or
// takes hold) counts as an interval when at least 1 s is left. Everything is measured on the
// frames' arrival times, never on frame counts, so dropped frames and jitter do not bend it.

#include <array>
#include <vector>

#include "workflow/frame_log.h"

namespace ahrs {

// The board's units. Classic boards send counts: 256 per g (ADXL345) and 14.375 per deg/s
// (ITG-3200). Newer boards send 250 counts per g and the gyroscope in rad/s.
struct BoardUnits {
  double countsPerG = 256.0;      // measured: the median |a| of the quiet windows
  double gyroPerDegree = 14.375;  // gyroscope units per deg/s
  bool gyroInRadians = false;
};

// One still interval: the frames from start to end and their mean readings. For the
// accelerometer's intervals the readings are gravity (and the earth's field, for aligning
// the magnetometer with the accelerometer); for the gyroscope's, its offset.
struct StillInterval {
  double start = 0.0;  // seconds, frame time
  double end = 0.0;
  int frames = 0;
  std::array<double, 3> accelMean{};
  std::array<double, 3> accelStd{};  // standard deviation of single frames
  // The covariance of each frame with the one before (counts^2): the share of the variance
  // that a hand's tremor or a slow movement carries from frame to frame, where a sensor's
  // own noise gives about 0.
  std::array<double, 3> accelLagCovariance{};
  std::array<double, 3> magnMean{};
  std::array<double, 3> gyroMean{};
  std::array<double, 3> gyroStd{};

  double duration() const { return end - start; }
};

// Thresholds, in counts at 256 counts per g and deg/s; see the header comment.
struct StillThresholds {
  double window = 0.5;             // seconds
  double windowStep = 0.1;         // seconds between window starts
  double trim = 0.2;               // seconds cut from each end of a run
  double minimumInterval = 1.0;    // seconds left after trimming
  double accelNoiseFactor = 2.0;   // times sigma_a
  double accelStdFloor = 1.5;      // counts
  double accelHalvesChange = 5.0;  // counts
  double turnRate = 1.5;           // deg/s: steady gravity, mean rate off the offset
  double turnSpread = 3.0;         // deg/s: steady gravity, rate's standard deviation
  double gyroOffsetBand = 1.0;     // deg/s: at rest
  double gyroNoiseFactor = 2.0;    // times sigma_g: at rest
  double gyroStdFloor = 0.1;       // deg/s: at rest
  double firstHoldMinimum = 2.0;   // seconds of quiet at the start that count as the hold
};

// What a window showed, for telling an operator why a hold did not count.
enum class WindowState {
  kAtRest,     // steady gravity and the gyroscope at rest: both sensors' window
  kSteady,     // steady gravity, the gyroscope not at rest: the accelerometer's only
  kTrembling,  // the board shook without turning: a hand, not a table
  kMoving,     // turned or carried
};

struct StillWindow {
  double start = 0.0;  // seconds; the window lasts StillThresholds::window
  std::array<float, 3> accelMean{};
  float accelStd = 0.0f;       // the largest axis's, counts
  float gyroStd = 0.0f;        // the largest axis's, gyroscope units
  float gyroOffOffset = 0.0f;  // the largest axis's |mean - offset estimate|, gyroscope units
  WindowState state = WindowState::kMoving;
};

struct StillAnalysis {
  BoardUnits units;
  double accelNoise = 0.0;  // sigma_a, counts
  double gyroNoise = 0.0;   // sigma_g, gyroscope units
  std::array<double, 3> gyroOffsetEstimate{};
  bool firstHold = false;  // the noise came from the hold at the start
  int windows = 0;
  int stillWindows = 0;  // windows of steady gravity
  int restWindows = 0;   // windows at rest
  // Windows that were still but for the accelerometer's noise (up to five times the
  // threshold), or for a gyroscope shaking beyond a tremor while not turning: a board held
  // in a trembling hand rather than resting.
  int tremblingWindows = 0;
  // The accelerometer's intervals: steady gravity.
  std::vector<StillInterval> intervals;
  // The gyroscope's intervals: at rest (each lies within an accelerometer interval's run).
  std::vector<StillInterval> restIntervals;
  // Every window that held enough frames, in time order.
  std::vector<StillWindow> windowStates;
  // Whether the board lies still at the end of the frames (the last window that fits holds
  // gravity steady, and none is missing after it), and for how long it has, in seconds: what
  // a live capture tells the operator who is holding it.
  bool stillAtEnd = false;
  double stillAtEndSeconds = 0.0;

  double stillSeconds() const;  // of the accelerometer's intervals
  double restSeconds() const;   // of the gyroscope's intervals
};

// The units of a log: the gyroscope sends whole counts on classic boards (or swings to
// hundreds when turned); rad/s otherwise.
BoardUnits EstimateUnits(const FrameLog& frames);

// `frames` in arrival order, already cleaned (KeepUsableFrames).
StillAnalysis FindStillIntervals(const FrameLog& frames,
                                 const StillThresholds& thresholds = StillThresholds{});

}  // namespace ahrs
