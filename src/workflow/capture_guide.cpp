#include "workflow/capture_guide.h"

#include <algorithm>

namespace ahrs {

int CaptureGuide::facesHeld() const {
  return static_cast<int>(std::count(faces.begin(), faces.end(), true));
}

std::vector<int> CaptureGuide::missingFaces() const {
  std::vector<int> missing;
  for (int f = 0; f < kFaces; ++f) {
    if (!faces[static_cast<std::size_t>(f)]) missing.push_back(f);
  }
  return missing;
}

CaptureGuide GuideCapture(const FrameLog& frames) {
  CaptureGuide guide;
  if (frames.empty()) return guide;
  DropReport drops;
  const FrameLog kept = KeepUsableFrames(frames, drops);
  guide.seconds = frames.back().t - frames.front().t;
  if (kept.empty()) return guide;
  const StillAnalysis still = FindStillIntervals(kept);
  // A still run that stopped at a dropped frame has not ended: the frames after it count.
  const bool keptUpToNow = kept.back().t >= frames.back().t;
  guide.stillNow = still.stillAtEnd && keptUpToNow;
  guide.stillFor = guide.stillNow ? still.stillAtEndSeconds : 0.0;
  guide.firstHold = still.firstHold;
  guide.faces = HeldFaces(still);
  guide.intervals = static_cast<int>(still.intervals.size());
  guide.stillSeconds = still.stillSeconds();
  return guide;
}

}  // namespace ahrs
