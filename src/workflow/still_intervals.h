#pragma once
// Still moments of a capture: where the board lay still long enough that the accelerometer
// read gravity alone and the gyroscope read its offset alone.
//
// Method. Windows of 0.5 s start every 0.1 s of frame time. A window is still when
//   - each accelerometer axis's standard deviation is at most max(2 sigma_a, 1.5 counts),
//   - the mean |a| of its two halves differs by at most 5 counts,
//   - each gyroscope axis's mean lies within 1 deg/s of the offset estimate and its
//     standard deviation is at most max(2 sigma_g, 0.1 deg/s),
// with counts scaled to the board's counts per g and deg/s to its gyroscope units. sigma_a
// and sigma_g (the sensors' noise) and the first offset estimate come from the hold at the
// start of the capture, else from the quietest windows; the noise is capped at what a
// resting sensor shows, so a capture held in a trembling hand throughout is not still. Overlapping
// still windows join into runs; a run trimmed by 0.2 s at each end (where the hand lets go or takes
// hold) counts as an interval when at least 1 s is left. Everything is measured on the frames'
// arrival times, never on frame counts, so dropped frames and jitter do not bend it.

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

struct StillInterval {
  double start = 0.0;  // seconds, frame time
  double end = 0.0;
  int frames = 0;
  std::array<double, 3> accelMean{};
  std::array<double, 3> gyroMean{};
  std::array<double, 3> gyroStd{};  // standard deviation of single frames

  double duration() const { return end - start; }
};

// Thresholds, in counts and deg/s at 256 counts per g; see the header comment.
struct StillThresholds {
  double window = 0.5;             // seconds
  double windowStep = 0.1;         // seconds between window starts
  double trim = 0.2;               // seconds cut from each end of a run
  double minimumInterval = 1.0;    // seconds left after trimming
  double accelNoiseFactor = 2.0;   // times sigma_a
  double accelStdFloor = 1.5;      // counts
  double accelHalvesChange = 5.0;  // counts
  double gyroOffsetBand = 1.0;     // deg/s
  double gyroNoiseFactor = 2.0;    // times sigma_g
  double gyroStdFloor = 0.1;       // deg/s
  double firstHoldMinimum = 2.0;   // seconds of quiet at the start that count as the hold
};

struct StillAnalysis {
  BoardUnits units;
  double accelNoise = 0.0;  // sigma_a, counts
  double gyroNoise = 0.0;   // sigma_g, gyroscope units
  std::array<double, 3> gyroOffsetEstimate{};
  bool firstHold = false;  // the noise came from the hold at the start
  int windows = 0;
  int stillWindows = 0;
  // Windows that were still but for the accelerometer's noise (up to five times the
  // threshold): a board held in a trembling hand rather than resting.
  int tremblingWindows = 0;
  std::vector<StillInterval> intervals;
  // Whether the board lies still at the end of the frames (the last window that fits is
  // still, and none is missing after it), and for how long it has, in seconds: what a live
  // capture tells the operator who is holding it.
  bool stillAtEnd = false;
  double stillAtEndSeconds = 0.0;

  double stillSeconds() const;
};

// The units of a log: the gyroscope sends whole counts on classic boards (or swings to
// hundreds when turned); rad/s otherwise.
BoardUnits EstimateUnits(const FrameLog& frames);

// `frames` in arrival order, already cleaned (KeepUsableFrames).
StillAnalysis FindStillIntervals(const FrameLog& frames,
                                 const StillThresholds& thresholds = StillThresholds{});

}  // namespace ahrs
