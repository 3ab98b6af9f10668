#include "workflow/heading_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ahrs {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

std::string Degrees(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::string(text) + "\xC2\xB0";
}

bool IsRequired(CheckPose pose, bool squareSteps) {
  return squareSteps || (pose != CheckPose::kSquareRight && pose != CheckPose::kSquareLeft);
}

// The rolls a pose is held in, in the order of CheckPose from kFlat on.
enum class Roll { kFlat, kLeftEdge, kUpsideDown, kRightEdge };

}  // namespace

double WrapDegrees180(double degrees) {
  double wrapped = std::remainder(degrees, 360.0);
  if (wrapped <= -180.0) wrapped += 360.0;
  return wrapped;
}

const char* CheckPoseName(CheckPose pose) {
  switch (pose) {
    case CheckPose::kNorth:
      return "flat, X pointing north";
    case CheckPose::kFlat:
      return "flat along the edge";
    case CheckPose::kLeftEdge:
      return "on its left edge along the edge";
    case CheckPose::kUpsideDown:
      return "upside down along the edge";
    case CheckPose::kRightEdge:
      return "on its right edge along the edge";
    case CheckPose::kReversedFlat:
      return "flat, turned end for end";
    case CheckPose::kReversedUpside:
      return "upside down, turned end for end";
    case CheckPose::kSquareRight:
      return "flat, turned 90 degrees right";
    case CheckPose::kSquareLeft:
      return "flat, turned 90 degrees left";
  }
  return "";
}

const char* CheckPoseKey(CheckPose pose) {
  switch (pose) {
    case CheckPose::kNorth:
      return "north";
    case CheckPose::kFlat:
      return "flat";
    case CheckPose::kLeftEdge:
      return "left_edge";
    case CheckPose::kUpsideDown:
      return "upside_down";
    case CheckPose::kRightEdge:
      return "right_edge";
    case CheckPose::kReversedFlat:
      return "reversed_flat";
    case CheckPose::kReversedUpside:
      return "reversed_upside_down";
    case CheckPose::kSquareRight:
      return "square_right";
    case CheckPose::kSquareLeft:
      return "square_left";
  }
  return "";
}

HeadingCheck::HeadingCheck(bool squareSteps, HeadingCheckLimits limits)
    : squareSteps_(squareSteps), limits_(limits), recorded_(kCheckPoseCount) {}

std::optional<CheckPose> HeadingCheck::Recognise(const AttitudeSample& sample,
                                                 CheckProgress& progress) const {
  if (!std::isfinite(sample.yaw) || !std::isfinite(sample.pitch) || !std::isfinite(sample.roll)) {
    progress.wait = CheckWait::kNoAngles;
    progress.why = "the board sends no yaw (not a number): is its magnetometer there?";
    return std::nullopt;
  }
  constexpr std::array<double, 4> kNominalRoll{0.0, -90.0, 180.0, 90.0};
  int nearest = 0;
  for (int i = 1; i < 4; ++i) {
    if (std::fabs(WrapDegrees180(sample.roll - kNominalRoll[i])) <
        std::fabs(WrapDegrees180(sample.roll - kNominalRoll[nearest]))) {
      nearest = i;
    }
  }
  const double rollOff = std::fabs(WrapDegrees180(sample.roll - kNominalRoll[nearest]));
  if (std::fabs(sample.pitch) > limits_.pitchToleranceDegrees ||
      rollOff > limits_.rollToleranceDegrees) {
    progress.wait = CheckWait::kTilted;
    progress.why = "held off every pose (pitch " + Degrees(sample.pitch, 0) + ", roll " +
                   Degrees(sample.roll, 0) +
                   "): set it flat, on an edge or upside down along the edge, level within " +
                   Degrees(limits_.pitchToleranceDegrees, 0);
    return std::nullopt;
  }
  const auto roll = static_cast<Roll>(nearest);
  if (roll == Roll::kFlat && !recorded_[static_cast<int>(CheckPose::kNorth)]) {
    return CheckPose::kNorth;
  }
  const CheckPose along = static_cast<CheckPose>(static_cast<int>(CheckPose::kFlat) + nearest);
  if (!edgeYaw_) return along;
  const double fromEdge = WrapDegrees180(sample.yaw - *edgeYaw_);
  if (roll == Roll::kFlat && squareSteps_) {
    if (std::fabs(fromEdge) <= 45.0) return CheckPose::kFlat;
    if (std::fabs(fromEdge) >= 135.0) return CheckPose::kReversedFlat;
    return fromEdge > 0 ? CheckPose::kSquareRight : CheckPose::kSquareLeft;
  }
  if (std::fabs(fromEdge) < 90.0) return along;
  if (roll == Roll::kFlat) return CheckPose::kReversedFlat;
  if (roll == Roll::kUpsideDown) return CheckPose::kReversedUpside;
  progress.wait = CheckWait::kNotInCheck;
  progress.why = "on an edge end for end is not part of the check: turn it back along the edge";
  return std::nullopt;
}

void HeadingCheck::Restart(std::optional<CheckPose> pose, double seconds) {
  holding_ = pose;
  holdingSince_ = seconds;
  window_.clear();
}

CheckProgress HeadingCheck::Add(const AttitudeSample& sample) {
  CheckProgress progress;
  const std::optional<CheckPose> pose = Recognise(sample, progress);
  progress.pose = pose;
  if (leaving_) {
    // Still lying as recorded (whatever the same attitude would now be taken for: after the
    // north pose, a flat pose is the edge's).
    if (std::fabs(WrapDegrees180(sample.roll - leaving_->roll)) < limits_.rollToleranceDegrees &&
        std::fabs(sample.pitch - leaving_->pitch) < limits_.pitchToleranceDegrees &&
        std::fabs(WrapDegrees180(sample.yaw - leaving_->yaw)) < limits_.leaveYawDegrees) {
      progress.pose = leaving_->pose;
      progress.wait = CheckWait::kRecorded;
      progress.settled = 1.0;
      progress.why = std::string("recorded ") + CheckPoseName(leaving_->pose) +
                     ": lift it and set it down in the next pose";
      return progress_ = progress;
    }
    leaving_.reset();
  }
  if (!pose) {
    Restart(std::nullopt, sample.seconds);
    return progress_ = progress;
  }
  if (pose != holding_) Restart(pose, sample.seconds);
  window_.push_back(sample);
  const double window = limits_.settleWindowSeconds;
  const double since = sample.seconds - window;
  window_.erase(window_.begin(),
                std::find_if(window_.begin(), window_.end(),
                             [since](const AttitudeSample& s) { return s.seconds >= since; }));
  const double held = sample.seconds - holdingSince_;
  progress.wait = CheckWait::kSettling;
  const std::string name = CheckPoseName(*pose);
  if (held < window || window_.size() < 4) {
    // Filling the window is the first half of the way; the yaw coming to rest the second.
    progress.settled = 0.5 * std::clamp(held / window, 0.0, 1.0);
    progress.why = "hold it still, " + name + ": settling";
    return progress_ = progress;
  }
  // Angles unwrapped around the window's first sample, so that a yaw or roll near 180
  // averages right.
  const AttitudeSample& first = window_.front();
  const double middle = sample.seconds - window / 2.0;
  double sum[2] = {0, 0}, pitch = 0.0, roll = 0.0;
  int count[2] = {0, 0};
  double lowest = 0.0, highest = 0.0;
  for (const AttitudeSample& s : window_) {
    const double yaw = WrapDegrees180(s.yaw - first.yaw);
    lowest = std::min(lowest, yaw);
    highest = std::max(highest, yaw);
    const int half = s.seconds < middle ? 0 : 1;
    sum[half] += yaw;
    ++count[half];
    if (half == 1) {
      pitch += s.pitch;
      roll += WrapDegrees180(s.roll - first.roll);
    }
  }
  if (count[0] == 0 || count[1] == 0) {
    progress.settled = 0.5;
    progress.why = "hold it still, " + name + ": waiting for more angles";
    return progress_ = progress;
  }
  const double late = sum[1] / count[1];
  const double drift = std::fabs(late - sum[0] / count[0]);
  const double span = highest - lowest;
  if (drift < limits_.settleDriftDegrees && span < limits_.settleSpanDegrees) {
    RecordedPose record{*pose, WrapDegrees180(first.yaw + late), pitch / count[1],
                        WrapDegrees180(first.roll + roll / count[1]), sample.seconds};
    recorded_[static_cast<int>(*pose)] = record;
    if (*pose != CheckPose::kNorth && !edgeYaw_) edgeYaw_ = record.yaw;
    leaving_ = record;
    Restart(std::nullopt, sample.seconds);
    progress.recorded = *pose;
    progress.wait = CheckWait::kRecorded;
    progress.settled = 1.0;
    progress.why = "recorded " + name + " at yaw " + Degrees(record.yaw) +
                   ": lift it and set it down in the next pose";
    return progress_ = progress;
  }
  const double moved = std::max(drift, span / 2.0);
  progress.settled = 0.5 + 0.4 * std::min(1.0, limits_.settleDriftDegrees / std::max(moved, 1e-9));
  if (held >= limits_.neverSettlesSeconds) {
    progress.wait = CheckWait::kNeverSettles;
    progress.why = "the yaw has not settled in " + std::to_string(static_cast<int>(held)) +
                   " s (it moved " + Degrees(moved, 2) + " in the last " +
                   std::to_string(static_cast<int>(window)) +
                   " s): iron moving nearby, a hand on the board, or a yaw that drifts";
  } else {
    progress.why = "hold it still, " + name + ": the yaw is still moving (" + Degrees(moved, 2) +
                   " in " + std::to_string(static_cast<int>(window)) + " s)";
  }
  return progress_ = progress;
}

std::vector<RecordedPose> HeadingCheck::Recorded() const {
  std::vector<RecordedPose> poses;
  for (const std::optional<RecordedPose>& pose : recorded_) {
    if (pose) poses.push_back(*pose);
  }
  return poses;
}

std::vector<CheckPose> HeadingCheck::Missing() const {
  std::vector<CheckPose> missing;
  for (int i = 0; i < kCheckPoseCount; ++i) {
    const auto pose = static_cast<CheckPose>(i);
    if (!recorded_[i] && IsRequired(pose, squareSteps_)) missing.push_back(pose);
  }
  return missing;
}

HeadingCheckResult JudgeHeadingCheck(const std::vector<RecordedPose>& recorded, bool squareSteps,
                                     const HeadingCheckLimits& limits) {
  HeadingCheckResult result;
  std::array<std::optional<RecordedPose>, kCheckPoseCount> latest;
  for (const RecordedPose& pose : recorded) latest[static_cast<int>(pose.pose)] = pose;
  std::string missing;
  int present = 0;
  double lowestYaw = 1e9, highestYaw = -1e9;
  for (int i = 0; i < kCheckPoseCount; ++i) {
    const auto pose = static_cast<CheckPose>(i);
    if (latest[i]) {
      ++present;
      lowestYaw = std::min(lowestYaw, latest[i]->yaw);
      highestYaw = std::max(highestYaw, latest[i]->yaw);
    } else if (IsRequired(pose, squareSteps)) {
      missing += std::string(missing.empty() ? "" : "; ") + CheckPoseName(pose);
    }
  }
  // A yaw that is the same to the thousandth of a degree in every pose is not a compass's.
  if (present >= 3 && highestYaw - lowestYaw < 1e-3) {
    result.error =
        "the board's yaw is the same in every pose: it has no magnetometer, or it streams "
        "something other than its angles";
    return result;
  }
  if (!missing.empty()) {
    result.error = "too few poses for a figure; missing: " + missing;
    return result;
  }
  auto yawOf = [&latest](CheckPose pose) { return latest[static_cast<int>(pose)]->yaw; };
  // The rolls from their (circular) mean.
  constexpr CheckPose kRolls[] = {CheckPose::kFlat, CheckPose::kLeftEdge, CheckPose::kUpsideDown,
                                  CheckPose::kRightEdge};
  double east = 0.0, north = 0.0;
  for (CheckPose pose : kRolls) {
    north += std::cos(yawOf(pose) * kDegree);
    east += std::sin(yawOf(pose) * kDegree);
  }
  const double rollMean = std::atan2(east, north) / kDegree;
  std::array<std::optional<double>, kCheckPoseCount> deviation;
  for (CheckPose pose : kRolls) {
    deviation[static_cast<int>(pose)] = WrapDegrees180(yawOf(pose) - rollMean);
  }
  deviation[static_cast<int>(CheckPose::kReversedFlat)] =
      WrapDegrees180(yawOf(CheckPose::kReversedFlat) - yawOf(CheckPose::kFlat) - 180.0);
  deviation[static_cast<int>(CheckPose::kReversedUpside)] =
      WrapDegrees180(yawOf(CheckPose::kReversedUpside) - yawOf(CheckPose::kUpsideDown) - 180.0);
  if (latest[static_cast<int>(CheckPose::kSquareRight)]) {
    deviation[static_cast<int>(CheckPose::kSquareRight)] =
        WrapDegrees180(yawOf(CheckPose::kSquareRight) - yawOf(CheckPose::kFlat) - 90.0);
  }
  if (latest[static_cast<int>(CheckPose::kSquareLeft)]) {
    deviation[static_cast<int>(CheckPose::kSquareLeft)] =
        WrapDegrees180(yawOf(CheckPose::kSquareLeft) - yawOf(CheckPose::kFlat) + 90.0);
  }
  double sumSquares = 0.0;
  int counted = 0;
  for (int i = 0; i < kCheckPoseCount; ++i) {
    if (!latest[i]) continue;
    result.poses.push_back({*latest[i], deviation[i]});
    if (!deviation[i]) continue;
    sumSquares += *deviation[i] * *deviation[i];
    result.worstDegrees = std::max(result.worstDegrees, std::fabs(*deviation[i]));
    ++counted;
  }
  result.rmsDegrees = std::sqrt(sumSquares / counted);
  result.northYaw = WrapDegrees180(yawOf(CheckPose::kNorth));
  result.verdict = result.rmsDegrees <= limits.goodDegrees   ? Verdict::kGood
                   : result.rmsDegrees <= limits.fairDegrees ? Verdict::kFair
                                                             : Verdict::kPoor;
  const double northOff = std::fabs(*result.northYaw);
  if (northOff > limits.northGrossDegrees) {
    result.verdict = Verdict::kPoor;
    result.advice = "With X pointing north the board reads a yaw of " + Degrees(*result.northYaw) +
                    ": more than 90\xC2\xB0 off, as an inverted or wrongly wired magnetometer "
                    "reads. Check the magnetometer's axes (a capture's report names crossed "
                    "axes) before trusting any heading.";
    return result;
  }
  if (result.verdict == Verdict::kPoor) {
    result.advice = "The yaw differs by up to " + Degrees(result.worstDegrees) +
                    " between poses that share a heading: calibrate the board (a capture of "
                    "all six faces, then Send) and check again.";
  } else if (result.verdict == Verdict::kFair) {
    result.advice =
        "Usable for rough headings; a new capture with more holds, away from iron, "
        "should bring it within " +
        Degrees(limits.goodDegrees, 0) + ".";
  }
  if (northOff > limits.northRoughDegrees) {
    result.advice += std::string(result.advice.empty() ? "" : " ") + "The north pose reads " +
                     Degrees(*result.northYaw) +
                     ": if what you aimed with was right, iron near the board or a declination "
                     "this large is the cause.";
  }
  return result;
}

}  // namespace ahrs
