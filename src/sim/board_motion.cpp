#include "sim/board_motion.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace ahrs::sim {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// The ITG-3200's scale: counts per degree/s.
constexpr double kGyroCountsPerDegPerSecond = 14.375;

// Periods of the tumbling motion, chosen without common factors so that a minute of
// motion visits every direction without retracing itself.
constexpr double kYawTurnSeconds = 19.0;
constexpr double kPitchPeriodSeconds = 23.0;
constexpr double kRollPeriodSeconds = 13.0;

Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 product{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        product[i][j] += a[i][k] * b[k][j];
      }
    }
  }
  return product;
}

Vec3 Apply(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Vec3 ApplyTransposed(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2],
          m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
          m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

// Board-to-world rotation for yaw, pitch, roll in radians (z-y-x order, north-east-down).
Mat3 Rotation(double yaw, double pitch, double roll) {
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cr = std::cos(roll), sr = std::sin(roll);
  const Mat3 z{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
  const Mat3 y{{{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}}};
  const Mat3 x{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
  return Multiply(Multiply(z, y), x);
}

Mat3 TumbleRotationAt(double seconds) {
  const double tau = 2.0 * std::numbers::pi;
  const double yaw = tau * seconds / kYawTurnSeconds + 20.0 * kDegree;
  const double pitch = 80.0 * kDegree * std::sin(tau * seconds / kPitchPeriodSeconds + 0.4);
  const double roll = 175.0 * kDegree * std::sin(tau * seconds / kRollPeriodSeconds);
  return Rotation(yaw, pitch, roll);
}

// The held-poses script: each face down twice, in an order where every turn goes to a
// neighbouring face. The headings were searched for so that the turns between the poses
// sweep the field within 25 degrees of every direction while no turn exceeds 140 degrees
// (a turn near 180 degrees has no clear shortest path).
constexpr double kFirstHoldSeconds = 3.0;
constexpr double kTurnSeconds = 3.0;
constexpr double kHoldSeconds = 2.0;
constexpr double kStepSeconds = kTurnSeconds + kHoldSeconds;
// On the way the hand swings the board about an axis of the board's own, out one way and
// back through the other (peak near 100 degrees), a different axis on every turn: without
// the swing the turns sweep only 65 % of the field's directions, with it over 95 %.
constexpr double kSwingDegrees = 150.0;
// Every turn also ends this much further round about the vertical, so the second round of
// poses lies at new headings and its turns reach the directions the first round missed:
// a capture of the whole store (100 s) sees the field from every side.
constexpr double kDriftDegreesPerTurn = 47.0;
// A jerk of the hand in the middle of every turn: a shake back and forth.
constexpr double kJerkSeconds = 0.3;
constexpr double kJerkG = 0.8;

enum class Face { kPlusX, kMinusX, kPlusY, kMinusY, kPlusZ, kMinusZ };

struct PoseStep {
  Face face;  // the axis gravity points along in the board's frame
  double yawDegrees;
};

constexpr PoseStep kPoses[] = {
    {Face::kPlusZ, 330},  {Face::kPlusX, 300},  {Face::kPlusY, 240}, {Face::kMinusZ, 210},
    {Face::kMinusX, 270}, {Face::kMinusY, 90},  {Face::kPlusZ, 120}, {Face::kPlusY, 90},
    {Face::kMinusX, 120}, {Face::kMinusZ, 210}, {Face::kPlusX, 0},   {Face::kMinusY, 60},
};
constexpr int kPoseCount = static_cast<int>(std::size(kPoses));

Vec3 GravityAlong(Face face) {
  switch (face) {
    case Face::kPlusX:
      return {1, 0, 0};
    case Face::kMinusX:
      return {-1, 0, 0};
    case Face::kPlusY:
      return {0, 1, 0};
    case Face::kMinusY:
      return {0, -1, 0};
    case Face::kPlusZ:
      return {0, 0, 1};
    case Face::kMinusZ:
      return {0, 0, -1};
  }
  return {0, 0, 1};
}

// Board-to-world rotation of a pose: the face down, turned to the heading.
Mat3 PoseRotation(const PoseStep& pose) {
  const double yaw = pose.yawDegrees * kDegree;
  const double quarter = 90.0 * kDegree;
  switch (pose.face) {
    case Face::kPlusX:  // nose down
      return Rotation(yaw, -quarter, 0);
    case Face::kMinusX:  // nose up
      return Rotation(yaw, quarter, 0);
    case Face::kPlusY:  // right side down
      return Rotation(yaw, 0, quarter);
    case Face::kMinusY:
      return Rotation(yaw, 0, -quarter);
    case Face::kPlusZ:  // flat, right side up
      return Rotation(yaw, 0, 0);
    case Face::kMinusZ:  // upside down
      return Rotation(yaw, 0, 2 * quarter);
  }
  return Rotation(yaw, 0, 0);
}

using Quaternion = std::array<double, 4>;  // w, x, y, z

Quaternion ToQuaternion(const Mat3& m) {
  const double trace = m[0][0] + m[1][1] + m[2][2];
  Quaternion q{};
  if (trace > 0) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
    q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
  } else if (m[1][1] > m[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
    q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
    q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
  }
  return q;
}

Mat3 FromQuaternion(const Quaternion& q) {
  const auto [w, x, y, z] = q;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// The shortest turn from a to b, a fraction f of the way.
Mat3 Between(const Mat3& a, const Mat3& b, double f) {
  const Quaternion qa = ToQuaternion(a);
  Quaternion qb = ToQuaternion(b);
  double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  if (dot < 0) {
    for (double& c : qb) c = -c;
    dot = -dot;
  }
  const double angle = std::acos(std::clamp(dot, -1.0, 1.0));
  Quaternion q{};
  if (angle < 1e-9) {
    q = qa;
  } else {
    const double wa = std::sin((1 - f) * angle) / std::sin(angle);
    const double wb = std::sin(f * angle) / std::sin(angle);
    for (int i = 0; i < 4; ++i) q[i] = wa * qa[i] + wb * qb[i];
  }
  return FromQuaternion(q);
}

// Where the held-poses script is: the pose held or turned from, the pose turned to and the
// time since the turn began (negative during the first hold).
struct ScriptPlace {
  int from;
  int to;
  double intoStep;
  long long step;  // turns begun before this one
};

ScriptPlace PlaceAt(double seconds) {
  if (seconds < kFirstHoldSeconds) return {0, 0, -1, -1};
  const double since = seconds - kFirstHoldSeconds;
  const auto step = static_cast<long long>(std::floor(since / kStepSeconds));
  const int from = static_cast<int>(step % kPoseCount);
  return {from, (from + 1) % kPoseCount, since - static_cast<double>(step) * kStepSeconds, step};
}

// Rotation by angle about a unit axis (Rodrigues).
Mat3 AxisAngle(const Vec3& k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), v = 1 - c;
  const auto [x, y, z] = k;
  return {{{c + x * x * v, x * y * v - z * s, x * z * v + y * s},
           {y * x * v + z * s, c + y * y * v, y * z * v - x * s},
           {z * x * v - y * s, z * y * v + x * s, c + z * z * v}}};
}

Mat3 HeldRotationAt(double seconds) {
  const ScriptPlace place = PlaceAt(seconds);
  if (place.intoStep < 0) return PoseRotation(kPoses[0]);
  // The drift about the vertical so far; a turn adds its share as it goes.
  auto drifted = [&place](double turned, const Mat3& pose) {
    const double drift =
        kDriftDegreesPerTurn * kDegree * (static_cast<double>(place.step) + turned);
    return Multiply(Rotation(drift, 0, 0), pose);
  };
  if (place.intoStep >= kTurnSeconds) return drifted(1.0, PoseRotation(kPoses[place.to]));
  // Eased so that the turn starts and ends at rest: the rate follows 1 - cos; the swing
  // too starts and ends at rest.
  const double tau = 2 * std::numbers::pi;
  const double s = place.intoStep / kTurnSeconds;
  const double eased = s - std::sin(tau * s) / tau;
  const double lift = std::sin(tau * s / 2);
  const double swing = kSwingDegrees * kDegree * std::sin(tau * s) * lift * lift;
  const double k = place.from;
  const double height = std::cos(1.7 * k);
  const double across = std::sqrt(1 - height * height);
  const Vec3 axis{across * std::cos(2.4 * k), across * std::sin(2.4 * k), height};
  return drifted(eased, Multiply(Between(PoseRotation(kPoses[place.from]),
                                         PoseRotation(kPoses[place.to]), eased),
                                 AxisAngle(axis, swing)));
}

Vec3 HeldLinearAccelerationAt(double seconds) {
  const ScriptPlace place = PlaceAt(seconds);
  const double jerkBegins = (kTurnSeconds - kJerkSeconds) / 2;
  const double u = (place.intoStep - jerkBegins) / kJerkSeconds;
  if (place.intoStep < 0 || u < 0 || u >= 1) return {0, 0, 0};
  // A direction of its own for every turn, mostly horizontal.
  const double k = place.from;
  Vec3 direction{std::cos(2.1 * k + 0.3), std::sin(2.1 * k + 0.3), 0.5 * std::cos(1.3 * k)};
  const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
  const double size = kJerkG * std::sin(2 * std::numbers::pi * u) / length;
  return {direction[0] * size, direction[1] * size, direction[2] * size};
}

double WrapDegrees(double angle) {
  double wrapped = std::fmod(angle + 180.0, 360.0);
  if (wrapped < 0) {
    wrapped += 360.0;
  }
  return wrapped - 180.0;
}

}  // namespace

MagnetometerTruth MagnetometerTruth::Typical() {
  MagnetometerTruth truth{};
  truth.center = {-42.0, 87.0, 31.0};
  truth.semiAxes = {530.0, 470.0, 445.0};
  truth.axisDirections = Rotation(25.0 * kDegree, -15.0 * kDegree, 10.0 * kDegree);
  truth.noiseSigma = 1.5;
  truth.wholeCounts = true;
  return truth;
}

Mat3 MagnetometerTruth::Shape() const {
  // axisDirections * diag(semiAxes) * axisDirections^T
  Mat3 shape{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        shape[i][j] += axisDirections[i][k] * semiAxes[k] * axisDirections[j][k];
      }
    }
  }
  return shape;
}

MagnetometerTruth MagnetometerTruth::OnBoard(double mountingDegrees) {
  MagnetometerTruth truth = Typical();
  truth.softIronTurn = {0.6 * kDegree, -0.8 * kDegree, 0.5 * kDegree};
  const Vec3 axis{0.48, -0.6, 0.64};  // unit length
  for (int i = 0; i < 3; ++i) truth.mounting[i] = axis[i] * mountingDegrees * kDegree;
  return truth;
}

Mat3 AxisWiring::Matrix() const {
  Mat3 m{};
  for (int i = 0; i < 3; ++i) m[i][axis[i]] = sign[i];
  return m;
}

namespace {

// The pose sequence's rotation: each of yaw, pitch and roll turned the short way from one
// pose to the next, eased in and out (a smoothstep) so that the turn starts and stops gently.
Mat3 SequenceRotationAt(const std::vector<ScriptedPose>& poses, double seconds) {
  if (poses.empty()) return Rotation(0, 0, 0);
  auto rotation = [](const Attitude& a) {
    return Rotation(a.yaw * kDegree, a.pitch * kDegree, a.roll * kDegree);
  };
  double begin = 0.0;
  const Attitude* previous = &poses.front().attitude;
  for (const ScriptedPose& pose : poses) {
    const double turned = begin + pose.turnSeconds;
    if (seconds < turned) {
      const double x = std::clamp((seconds - begin) / pose.turnSeconds, 0.0, 1.0);
      const double share = x * x * (3.0 - 2.0 * x);
      auto between = [share](double from, double to) {
        return from + share * std::remainder(to - from, 360.0);
      };
      return rotation({between(previous->yaw, pose.attitude.yaw),
                       between(previous->pitch, pose.attitude.pitch),
                       between(previous->roll, pose.attitude.roll)});
    }
    begin = turned + pose.holdSeconds;
    if (seconds < begin) return rotation(pose.attitude);
    previous = &pose.attitude;
  }
  return rotation(poses.back().attitude);
}

}  // namespace

Mat3 RotationFromVector(const Vec3& v) {
  const double angle = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (angle == 0.0) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  return AxisAngle({v[0] / angle, v[1] / angle, v[2] / angle}, angle);
}

Mat3 MagnetometerTruth::LeftTurn() const {
  return Multiply(wiring.Matrix(),
                  Multiply(RotationFromVector(softIronTurn), RotationFromVector(mounting)));
}

Mat3 MagnetometerTruth::FieldMap() const {
  return Multiply(wiring.Matrix(), Multiply(Shape(), Multiply(RotationFromVector(softIronTurn),
                                                              RotationFromVector(mounting))));
}

Vec3 MagnetometerTruth::ReadingFor(const Vec3& unitField) const {
  const Vec3 scaled = Apply(FieldMap(), unitField);
  return {center[0] + scaled[0], center[1] + scaled[1], center[2] + scaled[2]};
}

AccelerometerTruth AccelerometerTruth::Typical() {
  AccelerometerTruth truth{};
  truth.offset = {7.0, -4.0, 11.0};
  truth.countsPerG = {261.0, 252.0, 247.0};
  truth.crossAxis = {{{1.0, 0.004, -0.003}, {0.004, 1.0, 0.002}, {-0.003, 0.002, 1.0}}};
  truth.noiseSigma = 1.2;
  truth.lowest = -512;
  truth.highest = 511;
  return truth;
}

Vec3 AccelerometerTruth::ReadingFor(const Vec3& gravityInG) const {
  const Vec3 mixed = Apply(crossAxis, gravityInG);
  return {offset[0] + countsPerG[0] * mixed[0], offset[1] + countsPerG[1] * mixed[1],
          offset[2] + countsPerG[2] * mixed[2]};
}

GyroscopeTruth GyroscopeTruth::Typical() {
  GyroscopeTruth truth{};
  truth.offset = {-23.4, 41.7, -12.9};
  truth.countsPerDegreePerSecond = kGyroCountsPerDegPerSecond;
  truth.noiseSigma = 2.0;
  return truth;
}

BoardMotion::BoardMotion(const MagnetometerTruth& truth, std::uint32_t seed, MotionKind kind,
                         const AccelerometerTruth& accelerometer, const GyroscopeTruth& gyroscope)
    : truth_(truth),
      kind_(kind),
      accelerometer_(accelerometer),
      gyroscope_(gyroscope),
      random_(seed) {}

std::vector<HeldPose> BoardMotion::HeldPoses(double untilSeconds) {
  std::vector<HeldPose> holds;
  if (untilSeconds > 0) holds.push_back({0, kFirstHoldSeconds, GravityAlong(kPoses[0].face)});
  for (long long step = 0;; ++step) {
    const double begin =
        kFirstHoldSeconds + static_cast<double>(step) * kStepSeconds + kTurnSeconds;
    if (begin >= untilSeconds) break;
    holds.push_back(
        {begin, begin + kHoldSeconds, GravityAlong(kPoses[(step + 1) % kPoseCount].face)});
  }
  return holds;
}

Mat3 BoardMotion::RotationAt(double seconds) const {
  switch (kind_) {
    case MotionKind::kHeldPoses:
      return HeldRotationAt(seconds);
    case MotionKind::kStill:
      return Rotation(still_.yaw * kDegree, still_.pitch * kDegree, still_.roll * kDegree);
    case MotionKind::kPoseSequence:
      return SequenceRotationAt(sequence_, seconds);
    case MotionKind::kTumble:
      break;
  }
  return TumbleRotationAt(seconds);
}

void BoardMotion::SetStillAttitude(const Attitude& degrees) { still_ = degrees; }

std::vector<ScriptedPose> HeadingCheckPoses(double edgeYaw, double holdSeconds,
                                            double firstHoldSeconds) {
  const double reversed = edgeYaw + 180.0;
  std::vector<ScriptedPose> poses = {
      {{0, 0, 0}, firstHoldSeconds, 0.0}, {{edgeYaw, 0, 0}, holdSeconds},
      {{edgeYaw, 0, -90}, holdSeconds},   {{edgeYaw, 0, 180}, holdSeconds},
      {{edgeYaw, 0, 90}, holdSeconds},    {{reversed, 0, 0}, holdSeconds},
      {{reversed, 0, 180}, holdSeconds},
  };
  return poses;
}

void BoardMotion::SetPoseSequence(const std::vector<ScriptedPose>& poses) { sequence_ = poses; }

Vec3 BoardMotion::LinearAccelerationAt(double seconds) const {
  return kind_ == MotionKind::kHeldPoses ? HeldLinearAccelerationAt(seconds) : Vec3{0, 0, 0};
}

Attitude BoardMotion::AttitudeAt(double seconds) const {
  // Read the angles back from the rotation so that they always lie in the usual ranges
  // (yaw and roll within +-180, pitch within +-90), as the board reports them.
  const Mat3 r = RotationAt(seconds);
  const double pitch = std::asin(std::clamp(-r[2][0], -1.0, 1.0));
  const double yaw = std::atan2(r[1][0], r[0][0]);
  const double roll = std::atan2(r[2][1], r[2][2]);
  return {WrapDegrees(yaw / kDegree), pitch / kDegree, WrapDegrees(roll / kDegree)};
}

Vec3 BoardMotion::FieldDirectionAt(double seconds) const {
  const double dip = fieldDipDegrees_ * kDegree;
  const Vec3 north{std::cos(dip), 0.0, std::sin(dip)};
  return ApplyTransposed(RotationAt(seconds), north);
}

void BoardMotion::SetFieldDip(double degrees) { fieldDipDegrees_ = degrees; }

void BoardMotion::SetHandTremor(double rotationDegreesPerSecond, double accelerationG) {
  tremorRotation_ = rotationDegreesPerSecond;
  tremorAcceleration_ = accelerationG;
}

double BoardMotion::Noise(double sigma) { return sigma > 0 ? sigma * gauss_(random_) : 0.0; }

SensorTriples BoardMotion::SensorsAt(double seconds, double timeScale) {
  const Mat3 r = RotationAt(seconds);
  auto finish = [this](double value, double sigma, bool wholeCounts) {
    const double noisy = value + Noise(sigma);
    return wholeCounts ? std::round(noisy) : noisy;
  };

  SensorTriples triples{};
  // Gravity less the board's own acceleration (faster in wall time by timeScale squared),
  // in the board's frame: what the firmware's accelerometer vector shows.
  Vec3 moving = LinearAccelerationAt(seconds);
  // A hand's tremor while the held-poses script holds a pose (in wall time: it is the hand's,
  // not the script's).
  Vec3 tremorRate{};
  const ScriptPlace place = PlaceAt(seconds);
  const bool holding = place.intoStep < 0 || place.intoStep >= kTurnSeconds;
  if (kind_ == MotionKind::kHeldPoses && holding) {
    const double wall = seconds / timeScale;
    const double tau = 2 * std::numbers::pi;
    for (int i = 0; i < 3; ++i) {
      tremorRate[i] =
          tremorRotation_ * std::sqrt(2.0) * kDegree * std::sin(tau * 7.0 * wall + 1.7 * i);
      moving[i] +=
          tremorAcceleration_ * std::sin(tau * 8.0 * wall + 2.1 * i) / (timeScale * timeScale);
    }
  }
  const double wallScale = timeScale * timeScale;
  const Vec3 felt = ApplyTransposed(
      r, {-moving[0] * wallScale, -moving[1] * wallScale, 1.0 - moving[2] * wallScale});
  const Vec3 accel = accelerometer_.ReadingFor(felt);
  const Vec3 field = FieldDirectionAt(seconds);
  const Vec3 mag = truth_.ReadingFor(field);
  // Body rates from the change of attitude over one millisecond.
  constexpr double dt = 1e-3;
  const Mat3 next = RotationAt(seconds + dt);
  Mat3 step{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        step[i][j] += r[k][i] * next[k][j];
      }
    }
  }
  const double perSecond = timeScale / (2 * dt);
  const Vec3 rate{(step[2][1] - step[1][2]) * perSecond, (step[0][2] - step[2][0]) * perSecond,
                  (step[1][0] - step[0][1]) * perSecond};
  for (int i = 0; i < 3; ++i) {
    triples.accelerometer[i] =
        static_cast<float>(std::clamp(finish(accel[i], accelerometer_.noiseSigma, true),
                                      accelerometer_.lowest, accelerometer_.highest));
    triples.magnetometer[i] =
        static_cast<float>(finish(mag[i], truth_.noiseSigma, truth_.wholeCounts));
    // The offset as it is now: warming up, and moved by gravity along the board's axes.
    double drift = gyroscope_.warmUpDegreesPerSecond[i] *
                   (1.0 - std::exp(-seconds / timeScale / gyroscope_.warmUpSeconds));
    for (int j = 0; j < 3; ++j) drift += gyroscope_.gSensitivity[i][j] * felt[j];
    triples.gyroscope[i] = static_cast<float>(
        finish(gyroscope_.offset[i] + (rate[i] / kDegree + tremorRate[i] / kDegree + drift) *
                                          gyroscope_.countsPerDegreePerSecond,
               gyroscope_.noiseSigma, true));
  }
  return triples;
}

}  // namespace ahrs::sim
