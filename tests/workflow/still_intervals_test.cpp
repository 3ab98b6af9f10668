#include "workflow/still_intervals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/synthetic_samples.h"
#include "workflow/capture_timeline.h"

namespace ahrs {
namespace {

// Frames at 50 Hz (t = i / 50 exactly) of a board lying upside down until `flip` frames have
// passed, then right side up: the board turned over between two frames.
FrameLog FlippedHolds(int flip, int total) {
  testing::SampleWalker random(3);
  FrameLog frames;
  for (int i = 0; i < total; ++i) {
    RawFrame f;
    f.t = i / 50.0;
    const double z = i < flip ? -245.0 : 267.0;
    const double reading[3] = {-12.0, 9.0, z};
    for (std::size_t k = 0; k < 3; ++k) {
      f.accel[k] = static_cast<float>(std::nearbyint(reading[k] + random.Normal()));
      f.gyro[k] = static_cast<float>(std::nearbyint(-20.0 + random.Normal()));
      f.magn[k] = 100.0f;
    }
    frames.push_back(f);
  }
  return frames;
}

// Windows start every 0.1 s: with the flip after the frame at exactly 3 s, the last window
// of the first hold ends where the first window of the second begins. Touching is not
// overlapping, and the two holds stay two intervals whatever the flip's place.
TEST(StillIntervalsTest, AFlipBetweenTwoHoldsNeverJoinsThem) {
  for (int flip : {151, 158}) {  // on a window boundary, and 0.14 s later
    SCOPED_TRACE(flip);
    const StillAnalysis still = FindStillIntervals(FlippedHolds(flip, 500));
    ASSERT_EQ(still.intervals.size(), 2u);
    ASSERT_EQ(still.restIntervals.size(), 2u);
    for (const auto* list : {&still.intervals, &still.restIntervals}) {
      EXPECT_NEAR((*list)[0].accelMean[2], -245.0, 0.5);
      EXPECT_NEAR((*list)[1].accelMean[2], 267.0, 0.5);
      EXPECT_LT((*list)[0].end, flip / 50.0);
      EXPECT_GT((*list)[1].start, flip / 50.0);
    }
  }
}

// The timeline of the same capture: both holds labelled with their face, at rest, and the
// windows across the flip refused as moving.
TEST(CaptureTimelineTest, ShowsTheHoldsTheirFacesAndWhyTheFlipWasRefused) {
  const FrameLog frames = FlippedHolds(151, 500);
  const StillAnalysis still = FindStillIntervals(frames);
  const CaptureTimeline timeline = MakeCaptureTimeline(frames, still, 100);
  EXPECT_NEAR(timeline.duration, 499 / 50.0, 1e-9);
  EXPECT_LE(timeline.points.size(), 100u);
  // Thinned, the flip's frames still show: the farthest |a| from 1 g of each stretch is kept.
  const auto extreme = std::max_element(
      timeline.points.begin(), timeline.points.end(),
      [](const TimelinePoint& a, const TimelinePoint& b) { return a.accelG < b.accelG; });
  EXPECT_GT(extreme->accelG, 0.9f);
  ASSERT_EQ(timeline.intervals.size(), 2u);
  EXPECT_EQ(timeline.intervals[0].label, "-z");
  EXPECT_EQ(timeline.intervals[1].label, "+z");
  EXPECT_EQ(timeline.rest.size(), 2u);
  ASSERT_EQ(timeline.refused.size(), 1u);
  EXPECT_EQ(timeline.refused[0].label, "moving");
  EXPECT_LT(timeline.refused[0].start, 151 / 50.0);
  EXPECT_GT(timeline.refused[0].end, 151 / 50.0);
}

}  // namespace
}  // namespace ahrs
