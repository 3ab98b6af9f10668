#pragma once
// What a running whole-board capture has so far, for the operator who follows it: whether
// the board lies still now, which faces have a kept still interval, how many intervals and
// still seconds there are. It runs the still-interval search over the whole capture each
// time (a few milliseconds at 10000 frames), so what it shows is exactly what the
// calibration will find when the capture ends.

#include <array>
#include <string>
#include <vector>

#include "workflow/board_calibration.h"
#include "workflow/frame_log.h"

namespace ahrs {

// The seconds the operator is asked to hold still at the start and on each face.
inline constexpr double kFirstHoldSeconds = 3.0;
inline constexpr double kFaceHoldSeconds = 2.0;

struct CaptureGuide {
  double seconds = 0.0;  // frame time from the first frame to the last
  bool stillNow = false;
  double stillFor = 0.0;   // seconds of the present still run; 0 when moving
  bool firstHold = false;  // the capture began with a hold long enough to measure the noise
  std::array<bool, kFaces> faces{};  // in kFaceNames order
  int intervals = 0;
  double stillSeconds = 0.0;

  int facesHeld() const;
  bool allFaces() const { return facesHeld() == kFaces; }
  // The faces without a kept interval, in kFaceNames order.
  std::vector<int> missingFaces() const;
};

// `frames` as the capture holds them (unusable frames are left out here).
CaptureGuide GuideCapture(const FrameLog& frames);

}  // namespace ahrs
