#include "maths/alignment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr long double kDegree = kPi / 180.0L;
constexpr int kMaxIterations = 30;
// A step below this (radians) ends the iteration: far below any angle that matters.
constexpr long double kStepTolerance = 1e-13L;

long double Dot(const ExtVector3& a, const ExtVector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

ExtVector3 Cross(const ExtVector3& a, const ExtVector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

ExtVector3 Apply(const ExtMatrix3& m, const ExtVector3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

struct UnitPair {
  ExtVector3 g;
  ExtVector3 m;
  long double w;
};

// The pairs normalised; pairs with a vanishing vector or a weight that is not positive are
// left out.
std::vector<UnitPair> Normalised(std::span<const GravityAndField> pairs) {
  std::vector<UnitPair> out;
  out.reserve(pairs.size());
  for (const GravityAndField& p : pairs) {
    UnitPair u{};
    NormalizeVector3(p.gravity, u.g);
    NormalizeVector3(p.field, u.m);
    u.w = p.weight;
    if (Dot(u.g, u.g) > 0.5L && Dot(u.m, u.m) > 0.5L && u.w > 0.0L) out.push_back(u);
  }
  return out;
}

long double ClampedAsinDegrees(long double s) {
  return std::asin(std::clamp(s, -1.0L, 1.0L)) / kDegree;
}

}  // namespace

ExtMatrix3 RotationFromVector(const ExtVector3& v) {
  const long double angle = std::sqrt(Dot(v, v));
  if (angle == 0.0L) return kIdentity3;
  const long double x = v[0] / angle, y = v[1] / angle, z = v[2] / angle;
  const long double c = std::cos(angle), s = std::sin(angle), t = 1.0L - c;
  return {{{c + x * x * t, x * y * t - z * s, x * z * t + y * s},
           {y * x * t + z * s, c + y * y * t, y * z * t - x * s},
           {z * x * t - y * s, z * y * t + x * s, c + z * z * t}}};
}

long double RotationAngleDegrees(const ExtMatrix3& r) {
  const long double cosine = (r[0][0] + r[1][1] + r[2][2] - 1.0L) / 2.0L;
  // Near zero the arccosine loses precision; the skew part gives the sine there.
  const long double sine = 0.5L * std::sqrt((r[2][1] - r[1][2]) * (r[2][1] - r[1][2]) +
                                            (r[0][2] - r[2][0]) * (r[0][2] - r[2][0]) +
                                            (r[1][0] - r[0][1]) * (r[1][0] - r[0][1]));
  return std::atan2(sine, std::clamp(cosine, -1.0L, 1.0L)) / kDegree;
}

AlignmentFit FitAlignment(std::span<const GravityAndField> input) {
  AlignmentFit fit;
  const std::vector<UnitPair> pairs = Normalised(input);
  if (pairs.size() < 4) return fit;
  long double total = 0.0L;
  for (const UnitPair& p : pairs) total += p.w;

  ExtMatrix3 rotation = kIdentity3;
  long double weakest = 0.0L;
  long double meanDot = 0.0L;
  bool converged = false;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    // Residuals and their gradients for the rotation turned on the left; the dip's sine is
    // eliminated (it is the weighted mean dot product), which centres both.
    std::vector<ExtVector3> east(pairs.size());
    std::vector<long double> dots(pairs.size());
    ExtVector3 meanEast{};
    meanDot = 0.0L;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const ExtVector3 v = Apply(rotation, pairs[i].m);
      east[i] = Cross(v, pairs[i].g);
      dots[i] = Dot(pairs[i].g, v);
      meanDot += pairs[i].w * dots[i];
      for (std::size_t k = 0; k < 3; ++k) meanEast[k] += pairs[i].w * east[i][k];
    }
    meanDot /= total;
    for (long double& e : meanEast) e /= total;
    ExtMatrix3 normal{};
    ExtVector3 rhs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      ExtVector3 d{};
      for (std::size_t k = 0; k < 3; ++k) d[k] = east[i][k] - meanEast[k];
      const long double r = dots[i] - meanDot;
      for (std::size_t a = 0; a < 3; ++a) {
        rhs[a] -= pairs[i].w * d[a] * r;
        for (std::size_t b = 0; b < 3; ++b) normal[a][b] += pairs[i].w * d[a] * d[b];
      }
    }
    ExtVector3 values{};
    ExtMatrix3 vectors{};
    ScaleMatrix3(normal, 1.0L / total);
    SymmetricEigen3(normal, values, vectors);
    weakest = std::max(values[2], 0.0L);
    if (!(weakest > 1e-24L)) break;  // one pose, or all poses about one axis
    for (long double& r : rhs) r /= total;
    ExtMatrix3 inverse = normal;
    InvertMatrix3(inverse);
    const ExtVector3 step = Apply(inverse, rhs);
    ExtMatrix3 turned{};
    MultiplyMatrix3(RotationFromVector(step), rotation, turned);
    rotation = turned;
    fit.iterations = iteration + 1;
    if (!std::isfinite(Dot(step, step))) break;
    if (std::sqrt(Dot(step, step)) < kStepTolerance) {
      converged = true;
      break;
    }
  }
  if (!converged) return fit;

  // Final residuals about the fitted rotation.
  long double meanSine = 0.0L;
  for (const UnitPair& p : pairs) meanSine += p.w * Dot(p.g, Apply(rotation, p.m));
  meanSine /= total;
  const long double dip = ClampedAsinDegrees(meanSine);
  long double sumSq = 0.0L;
  for (const UnitPair& p : pairs) {
    const long double residual = ClampedAsinDegrees(Dot(p.g, Apply(rotation, p.m))) - dip;
    sumSq += p.w * residual * residual;
  }
  const long double cosDip = std::cos(dip * kDegree);
  fit.converged = true;
  fit.rotation = rotation;
  fit.angleDegrees = RotationAngleDegrees(rotation);
  fit.dipDegrees = dip;
  fit.spreadDegrees = std::sqrt(sumSq / total);
  fit.weakestSpread = cosDip > 0.0L ? std::sqrt(weakest) / cosDip : 0.0L;
  fit.determined = fit.weakestSpread >= kAlignmentLeastSpread;
  return fit;
}

namespace {

DipStatistics MeasureUnitDip(const std::vector<UnitPair>& pairs, const ExtMatrix3& axes) {
  DipStatistics stats;
  if (pairs.empty()) return stats;
  long double total = 0.0L, meanSine = 0.0L;
  std::vector<long double> dips(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const long double s = Dot(pairs[i].g, Apply(axes, pairs[i].m));
    dips[i] = ClampedAsinDegrees(s);
    meanSine += pairs[i].w * s;
    total += pairs[i].w;
  }
  stats.dipDegrees = ClampedAsinDegrees(meanSine / total);
  long double sumSq = 0.0L;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const long double d = dips[i] - stats.dipDegrees;
    sumSq += pairs[i].w * d * d;
  }
  stats.spreadDegrees = std::sqrt(sumSq / total);
  return stats;
}

}  // namespace

DipStatistics MeasureDip(std::span<const GravityAndField> pairs, const ExtMatrix3& axes) {
  return MeasureUnitDip(Normalised(pairs), axes);
}

AxesSearch SearchAxes(std::span<const GravityAndField> input) {
  const std::vector<UnitPair> pairs = Normalised(input);
  AxesSearch search;
  search.wiredSpreadDegrees = MeasureUnitDip(pairs, kIdentity3).spreadDegrees;
  search.bestSpreadDegrees = search.wiredSpreadDegrees;
  for (int i = 1; i < kSignedPermutations; ++i) {
    const SignedPermutation p = SignedPermutationAt(i);
    const DipStatistics dip = MeasureUnitDip(pairs, p.Matrix());
    // Of a permutation and its negation (the same spread, the dip's sign turned) the one
    // with the field dipping down is taken.
    if (dip.dipDegrees < 0.0L) continue;
    if (dip.spreadDegrees < search.bestSpreadDegrees) {
      search.bestSpreadDegrees = dip.spreadDegrees;
      search.best = p;
    }
  }
  return search;
}

ExtMatrix3 SignedPermutation::Matrix() const {
  ExtMatrix3 m{};
  for (std::size_t i = 0; i < 3; ++i) {
    m[i][static_cast<std::size_t>(order[i])] = static_cast<long double>(sign[i]);
  }
  return m;
}

bool SignedPermutation::identity() const {
  return order == std::array<int, 3>{0, 1, 2} && sign == std::array<int, 3>{1, 1, 1};
}

SignedPermutation SignedPermutationAt(int index) {
  static constexpr std::array<std::array<int, 3>, 6> kOrders = {
      {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}}};
  SignedPermutation p;
  p.order = kOrders[static_cast<std::size_t>(index / 8)];
  const int signs = index % 8;
  for (std::size_t i = 0; i < 3; ++i) p.sign[i] = (signs >> i) & 1 ? -1 : 1;
  return p;
}

std::string DescribeAxes(const SignedPermutation& p) {
  static constexpr const char* kNames[] = {"x", "y", "z"};
  std::vector<std::string> parts;
  int moved = 0;
  for (int i = 0; i < 3; ++i) moved += p.order[static_cast<std::size_t>(i)] != i;
  if (moved == 2) {
    std::string pair;
    for (int i = 0; i < 3; ++i) {
      if (p.order[static_cast<std::size_t>(i)] == i) continue;
      pair += pair.empty() ? std::string(kNames[i]) + " and " : kNames[i];
    }
    parts.push_back("its " + pair + " axes look swapped");
  } else if (moved == 3) {
    std::string reads;
    for (std::size_t i = 0; i < 3; ++i) {
      reads += std::string(i ? ", " : "") + "the board's " + kNames[i] + " is its " +
               kNames[static_cast<std::size_t>(p.order[i])];
    }
    parts.push_back("its axes look out of order (" + reads + ")");
  }
  std::string inverted;
  int invertedCount = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (p.sign[i] > 0) continue;
    inverted += std::string(invertedCount ? " and " : "") + kNames[i];
    ++invertedCount;
  }
  if (invertedCount == 1) parts.push_back("its " + inverted + " axis looks inverted");
  if (invertedCount > 1) parts.push_back("its " + inverted + " axes look inverted");
  if (parts.empty()) return "the magnetometer's axes look right";
  std::string sentence = "the magnetometer's" + parts.front().substr(3);
  for (std::size_t i = 1; i < parts.size(); ++i) sentence += " and " + parts[i];
  return sentence;
}

float FirmwareHeading(const std::array<float, 3>& accel, const std::array<float, 3>& magn) {
  // reset_sensor_fusion: pitch from the x component, roll from the pitch-compensated y-z.
  const float pitch = -std::atan2(accel[0], std::sqrt(accel[1] * accel[1] + accel[2] * accel[2]));
  const float roll = std::atan2(accel[1], accel[2]);
  // Compass_Heading.
  const float cosRoll = std::cos(roll), sinRoll = std::sin(roll);
  const float cosPitch = std::cos(pitch), sinPitch = std::sin(pitch);
  const float magX =
      magn[0] * cosPitch + magn[1] * sinRoll * sinPitch + magn[2] * cosRoll * sinPitch;
  const float magY = magn[1] * cosRoll - magn[2] * sinRoll;
  return std::atan2(-magY, magX);
}

namespace {

// The judged poses' north and down directions in the board's frame, and their yaw: the
// field of any dip is a blend of the first two.
struct PoseBasis {
  ExtVector3 north;
  ExtVector3 down;
  long double yaw;
};

std::vector<PoseBasis> MakePoseBases() {
  std::vector<PoseBasis> bases;
  bases.reserve(24 * 7 * 7);
  for (int y = 0; y < 24; ++y) {
    const long double yaw = static_cast<long double>(y) * 15.0L * kDegree;
    for (int p = -3; p <= 3; ++p) {
      const long double pitch = static_cast<long double>(p) * 15.0L * kDegree;
      for (int r = -3; r <= 3; ++r) {
        const long double roll = static_cast<long double>(r) * 15.0L * kDegree;
        // Board-to-world rotation Rz(yaw) Ry(pitch) Rx(roll); world vectors go into the
        // board's frame through its transpose.
        const ExtMatrix3 rz = {
            {{std::cos(yaw), -std::sin(yaw), 0}, {std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}}};
        const ExtMatrix3 ry = {{{std::cos(pitch), 0, std::sin(pitch)},
                                {0, 1, 0},
                                {-std::sin(pitch), 0, std::cos(pitch)}}};
        const ExtMatrix3 rx = {
            {{1, 0, 0}, {0, std::cos(roll), -std::sin(roll)}, {0, std::sin(roll), std::cos(roll)}}};
        ExtMatrix3 ryx{}, r3{};
        MultiplyMatrix3(ry, rx, ryx);
        MultiplyMatrix3(rz, ryx, r3);
        bases.push_back({{r3[0][0], r3[0][1], r3[0][2]}, {r3[2][0], r3[2][1], r3[2][2]}, yaw});
      }
    }
  }
  return bases;
}

}  // namespace

std::vector<JudgedPose> JudgedPoses(long double dipDegrees) {
  static const std::vector<PoseBasis> bases = MakePoseBases();
  const long double c = std::cos(dipDegrees * kDegree), s = std::sin(dipDegrees * kDegree);
  std::vector<JudgedPose> poses;
  poses.reserve(bases.size());
  for (const PoseBasis& b : bases) {
    poses.push_back({b.down,
                     {c * b.north[0] + s * b.down[0], c * b.north[1] + s * b.down[1],
                      c * b.north[2] + s * b.down[2]},
                     b.yaw});
  }
  return poses;
}

long double HeadingDifference(long double a, long double b) {
  long double d = std::fmod(a - b + kPi, 2.0L * kPi);
  if (d < 0.0L) d += 2.0L * kPi;
  return d - kPi;
}

}  // namespace ahrs
