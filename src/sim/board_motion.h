#pragma once
// The simulated board's motion and sensors. By default the board tumbles slowly and smoothly
// through all orientations, so its magnetometer traces the whole of a tilted, offset
// ellipsoid whose true shape is known. The held-poses script moves it as an operator
// calibrating all three sensors does: still at first, then set down on each face in turn and
// held, with a jerk of the hand on the way. The angles, accelerometer and gyroscope follow the
// same motion. Time is in seconds from the simulator's start.
//
// The frame is the firmware's: X forward, Y right, Z down. The accelerometer reports the
// gravity vector (the negated specific force), so a board lying flat reads z = +1 g.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace ahrs::sim {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // row-major

// How the chip's axes reach the board's: board axis i reads the chip's axis axis[i] times
// sign[i]. A wrong line in the firmware's sensor code swaps or inverts axes this way.
struct AxisWiring {
  std::array<int, 3> axis{0, 1, 2};
  std::array<int, 3> sign{1, 1, 1};

  // The signed permutation matrix: a board reading is Matrix() times the chip's reading.
  Mat3 Matrix() const;
};

// The distortion of an uncalibrated magnetometer: a reading is
// center + FieldMap() * u + noise, where u is the unit direction of the earth's field in the
// board's frame (the accelerometer's axes) and
//   FieldMap() = wiring * Shape() * Turn(softIronTurn) * Turn(mounting).
// Shape() stretches the unit sphere onto the ellipsoid whose semi-axes point along the columns
// of axisDirections with the lengths in semiAxes; the two turns are what an ellipsoid fit
// cannot see: the rotation part of soft iron that is not symmetric, and a chip mounted turned
// against the accelerometer. With the default wiring, turns and mounting the readings lie on
// that ellipsoid and a perfect ellipsoid fit leaves the field pointing the right way.
struct MagnetometerTruth {
  Vec3 center;
  Vec3 semiAxes;
  Mat3 axisDirections;  // orthonormal; column i is the direction of semi-axis i
  double noiseSigma;    // Gaussian noise per axis, raw units
  bool wholeCounts;     // readings rounded to whole counts, as the sensor delivers them
  Vec3 softIronTurn{};  // rotation vector, radians
  Vec3 mounting{};      // rotation vector, radians: the chip against the accelerometer
  AxisWiring wiring{};

  // A typical uncorrected sensor: about 500 counts of field, an offset of tens of
  // counts, unequal gains and axes tilted by some 20 degrees; symmetric soft iron, the chip
  // square to the accelerometer and wired right.
  static MagnetometerTruth Typical();
  // A sensor on a real board: Typical() with soft iron that also turns the field by about a
  // degree and the chip mounted mountingDegrees off the accelerometer's axes (about an axis
  // that tilts and turns it at once).
  static MagnetometerTruth OnBoard(double mountingDegrees = 1.5);
  // The symmetric matrix that maps the unit sphere onto the ellipsoid around the centre.
  Mat3 Shape() const;
  // The matrix that maps the unit field direction onto a reading less the centre.
  Mat3 FieldMap() const;
  // The rotation that an exact ellipsoid fit leaves in the corrected field:
  // corrected = radius * LeftTurn() * u. It is wiring * Turn(softIronTurn) * Turn(mounting),
  // the orthogonal factor of FieldMap() = (wiring Shape wiring') * LeftTurn().
  Mat3 LeftTurn() const;
  // The noise-free reading for a unit field direction in the board's frame.
  Vec3 ReadingFor(const Vec3& unitField) const;
};

// Rotation by |v| radians about v (Rodrigues); the identity for the zero vector.
Mat3 RotationFromVector(const Vec3& v);

// An uncalibrated accelerometer: reading = offset + diag(countsPerG) * crossAxis * g_board
// + noise, where g_board is gravity less the board's own acceleration, in g, in the board's
// frame; readings are whole counts clamped to the sensor's range.
struct AccelerometerTruth {
  Vec3 offset;        // counts
  Vec3 countsPerG;    // gain per axis
  Mat3 crossAxis;     // identity for perfectly square axes
  double noiseSigma;  // Gaussian noise per axis, counts
  double lowest;      // the sensor's range (ADXL345, full resolution, +-2 g)
  double highest;

  // A typical classic board: 256 counts per g give or take a few percent, offsets of ten
  // counts or so, axes a fraction of a degree from square.
  static AccelerometerTruth Typical();
  // The noise-free reading, before rounding and clamping.
  Vec3 ReadingFor(const Vec3& gravityInG) const;
};

// An uncalibrated gyroscope (ITG-3200): reading = offset + rate * countsPerDegreePerSecond
// + noise, in whole counts.
struct GyroscopeTruth {
  Vec3 offset;  // counts
  double countsPerDegreePerSecond;
  double noiseSigma;  // counts
  // Gravity sensitivity (deg/s per g; row: gyroscope axis, column: gravity's component in
  // the board's frame), up to 0.15 in MEMS gyroscopes; none in Typical().
  Mat3 gSensitivity{};
  // Warming up: the offset moves by this much (deg/s, per axis) from power-on, approaching
  // it with the time constant below; none in Typical().
  Vec3 warmUpDegreesPerSecond{};
  double warmUpSeconds = 120.0;

  static GyroscopeTruth Typical();
};

enum class MotionKind {
  kTumble,        // a smooth, endless tumble through every orientation
  kHeldPoses,     // a first hold, then set down on each face in turn and held
  kStill,         // lying still at one attitude (BoardMotion::SetStillAttitude)
  kPoseSequence,  // held at each of a list of attitudes in turn (BoardMotion::SetPoseSequence)
};

// One hold of the held-poses script: the board lies still from begin to end (motion seconds)
// with gravity along gravityInBoard (a unit vector along one of the board's axes).
struct HeldPose {
  double begin;
  double end;
  Vec3 gravityInBoard;
};

// Yaw, pitch and roll in degrees (yaw about the vertical, then pitch, then roll).
struct Attitude {
  double yaw;
  double pitch;
  double roll;
};

// One pose of a scripted sequence: turned smoothly into it from the pose before over
// turnSeconds, then held still for holdSeconds.
struct ScriptedPose {
  Attitude attitude;  // degrees
  double holdSeconds = 10.0;
  double turnSeconds = 2.0;
};

// The heading check's poses as an operator holds them: flat with X north, then X along an
// edge pointing edgeYaw degrees east of north flat, on its left edge, upside down, on its
// right edge, then end for end flat and upside down; the first hold lasts firstHoldSeconds.
std::vector<ScriptedPose> HeadingCheckPoses(double edgeYaw, double holdSeconds,
                                            double firstHoldSeconds);

struct SensorTriples {
  std::array<float, 3> accelerometer;
  std::array<float, 3> magnetometer;
  std::array<float, 3> gyroscope;
};

class BoardMotion {
 public:
  BoardMotion(const MagnetometerTruth& truth, std::uint32_t seed,
              MotionKind kind = MotionKind::kTumble,
              const AccelerometerTruth& accelerometer = AccelerometerTruth::Typical(),
              const GyroscopeTruth& gyroscope = GyroscopeTruth::Typical());

  // The held-poses script's holds that begin before untilSeconds: a first hold of 3 s flat,
  // then twelve poses (each face down twice, at different headings) held for 2 s each, with
  // 3 s of turning and swinging between them (63 s in all); the twelve repeat.
  static std::vector<HeldPose> HeldPoses(double untilSeconds);

  // Board-to-world rotation (north, east, down).
  Mat3 RotationAt(double seconds) const;
  // The board's own acceleration in g, in the world frame.
  Vec3 LinearAccelerationAt(double seconds) const;
  Attitude AttitudeAt(double seconds) const;
  // Unit direction of the earth's field in the board's frame.
  Vec3 FieldDirectionAt(double seconds) const;
  // One raw sensor frame with noise; draws from the motion's own random sequence.
  // timeScale is how many seconds of motion pass per second of wall time (the
  // simulator's motion speed); the gyroscope reports the rates the board really turns at.
  SensorTriples SensorsAt(double seconds, double timeScale = 1.0);
  const MagnetometerTruth& Truth() const { return truth_; }
  MotionKind Kind() const { return kind_; }
  // A hand holding the board in the held-poses script's holds: a tremor of this standard
  // deviation in the rotation (deg/s, about 7 Hz: the accelerometer stays still) and of this
  // amplitude in the acceleration (g, about 8 Hz). None by default (a table).
  void SetHandTremor(double rotationDegreesPerSecond, double accelerationG);
  // The attitude of the still motion (yaw, pitch, roll in degrees); level and north at first.
  void SetStillAttitude(const Attitude& degrees);
  // The earth's field points north and dips by this angle below the horizon (negative: above
  // it, south of the magnetic equator); 64 degrees by default (mid latitudes in the north).
  void SetFieldDip(double degrees);
  // The poses of the pose-sequence motion; before the first turn and after the last hold the
  // board lies still at the first and last pose.
  void SetPoseSequence(const std::vector<ScriptedPose>& poses);

 private:
  double Noise(double sigma);

  MagnetometerTruth truth_;
  MotionKind kind_;
  AccelerometerTruth accelerometer_;
  GyroscopeTruth gyroscope_;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  double tremorRotation_ = 0.0;      // deg/s
  double tremorAcceleration_ = 0.0;  // g
  Attitude still_{0, 0, 0};
  double fieldDipDegrees_ = 64.0;
  std::vector<ScriptedPose> sequence_;
};

}  // namespace ahrs::sim
