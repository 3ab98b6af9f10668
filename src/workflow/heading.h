#pragma once
// The heading a calibration gives, in degrees, judged from the still moments of a
// whole-board capture: the magnetometer's axes checked against the accelerometer's, the
// magnetometer aligned to the accelerometer (the rotation folded into the refined
// calibration), and per calibration an estimate of the heading error the firmware will make.
//
// Model (docs/methods.md, "Heading"). The firmware takes roll and pitch from the corrected
// accelerometer and the heading from the tilt-compensated corrected field. On each still
// interval the corrected gravity and field directions keep a constant angle (the dip) when
// the calibration is right. The refined calibration turned by the fitted alignment is the
// best model of the board: per calibration, the heading error is the firmware's heading with
// that calibration against the heading with the model, over pitch and roll within +-45
// degrees and every yaw, plus (in quadrature) the model's own error. The model's error is
// what its dip shows on intervals it was not fitted to (leave one out), turned into heading
// by the first-order link sigma_heading = sigma_dip / cos(dip).

#include <optional>
#include <string>

#include "maths/alignment.h"
#include "maths/calibration.h"
#include "maths/refined_fit.h"
#include "workflow/board_calibration.h"
#include "workflow/capture_quality.h"
#include "workflow/frame_log.h"
#include "workflow/still_intervals.h"

namespace ahrs {

// Thresholds, with their reasons in docs/methods.md.
struct HeadingLimits {
  double goodDegrees = 0.5;  // RMS heading error of the calibration written
  double fairDegrees = 2.0;
  // An alignment larger than this is a wiring or mounting question: it is not folded in.
  double largestFoldedDegrees = 10.0;
  // The axes check: another order or sign of the axes is clearly better when its dip spread
  // is below this fraction of the axes as wired, and theirs is above wiredSpreadDegrees.
  double axesBetterFraction = 0.5;
  double wiredSpreadDegrees = 3.0;
  int minimumIntervals = 6;
  // A measured dip this far from the local dip (from a map) means iron near the board; a
  // local dip within it of the equator does not tell which way the field points.
  double dipDisagreementDegrees = 3.0;
  // A field this steep has too little horizontal part for a compass heading (under 1.7 % of
  // the field); from steepDipDegrees a poor heading is put down to the steepness.
  double steepestDipDegrees = 89.0;
  double steepDipDegrees = 85.0;
};

struct HeadingErrorEstimate {
  double rmsDegrees = 0.0;
  double worstDegrees = 0.0;
};

// Which of the verdict's reasons the advice gives, for a caller that words it itself.
enum class HeadingFinding {
  kGood,
  kAxesCrossed,  // another order or sign of the magnetometer's axes fits far better
  kPosesTooFew,  // the poses do not determine the alignment
  kTurnedFar,    // an alignment too large to fold in: mounting or wiring
  kDipOffLocal,  // the measured dip is far from the local dip: iron near the board
  kHeadingOff,   // the heading error is fair
  kFieldUneven,  // the heading error is poor: the dip varies from pose to pose
  // The field points up and no local dip tells whether the place is south of the magnetic
  // equator or the magnetometer's three axes are inverted; the heading is right for the first.
  kFieldPointsUp,
  kFieldTooSteep,  // the field is too steep here for a compass heading
  // The accelerometer's calibration was refused: the board tilts the field by its own values,
  // and the heading error is mostly theirs.
  kAccelerometerUncalibrated,
};

struct HeadingAnalysis {
  int intervals = 0;
  double dipDegrees = 0.0;
  double dipSpreadDegrees = 0.0;  // after alignment (before, when it is not determined)
  bool axesOk = true;
  std::string axes = "ok";      // "ok" or the sentence naming swapped or inverted axes
  SignedPermutation axesFound;  // the axes as they look; the identity when ok
  // Crossed axes found without knowing which way the field points here: axesFound takes it
  // to point up when axesFieldPointsUp (else down); where it points the other way the axes
  // are axesOtherwise (axesFound with every sign turned).
  std::optional<SignedPermutation> axesOtherwise;
  bool axesFieldPointsUp = false;
  // A local dip told which way the field points here (it is not within the disagreement of
  // the equator).
  bool fieldDipKnown = false;
  // The rotation that turns the corrected field onto the accelerometer's frame; empty when
  // the poses do not determine it.
  std::optional<double> alignmentDegrees;
  ExtMatrix3 alignment = kIdentity3;
  bool alignmentFolded = false;  // the refined calibration below includes it
  // The alignment and the estimates are against our accelerometer calibration; else against
  // the board's own values, which it keeps when ours is refused.
  bool accelerometerCalibrated = true;
  // The refined calibration as it is to be written: transform' = alignment * transform when
  // folded, else as fitted. Meaningful when the refined fit is usable.
  ExtendedCalibration refined;
  std::optional<HeadingErrorEstimate> standard, extended, refinedError;
  std::optional<double> localDipDegrees;  // as given
  Verdict verdict = Verdict::kPoor;
  HeadingFinding finding = HeadingFinding::kPosesTooFew;
  std::string advice;  // empty only for a good verdict
};

// What the heading analysis needs of a capture. `frames` are the capture's frames (any not
// fit for calibration are skipped), `still` their still intervals.
struct HeadingInputs {
  const FrameLog* frames = nullptr;
  const StillAnalysis* still = nullptr;
  // When refused, the board keeps its own values (the firmware's defaults) and the analysis
  // takes those, adding their tilt to the estimates.
  const AccelerometerCalibration* accelerometer = nullptr;
  const StandardCalibration* standard = nullptr;
  const ExtendedCalibration* extended = nullptr;
  const RefinedFit* refined = nullptr;  // as fitted (not aligned)
  // The local dip from a map, when the operator gave it: it checks the measured dip and
  // tells the hemisphere (the field dips up south of the magnetic equator).
  std::optional<double> localDipDegrees;
};

// Nothing for a capture without still intervals (a sample file).
std::optional<HeadingAnalysis> AnalyseHeading(const HeadingInputs& in,
                                              const HeadingLimits& limits = {});

// The calibration turned by `rotation`: transform' = rotation * transform, in float.
ExtendedCalibration TurnCalibration(const ExtendedCalibration& c, const ExtMatrix3& rotation);

// The heading line of the window and the report: "heading ±0.1°, aligned 1.2°" (the refined
// calibration's estimate, else the extended one's; the alignment folded in), or the axes
// sentence.
std::string HeadingSummary(const HeadingAnalysis& heading, const std::string& separator);

}  // namespace ahrs
