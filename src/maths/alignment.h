#pragma once
// The magnetometer's alignment to the accelerometer, and the heading the firmware computes.
//
// While the board lies still the accelerometer reads gravity g and the corrected magnetometer
// the earth's field m, and the angle between them is the same in every pose: g.m = sin(dip)
// for unit vectors. An ellipsoid fit makes |m| constant but cannot tell which way m points, so
// the rotation part of the soft iron and a chip mounted turned against the accelerometer stay
// in the corrected field, and the dot product then changes from pose to pose. The alignment is
// the rotation R (and the dip d) minimising
//   sum_i w_i (g_i . R m_i - sin d)^2,
// solved by Gauss-Newton on a rotation vector applied on the left of the current R. It is
// fully determined when the board's east direction (g x m) points three independent ways
// over the poses: held on several faces at several headings.
// Reference: the dot-product invariance of a vector pair under any attitude, e.g.
// M. Kok, T. B. Schon, "Magnetometer calibration using inertial sensors", IEEE Sensors
// Journal 16 (2016).

#include <array>
#include <span>
#include <string>
#include <vector>

#include "maths/extended.h"

namespace ahrs {

// One still moment: the corrected gravity and field directions (any length; they are
// normalised) and a weight (its duration).
struct GravityAndField {
  ExtVector3 gravity{};
  ExtVector3 field{};
  long double weight = 1.0L;
};

struct AlignmentFit {
  bool converged = false;
  // The poses tell the rotation about every axis: the weakest direction of the east vectors
  // is seen with at least kAlignmentLeastSpread of their spread.
  bool determined = false;
  ExtMatrix3 rotation = kIdentity3;  // corrected field' = rotation * field
  long double angleDegrees = 0.0L;   // of the rotation
  long double dipDegrees = 0.0L;
  long double spreadDegrees = 0.0L;  // weighted RMS of the dip's residual after the fit
  // sqrt of the smallest eigenvalue of the east vectors' weighted covariance over cos(dip)^2:
  // 0 for one pose, about 0.58 when the poses cover every attitude evenly.
  long double weakestSpread = 0.0L;
  // The accelerometer's cross-axis terms, fitted with the rotation when the poses tell them
  // apart from it: the corrected accelerometer reads (I + accelShear) g for the true gravity g,
  // accelShear symmetric with a zero diagonal (the firmware's per-axis model leaves it).
  bool shearFitted = false;
  ExtMatrix3 accelShear{};
  // The dip residual a pair shows under the fit to all the other pairs, in degrees, as the
  // least-squares fit leads to expect it (RMS, and the largest residual inflated alike).
  long double leftOutRmsDegrees = 0.0L;
  long double leftOutWorstDegrees = 0.0L;
  int iterations = 0;
};

// The smallest weakestSpread that counts as determined: east vectors that lie within about
// 6 degrees of a plane leave the rotation about the plane's normal to the noise. The same
// bound, on what the rotation leaves unexplained of the cross-axis terms' gradients, decides
// whether those are fitted.
inline constexpr long double kAlignmentLeastSpread = 0.1L;

// Fits the alignment to the pairs, with the accelerometer's cross-axis terms when `withShear`
// and the poses determine them. Needs four pairs (eight with the cross-axis terms); fewer, or
// a degenerate set, gives converged = false and the identity.
AlignmentFit FitAlignment(std::span<const GravityAndField> pairs, bool withShear = false);

// The weighted mean dip and the weighted RMS of each pair's dip about it, in degrees, with
// the field taken as it is (no rotation) after multiplying it by `axes`.
struct DipStatistics {
  long double dipDegrees = 0.0L;
  long double spreadDegrees = 0.0L;
};
DipStatistics MeasureDip(std::span<const GravityAndField> pairs,
                         const ExtMatrix3& axes = kIdentity3);

// The 48 ways three axes can be ordered and signed: board axis i reads axis order[i] times
// sign[i]. Index 0 is the identity.
struct SignedPermutation {
  std::array<int, 3> order{0, 1, 2};
  std::array<int, 3> sign{1, 1, 1};
  ExtMatrix3 Matrix() const;
  bool identity() const;
  int inverted() const;               // how many axes it inverts
  SignedPermutation Negated() const;  // the same order, every sign turned
};
inline constexpr int kSignedPermutations = 48;
SignedPermutation SignedPermutationAt(int index);

// Which way the earth's field dips where the board is, when known: down north of the
// magnetic equator, up south of it.
enum class FieldDip { kUnknown, kDown, kUp };

// The axes check: the signed permutation whose dip is most constant, with the spread of the
// axes as wired and the best one's, and the dip the best one gives. A permutation and its
// negation give the same spread with the dip's sign turned: of the two, the one with the
// field dipping the way `dip` says is taken, or, when that is unknown, the one that inverts
// fewer axes (never the whole inversion, which only the place can tell).
struct AxesSearch {
  SignedPermutation best;
  long double wiredSpreadDegrees = 0.0L;
  long double bestSpreadDegrees = 0.0L;
  long double bestDipDegrees = 0.0L;
};
AxesSearch SearchAxes(std::span<const GravityAndField> pairs, FieldDip dip = FieldDip::kDown);

// A sentence naming what a permutation does to the magnetometer's axes, as found: "the
// magnetometer's x and y axes look swapped", "the magnetometer's z axis looks inverted",
// joined with "and" when both.
std::string DescribeAxes(const SignedPermutation& p);

// m v and a . b, in extended precision.
ExtVector3 MultiplyMatrixVector3(const ExtMatrix3& m, const ExtVector3& v);
long double Dot3(const ExtVector3& a, const ExtVector3& b);

// Rotation vector <-> matrix (Rodrigues), and the angle of a rotation in degrees.
ExtMatrix3 RotationFromVector(const ExtVector3& v);
long double RotationAngleDegrees(const ExtMatrix3& r);

// The firmware's heading, in radians, from a corrected accelerometer and magnetometer
// reading, in float as the firmware computes it: pitch and roll as its reset_sensor_fusion
// takes them from the accelerometer, the tilt-compensated field and atan2 as its
// Compass_Heading.
float FirmwareHeading(const std::array<float, 3>& accel, const std::array<float, 3>& magn);
// The same in two steps, for many fields under one tilt: the firmware's roll and pitch
// (cosines and sines) from the accelerometer, then the heading of a field under them.
struct FirmwareTilt {
  float cosRoll, sinRoll, cosPitch, sinPitch;
};
FirmwareTilt FirmwareTiltOf(const std::array<float, 3>& accel);
float FirmwareHeading(const FirmwareTilt& tilt, const std::array<float, 3>& magn);

// The orientations a heading error is judged over: pitch and roll within +-45 degrees in
// 15 degree steps and every yaw in 15 degree steps (1176 poses). For each, the gravity and
// field directions in the board's frame (north-east-down world, the field pointing north and
// dipping by dipDegrees) and the true yaw in radians.
struct JudgedPose {
  ExtVector3 gravity{};  // unit: what an ideal accelerometer reads
  ExtVector3 field{};    // unit
  long double yaw = 0.0L;
};
std::vector<JudgedPose> JudgedPoses(long double dipDegrees);

// The correction C = I + E of the corrected magnetometer that minimises the firmware's heading
// error over `poses` when the corrected accelerometer reads (I + accelShear) g and the
// magnetometer, before C, the true field: the firmware cannot undo the accelerometer's
// cross-axis terms, but its general 3x3 magnetometer transform can take C, which cancels most
// of the tilt error they cause in the heading. One Gauss-Newton step on the nine entries of E
// (the heading is linear in E to first order); E = 0 for a zero accelShear.
ExtMatrix3 HeadingCompensation(const std::vector<JudgedPose>& poses, const ExtMatrix3& accelShear);

// The difference of two headings in radians, wrapped into [-pi, pi).
long double HeadingDifference(long double a, long double b);

}  // namespace ahrs
