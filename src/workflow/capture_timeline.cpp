#include "workflow/capture_timeline.h"

#include <algorithm>
#include <cmath>

#include "workflow/board_calibration.h"

namespace ahrs {
namespace {

constexpr double kWindowSeconds = StillThresholds{}.window;

const char* RefusalName(WindowState state) {
  switch (state) {
    case WindowState::kSteady:
      return "gyroscope not at rest";
    case WindowState::kTrembling:
      return "trembling";
    case WindowState::kMoving:
      return "moving";
    case WindowState::kAtRest:
      break;
  }
  return "";
}

double Length(const std::array<float, 3>& v) {
  return std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                   static_cast<double>(v[2]) * v[2]);
}

}  // namespace

CaptureTimeline MakeCaptureTimeline(const FrameLog& frames, const StillAnalysis& still,
                                    std::size_t maxPoints) {
  CaptureTimeline timeline;
  if (frames.empty()) return timeline;
  const double t0 = frames.front().t;
  timeline.duration = frames.back().t - t0;
  const double countsPerG = still.units.countsPerG > 0.0 ? still.units.countsPerG : 256.0;
  const double perDegree = still.units.gyroPerDegree;
  const std::size_t stride = std::max<std::size_t>(
      1, (frames.size() + maxPoints - 1) / std::max<std::size_t>(1, maxPoints));
  timeline.points.reserve(frames.size() / stride + 1);
  for (std::size_t begin = 0; begin < frames.size(); begin += stride) {
    const std::size_t end = std::min(frames.size(), begin + stride);
    TimelinePoint point;
    point.t = frames[begin].t - t0;
    double farthest = -1.0;
    for (std::size_t i = begin; i < end; ++i) {
      const double g = Length(frames[i].accel) / countsPerG;
      if (std::fabs(g - 1.0) > farthest) {
        farthest = std::fabs(g - 1.0);
        point.accelG = static_cast<float>(g);
      }
      std::array<float, 3> rate{};
      for (std::size_t k = 0; k < 3; ++k) {
        rate[k] = static_cast<float>((frames[i].gyro[k] - still.gyroOffsetEstimate[k]) / perDegree);
      }
      point.rateDps = std::max(point.rateDps, static_cast<float>(Length(rate)));
    }
    timeline.points.push_back(point);
  }
  for (const StillInterval& interval : still.intervals) {
    const int face = FaceOf(interval.accelMean);
    timeline.intervals.push_back({interval.start - t0, interval.end - t0,
                                  face >= 0 ? kFaceNames[static_cast<std::size_t>(face)] : "tilt"});
  }
  for (const StillInterval& interval : still.restIntervals) {
    timeline.rest.push_back({interval.start - t0, interval.end - t0, "at rest"});
  }
  // Refused windows of one reason in a row make one span.
  for (const StillWindow& w : still.windowStates) {
    if (w.state == WindowState::kAtRest) continue;
    const std::string reason = RefusalName(w.state);
    const double start = w.start - t0;
    TimelineSpan* last = timeline.refused.empty() ? nullptr : &timeline.refused.back();
    if (last && last->label == reason && start <= last->end + 1e-9) {
      last->end = start + kWindowSeconds;
    } else {
      timeline.refused.push_back({start, start + kWindowSeconds, reason});
    }
  }
  return timeline;
}

}  // namespace ahrs
