#pragma once
// A field that changes during a capture: a magnet placed on or taken off the board, iron
// moved near it, a current switched on. The calibrated field's length |m| is the same in
// every direction while the field stays; it steps when the field changes at once and creeps
// when it drifts. Turning the board cannot help this, so the advice never says to.
//
// Method (docs/methods.md, "A field that changes"): |m| in blocks of kChangeBlock samples,
// each block's median distance from the field's length; binary segmentation of those levels (the
// split that best separates two means, recursively, at most kMaxChangeSegments parts); a split
// counts when its step exceeds both kMinFieldStep of the field and kNoiseSteps times the levels'
// noise (the MAD of successive differences). Parts whose levels agree within that threshold are one
// state of the field; the state nearest the reference's length is the consistent part.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "maths/calibration.h"

namespace ahrs {

inline constexpr int kChangeBlock = 10;
inline constexpr int kMaxChangeSegments = 6;
inline constexpr double kMinFieldStep = 0.05;
inline constexpr double kNoiseSteps = 6.0;
// A change that takes longer than this (seconds) from one level to the next is a drift.
inline constexpr double kStepSeconds = 3.0;
// A reference whose consistent part lies this many times farther from its length than the
// best-fitting reference's does (plus a count) is bent by both fields and not taken.
inline constexpr double kHeldDeviationRatio = 2.0;
// The consistent part is calibrated on its own when it holds at least this many samples.
inline constexpr int kMinConsistentSamples = 300;
// When the whole capture fits no ellipsoid, these stretches of it (from, to: shares of the
// samples) are each taken as the reference the change is measured against.
inline constexpr std::array<std::array<double, 2>, 7> kChangeReferences = {
    {{0.0, 0.4}, {0.6, 1.0}, {0.0, 0.2}, {0.2, 0.4}, {0.4, 0.6}, {0.6, 0.8}, {0.8, 1.0}}};

struct FieldChange {
  // Where the field left its consistent level and where it came back (the capture's end
  // when it never did), in samples and, for a timed capture, seconds from the first sample.
  int startSample = 0;
  int endSample = 0;
  std::optional<double> startSeconds;
  std::optional<double> endSeconds;
  // The largest typical distance of |m| from the field's length, beyond the consistent
  // part's, raw units (a change of iron turning with the board moves |m| both ways).
  double step = 0.0;
  double stepFraction = 0.0;  // the same in parts of the field
  // The consistent part's typical distance of |m| from the reference's length, raw units:
  // how well the reference fits the part (small when it was fitted to that field).
  double heldDeviation = 0.0;
  bool drift = false;  // gradual rather than a step
  std::string cause;   // the likely cause, one sentence
  // The samples of the consistent part (indexes into the capture), in order.
  std::vector<int> consistent;
  bool calibratedOnPart = false;  // set by the session when it calibrated on that part alone

  // "The field changed at 43.3 s by 271 counts (54 %) until 97.7 s: ..." in one line.
  std::string Summary() const;
};

// The change in `lengths` (|m| of each sample, capture order) from `reference`, the field's
// length where the calibration was fitted (the median length when not given); `times` are
// the samples' seconds (empty for an untimed capture). None when the field held.
std::optional<FieldChange> DetectFieldChange(const std::vector<double>& lengths,
                                             const std::vector<double>& times,
                                             std::optional<double> reference = std::nullopt);

// |corrected| of every sample under `c`.
std::vector<double> CorrectedLengths(const MagSample* samples, int count,
                                     const ExtendedCalibration& c);

}  // namespace ahrs
