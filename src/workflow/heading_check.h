#pragma once
// The heading check: the yaw a board streams, judged with nothing but a straight edge.
//
// The operator holds the board's X along the edge in four rolls (flat, on its left edge,
// upside down, on its right edge), turns it end for end along the same edge (flat and upside
// down), optionally turns it in 90 degree steps against a square corner, and points X roughly
// north once, flat. A right calibration gives the same yaw in every roll, 180 degrees more
// end for end and 90 degrees per square step; what it gives instead is each pose's deviation.
// The north pose is only a gross check: it catches a magnetometer read 180 degrees off, which
// no relative pose can see. Methods and thresholds: docs/methods.md, "Heading check".
//
// Poses are recognised from pitch and roll; the flat poses from their yaw against the edge's
// direction (the yaw of the first pose taken along the edge): within 90 degrees of it along
// the edge, beyond that end for end (45 degrees each way with the square steps). The north
// pose is the first flat pose held (the procedure starts with it), so that it needs no yaw to
// be recognised: a board whose yaw is wrong is what it is there to catch.

#include <optional>
#include <string>
#include <vector>

#include "workflow/capture_quality.h"

namespace ahrs {

enum class CheckPose {
  kNorth,           // flat, X roughly north
  kFlat,            // X along the edge, flat: the reference
  kLeftEdge,        // on its left edge (roll -90)
  kUpsideDown,      // roll 180
  kRightEdge,       // on its right edge (roll +90)
  kReversedFlat,    // turned end for end along the edge, flat
  kReversedUpside,  // turned end for end, upside down
  kSquareRight,     // flat, turned 90 degrees right against a square corner
  kSquareLeft,      // flat, turned 90 degrees left
};
inline constexpr int kCheckPoseCount = 9;
const char* CheckPoseName(CheckPose pose);  // "on its left edge", ...
const char* CheckPoseKey(CheckPose pose);   // "left_edge", ... (for JSON)

// Thresholds, with their reasons in docs/methods.md.
struct HeadingCheckLimits {
  double rollToleranceDegrees = 10.0;   // from the pose's nominal roll
  double pitchToleranceDegrees = 10.0;  // from level
  // Settled: over the last window the yaw's mean moved less than settleDriftDegrees from its
  // first half to its second, and no sample left a band of settleSpanDegrees.
  double settleWindowSeconds = 3.0;
  double settleDriftDegrees = 0.1;
  double settleSpanDegrees = 1.5;
  // After a pose is recorded the board must leave it (another pose, a tilt, or the yaw moved
  // this far) before it is recorded again.
  double leaveYawDegrees = 20.0;
  double neverSettlesSeconds = 30.0;  // held this long in a pose without settling
  double goodDegrees = 1.0;           // RMS deviation
  double fairDegrees = 3.0;
  double northGrossDegrees = 90.0;  // the north pose's yaw beyond this: axes wrong
  double northRoughDegrees = 30.0;  // beyond this: worth a look
};

struct AttitudeSample {
  double seconds = 0.0;
  double yaw = 0.0;  // degrees, as the board streams them
  double pitch = 0.0;
  double roll = 0.0;
};

// Why the check is waiting, for the guidance line.
enum class CheckWait {
  kNoPose,        // no sample yet, or between poses
  kNoAngles,      // the yaw is not a number
  kTilted,        // held off every pose
  kNotInCheck,    // a pose the check does not use (on an edge end for end)
  kSettling,      // in a pose, the window filling or the yaw still moving
  kNeverSettles,  // in a pose for neverSettlesSeconds and still moving
  kRecorded,      // just recorded: move on to the next pose
};

struct CheckProgress {
  std::optional<CheckPose> pose;  // the pose held, when recognised
  double settled = 0.0;           // 0 to 1
  CheckWait wait = CheckWait::kNoPose;
  std::string why;                    // one line for the operator
  std::optional<CheckPose> recorded;  // set on the sample that recorded a pose
};

struct RecordedPose {
  CheckPose pose = CheckPose::kFlat;
  double yaw = 0.0;  // the mean of the settled window's second half
  double pitch = 0.0;
  double roll = 0.0;
  double seconds = 0.0;  // when it was recorded
};

class HeadingCheck {
 public:
  explicit HeadingCheck(bool squareSteps = false, HeadingCheckLimits limits = {});

  CheckProgress Add(const AttitudeSample& sample);
  // The latest recording of each pose, in the poses' order.
  std::vector<RecordedPose> Recorded() const;
  // The poses still needed (the square steps only when asked for).
  std::vector<CheckPose> Missing() const;
  bool Complete() const { return Missing().empty(); }
  const CheckProgress& Progress() const { return progress_; }
  const HeadingCheckLimits& Limits() const { return limits_; }

 private:
  std::optional<CheckPose> Recognise(const AttitudeSample& sample, CheckProgress& progress) const;
  void Restart(std::optional<CheckPose> pose, double seconds);

  bool squareSteps_;
  HeadingCheckLimits limits_;
  std::vector<std::optional<RecordedPose>> recorded_;
  std::optional<double> edgeYaw_;  // the edge's direction: the first pose along it
  // The pose being held and its samples since it was first seen.
  std::optional<CheckPose> holding_;
  double holdingSince_ = 0.0;
  std::vector<AttitudeSample> window_;
  // The pose last recorded, until the board leaves it.
  std::optional<RecordedPose> leaving_;
  CheckProgress progress_;
};

struct PoseDeviation {
  RecordedPose recorded;
  std::optional<double> deviation;  // degrees; none for the north pose
};

struct HeadingCheckResult {
  std::string error;  // set when there is no figure to give; nothing else is then meaningful
  std::vector<PoseDeviation> poses;
  double rmsDegrees = 0.0;
  double worstDegrees = 0.0;
  std::optional<double> northYaw;
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // empty only for a good verdict with a plausible north
};

// The deviations of a check's recordings; an error when required poses are missing or the
// yaw never changed between poses (no magnetometer, or angles from something else).
HeadingCheckResult JudgeHeadingCheck(const std::vector<RecordedPose>& recorded,
                                     bool squareSteps = false,
                                     const HeadingCheckLimits& limits = {});

// -180 < result <= 180.
double WrapDegrees180(double degrees);

}  // namespace ahrs
