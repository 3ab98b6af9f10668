#include "workflow/capture_guide.h"

#include <gtest/gtest.h>

#include "support/synthetic_board.h"
#include "workflow/face_names.h"

namespace ahrs {
namespace {

using testing::MakeBoardFrames;
using testing::SyntheticBoard;

// The frames of a capture up to `seconds`, as a live capture holds them at that moment.
FrameLog Until(const FrameLog& frames, double seconds) {
  FrameLog prefix;
  for (const RawFrame& f : frames) {
    if (f.t > seconds) break;
    prefix.push_back(f);
  }
  return prefix;
}

constexpr std::array<bool, kFaces> kOnlyZDown = {false, false, false, false, true, false};

// The synthetic board holds +z for 3 s, then turns for 2 s and holds each next pose for 2 s:
// pose p (from 1) lies still from 4p + 1 s to 4p + 3 s; pose 1 is +x, pose 2 lies between
// faces.
TEST(CaptureGuideTest, FollowsHoldsAndTurnsAsTheCaptureGoesOn) {
  const FrameLog frames = MakeBoardFrames(SyntheticBoard{});
  struct Case {
    double seconds;
    bool stillNow;
    double stillForAtLeast, stillForAtMost;
    int intervals;
    std::array<bool, kFaces> faces;
  };
  const Case cases[] = {
      {0.4, false, 0.0, 0.0, 0, {}},          // no whole window yet
      {1.0, true, 0.5, 1.0, 0, {}},           // holding, too short to keep
      {2.0, true, 1.5, 2.0, 1, kOnlyZDown},   // the first hold is kept
      {4.0, false, 0.0, 0.0, 1, kOnlyZDown},  // turning
      {6.0, true, 0.4, 1.0, 1, kOnlyZDown},   // on +x, not kept yet
      {7.2, false, 0.0, 0.0, 2, {true, false, false, false, true, false}},
      {11.5, false, 0.0, 0.0, 3, {true, false, false, false, true, false}},  // between faces
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const CaptureGuide guide = GuideCapture(Until(frames, c.seconds));
    EXPECT_EQ(guide.stillNow, c.stillNow);
    EXPECT_GE(guide.stillFor, c.stillForAtLeast);
    EXPECT_LE(guide.stillFor, c.stillForAtMost);
    EXPECT_EQ(guide.intervals, c.intervals);
    EXPECT_EQ(guide.faces, c.faces);
  }
}

TEST(CaptureGuideTest, AtTheEndAgreesWithTheCalibrationOfTheSameFrames) {
  const FrameLog frames = MakeBoardFrames(SyntheticBoard{});
  const CaptureGuide guide = GuideCapture(frames);
  const BoardCalibration board = CalibrateBoard(frames);
  EXPECT_TRUE(guide.allFaces());
  EXPECT_TRUE(guide.missingFaces().empty());
  EXPECT_TRUE(guide.firstHold);
  EXPECT_EQ(guide.faces, board.accelerometer.faces);
  EXPECT_EQ(guide.intervals, board.accelerometer.intervals);
  EXPECT_DOUBLE_EQ(guide.stillSeconds, board.still.stillSeconds());
}

TEST(CaptureGuideTest, AnUnusableLastFrameIsNotStillness) {
  FrameLog frames = Until(MakeBoardFrames(SyntheticBoard{}), 2.0);
  ASSERT_TRUE(GuideCapture(frames).stillNow);
  frames.back().accel[2] = kAccelLimit;  // the sensor at its limit: the board was knocked
  EXPECT_FALSE(GuideCapture(frames).stillNow);
}

// The window's timer takes several frames per tick and stamps them all with its time.
TEST(CaptureGuideTest, FramesStampedInBurstsFindTheSameHolds) {
  const FrameLog frames = MakeBoardFrames(SyntheticBoard{});
  FrameLog bursts = frames;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    bursts[i].t = frames[std::min(bursts.size() - 1, i / 5 * 5 + 4)].t;
  }
  const CaptureGuide steady = GuideCapture(frames);
  const CaptureGuide burst = GuideCapture(bursts);
  EXPECT_EQ(burst.intervals, steady.intervals);
  EXPECT_EQ(burst.faces, steady.faces);
  EXPECT_NEAR(burst.stillSeconds, steady.stillSeconds, 0.1 * steady.intervals);
}

TEST(CaptureGuideTest, MissingFacesAndTheirTitles) {
  CaptureGuide guide;
  guide.faces = {true, true, false, true, true, false};
  EXPECT_EQ(guide.facesHeld(), 4);
  EXPECT_EQ(guide.missingFaces(), (std::vector<int>{2, 5}));
  EXPECT_TRUE(GuideCapture({}).missingFaces().size() == kFaces);
}

// Each face is named by how the board lies when its accelerometer reads that face (the
// firmware's frame: X forward, Y right, Z down; a board lying flat reads z = +1 g).
TEST(FaceNameTest, NamesHowTheBoardLiesForTheReadingOfEachFace) {
  const struct {
    std::array<double, 3> reading;
    const char* name;
    const char* label;
  } cases[] = {
      {{0, 0, 256}, "flat, components up (Z down)", "flat"},
      {{0, 0, -256}, "upside down (Z up)", "upside down"},
      {{256, 0, 0}, "on its front edge (X down)", "front edge"},
      {{-256, 0, 0}, "on its back edge (X up)", "back edge"},
      {{0, 256, 0}, "on its right edge (Y down)", "right edge"},
      {{0, -256, 0}, "on its left edge (Y up)", "left edge"},
  };
  for (const auto& c : cases) {
    const int face = FaceOf(c.reading);
    EXPECT_EQ(FaceName(face), c.name);
    EXPECT_EQ(FaceName(face, FaceWording::kLabel), c.label);
  }
  EXPECT_EQ(FaceName(6), "?");
}

}  // namespace
}  // namespace ahrs
