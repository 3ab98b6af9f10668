#pragma once
// A capture's timeline, as data for a picture of why its holds counted or not: the
// accelerometer's |a| (in g) and the gyroscope's rate off its offset (in deg/s) against time,
// the still intervals with their faces, the intervals at rest, and the stretches of windows
// that were refused with the reason.

#include <string>
#include <vector>

#include "workflow/frame_log.h"
#include "workflow/still_intervals.h"

namespace ahrs {

struct TimelinePoint {
  double t = 0.0;        // seconds from the first frame
  float accelG = 0.0f;   // |a| in g
  float rateDps = 0.0f;  // |gyroscope - offset estimate| in deg/s
};

struct TimelineSpan {
  double start = 0.0;  // seconds from the first frame
  double end = 0.0;
  std::string label;  // a face ("+z"), or why the windows were refused
};

struct CaptureTimeline {
  double duration = 0.0;  // seconds
  std::vector<TimelinePoint> points;
  std::vector<TimelineSpan> intervals;  // the accelerometer's, labelled with their face
  std::vector<TimelineSpan> rest;       // the gyroscope's
  std::vector<TimelineSpan> refused;    // "moving", "trembling", "gyroscope not at rest"
};

// The timeline of `frames` (cleaned, as FindStillIntervals took them) and their analysis.
// Long captures are thinned to at most `maxPoints` points, each keeping its stretch's
// farthest |a| from 1 g and its largest rate, so no jerk disappears from the picture.
CaptureTimeline MakeCaptureTimeline(const FrameLog& frames, const StillAnalysis& still,
                                    std::size_t maxPoints = 3000);

}  // namespace ahrs
