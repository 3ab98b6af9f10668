#include "workflow/heading_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace ahrs {
namespace {

constexpr double kRate = 20.0;  // attitude samples per second, as the link hands them on

// Feeds `seconds` of an attitude (yaw as a function of the time into the hold); answers the
// last progress and keeps the pose recorded on the way, if any.
struct Holder {
  explicit Holder(HeadingCheck& held) : check(held) {}
  HeadingCheck& check;
  double now = 0.0;
  std::optional<CheckPose> recorded;

  CheckProgress Hold(double seconds, const std::function<double(double)>& yaw, double pitch,
                     double roll) {
    CheckProgress last;
    recorded.reset();
    const double begin = now;
    for (; now < begin + seconds; now += 1.0 / kRate) {
      last = check.Add({now, yaw(now - begin), pitch, roll});
      if (last.recorded) recorded = last.recorded;
    }
    return last;
  }
  CheckProgress Hold(double seconds, double yaw, double pitch, double roll) {
    return Hold(
        seconds, [yaw](double) { return yaw; }, pitch, roll);
  }
  void Lift() { Hold(0.5, 0.0, 45.0, 30.0); }
};

// A check with the north pose and the edge (yaw 30) recorded, the board lifted.
HeadingCheck Started(bool squares) {
  HeadingCheck check(squares);
  Holder hand(check);
  hand.Hold(4, 5.0, 0, 0);
  hand.Lift();
  hand.Hold(4, 30.0, 0, 0);
  hand.Lift();
  return check;
}

TEST(HeadingCheck, RecognisesEachPoseFromPitchRollAndYawAgainstTheEdge) {
  struct Case {
    double pitch, roll, fromEdge;
    bool squares;
    std::optional<CheckPose> pose;  // recorded; none: nothing recorded, waiting as below
    CheckWait wait;
  };
  const Case cases[] = {
      {0, -90, 0, false, CheckPose::kLeftEdge, CheckWait::kRecorded},
      {2, 178, 3, false, CheckPose::kUpsideDown, CheckWait::kRecorded},
      {0, -179, 0, false, CheckPose::kUpsideDown, CheckWait::kRecorded},
      {-4, 84, 0, false, CheckPose::kRightEdge, CheckWait::kRecorded},
      {0, 0, 178, false, CheckPose::kReversedFlat, CheckWait::kRecorded},
      {0, 180, -176, false, CheckPose::kReversedUpside, CheckWait::kRecorded},
      // Without the square steps a flat pose well off the edge is still along it: a poor
      // calibration may be tens of degrees off.
      {0, 0, 60, false, CheckPose::kFlat, CheckWait::kRecorded},
      {0, 0, 91, true, CheckPose::kSquareRight, CheckWait::kRecorded},
      {0, 0, -88, true, CheckPose::kSquareLeft, CheckWait::kRecorded},
      {0, 0, 30, true, CheckPose::kFlat, CheckWait::kRecorded},
      {15, 0, 0, false, std::nullopt, CheckWait::kTilted},
      {0, 25, 0, false, std::nullopt, CheckWait::kTilted},
      {0, 90, 180, false, std::nullopt, CheckWait::kNotInCheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " roll " << c.roll << " yaw "
                                    << c.fromEdge << (c.squares ? " squares" : ""));
    HeadingCheck check = Started(c.squares);
    Holder hand(check);
    const CheckProgress last = hand.Hold(4, 30.0 + c.fromEdge, c.pitch, c.roll);
    EXPECT_EQ(hand.recorded, c.pose);
    EXPECT_EQ(last.wait, c.wait);
    EXPECT_FALSE(last.why.empty());
  }
}

TEST(HeadingCheck, RecordsOnlyOnceTheYawHasSettled) {
  HeadingCheck check;
  Holder hand(check);
  // The filter pulling the yaw in after a turn: 5 degrees off, a time constant of 1.5 s.
  double settledAt = -1.0, lastProgress = 0.0;
  bool progressRose = true;
  for (double t = 0; t < 20.0 && settledAt < 0; t += 1.0 / kRate) {
    const CheckProgress p = check.Add({t, 10.0 + 5.0 * std::exp(-t / 1.5), 0, 0});
    if (p.recorded) settledAt = t;
    if (t < 3.0) progressRose = progressRose && p.settled >= lastProgress;
    lastProgress = p.settled;
    if (t > 4.0 && !p.recorded) {
      EXPECT_NE(p.why.find("still moving"), std::string::npos);
    }
  }
  EXPECT_TRUE(progressRose);
  // 5 exp(-t/1.5) moves 0.1 degree between half windows only after about 7 s.
  EXPECT_GT(settledAt, 6.0);
  EXPECT_LT(settledAt, 10.0);
  ASSERT_EQ(check.Recorded().size(), 1u);
  EXPECT_EQ(check.Recorded()[0].pose, CheckPose::kNorth);
  EXPECT_NEAR(check.Recorded()[0].yaw, 10.0, 0.1);
  // Held on, it is not recorded again until the board leaves the pose.
  hand.now = settledAt + 0.05;
  EXPECT_EQ(hand.Hold(5, 10.0, 0, 0).wait, CheckWait::kRecorded);
  EXPECT_FALSE(hand.recorded);
}

TEST(HeadingCheck, KeepsThePoseDoneLastAndSaysWhyItWaits) {
  HeadingCheck check = Started(false);
  Holder hand(check);
  hand.Hold(4, 31.5, 0, 0);
  hand.Lift();
  ASSERT_EQ(check.Recorded().size(), 2u);
  EXPECT_NEAR(check.Recorded()[1].yaw, 31.5, 1e-9);
  EXPECT_EQ(check.Missing().size(), 5u);

  // A yaw that keeps drifting is never recorded, and says so after 30 s.
  const CheckProgress drifting = hand.Hold(
      31, [](double t) { return 200.0 + 0.2 * t; }, 0, 180);
  EXPECT_FALSE(hand.recorded);
  EXPECT_EQ(drifting.wait, CheckWait::kNeverSettles);
  EXPECT_NE(drifting.why.find("not settled"), std::string::npos);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CheckProgress noYaw = hand.Hold(4, nan, 0, -90);
  EXPECT_EQ(noYaw.wait, CheckWait::kNoAngles);
  EXPECT_FALSE(hand.recorded);
}

std::vector<RecordedPose> Poses(double north, double flat, double left, double upside, double right,
                                double reversedFlat, double reversedUpside) {
  const std::pair<CheckPose, double> yaws[] = {{CheckPose::kNorth, north},
                                               {CheckPose::kFlat, flat},
                                               {CheckPose::kLeftEdge, left},
                                               {CheckPose::kUpsideDown, upside},
                                               {CheckPose::kRightEdge, right},
                                               {CheckPose::kReversedFlat, reversedFlat},
                                               {CheckPose::kReversedUpside, reversedUpside}};
  std::vector<RecordedPose> poses;
  for (const auto& [pose, yaw] : yaws) {
    RecordedPose recorded;
    recorded.pose = pose;
    recorded.yaw = yaw;
    poses.push_back(recorded);
  }
  return poses;
}

TEST(HeadingCheck, JudgesTheDeviationsOfTheRollsAndTheReversal) {
  // Right everywhere, across the 180 degree seam.
  HeadingCheckResult right = JudgeHeadingCheck(Poses(2, 170, 170, 170, 170, -10, -10));
  ASSERT_TRUE(right.error.empty()) << right.error;
  EXPECT_NEAR(right.rmsDegrees, 0.0, 1e-9);
  EXPECT_EQ(right.verdict, Verdict::kGood);
  EXPECT_TRUE(right.advice.empty());

  // Rolls at 28, 32, 30, 30 (mean 30): deviations -2, +2, 0, 0; reversals off by 1 and -3.
  HeadingCheckResult off = JudgeHeadingCheck(Poses(-5, 28, 32, 30, 30, 209, 207));
  ASSERT_TRUE(off.error.empty()) << off.error;
  EXPECT_NEAR(off.worstDegrees, 3.0, 1e-9);
  EXPECT_NEAR(off.rmsDegrees, std::sqrt((4.0 + 4.0 + 1.0 + 9.0) / 6.0), 1e-9);
  EXPECT_EQ(off.verdict, Verdict::kFair);
  ASSERT_EQ(off.poses.size(), 7u);
  EXPECT_FALSE(off.poses[0].deviation);  // the north pose is no deviation
  EXPECT_NEAR(*off.poses[1].deviation, -2.0, 1e-9);

  // Consistent everywhere but 180 degrees off north: only the north pose sees it.
  HeadingCheckResult inverted = JudgeHeadingCheck(Poses(178, 30, 30, 30, 30, 210, 210));
  EXPECT_EQ(inverted.verdict, Verdict::kPoor);
  EXPECT_NE(inverted.advice.find("inverted or wrongly wired magnetometer"), std::string::npos);

  HeadingCheckResult frozen = JudgeHeadingCheck(Poses(0, 0, 0, 0, 0, 0, 0));
  EXPECT_NE(frozen.error.find("no magnetometer"), std::string::npos);
  std::vector<RecordedPose> few = Poses(0, 30, 30, 30, 30, 210, 210);
  few.pop_back();
  HeadingCheckResult missing = JudgeHeadingCheck(few);
  EXPECT_NE(missing.error.find("upside down, turned end for end"), std::string::npos);
  EXPECT_TRUE(missing.poses.empty());
}

}  // namespace
}  // namespace ahrs
