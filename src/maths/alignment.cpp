#include "maths/alignment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "maths/linear_solver.h"
#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr long double kDegree = kPi / 180.0L;
constexpr int kMaxIterations = 30;
// A step below this (radians) ends the iteration: far below any angle that matters.
constexpr long double kStepTolerance = 1e-13L;
// Chi-square (three degrees of freedom) above which the accelerometer's cross-axis terms are
// told from noise: 16 is exceeded by chance once in a thousand.
constexpr long double kShearSignificance = 16.0L;

long double Dot(const ExtVector3& a, const ExtVector3& b) { return Dot3(a, b); }

ExtVector3 Cross(const ExtVector3& a, const ExtVector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

ExtVector3 Apply(const ExtMatrix3& m, const ExtVector3& v) { return MultiplyMatrixVector3(m, v); }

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

ExtVector3 MultiplyMatrixVector3(const ExtMatrix3& m, const ExtVector3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

long double Dot3(const ExtVector3& a, const ExtVector3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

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

namespace {

// The symmetric unit matrices of the cross-axis terms xy, xz, yz.
constexpr std::array<std::array<int, 2>, 3> kShearEntries = {{{0, 1}, {0, 2}, {1, 2}}};

ExtMatrix3 ShearMatrix(const std::array<long double, 3>& terms) {
  ExtMatrix3 s{};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto [a, b] = kShearEntries[k];
    s[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = terms[k];
    s[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)] = terms[k];
  }
  return s;
}

// One pair's dot product and its gradient under the current rotation and cross-axis terms:
// columns 0..2 the rotation vector turned on the left, 3..5 the cross-axis terms.
struct Linearised {
  long double dot = 0.0L;
  std::array<long double, 6> gradient{};
};

Linearised Linearise(const UnitPair& p, const ExtMatrix3& rotation, const ExtMatrix3& unshear,
                     int parameters) {
  Linearised l;
  const ExtVector3 v = Apply(rotation, p.m);
  ExtVector3 b = Apply(unshear, p.g);  // (I + S)^-1 a
  const long double length = std::sqrt(Dot(b, b));
  ExtVector3 g{b[0] / length, b[1] / length, b[2] / length};
  l.dot = Dot(g, v);
  const ExtVector3 east = Cross(v, g);
  for (std::size_t k = 0; k < 3; ++k) l.gradient[k] = east[k];
  if (parameters == 6) {
    // d g / d s_k = -(I - g g') (I + S)^-1 E_k b / |b|, and the dot product's change is v . dg.
    const ExtVector3 across{v[0] - l.dot * g[0], v[1] - l.dot * g[1], v[2] - l.dot * g[2]};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto [i, j] = kShearEntries[k];
      ExtVector3 ekb{};
      ekb[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(j)];
      ekb[static_cast<std::size_t>(j)] = b[static_cast<std::size_t>(i)];
      const ExtVector3 db = Apply(unshear, ekb);
      l.gradient[3 + k] = -Dot(across, db) / length;
    }
  }
  return l;
}

// Weighted sums of a fit's linearisation, from which the centred normal equations follow
// (the dip's sine eliminated).
struct NormalSums {
  int parameters = 3;
  long double weight = 0.0L, dot = 0.0L;
  std::array<long double, 6> gradient{}, gradientDot{};
  std::array<std::array<long double, 6>, 6> gradientGradient{};

  void Add(const Linearised& l, long double w) {
    weight += w;
    dot += w * l.dot;
    for (int a = 0; a < parameters; ++a) {
      gradient[a] += w * l.gradient[a];
      gradientDot[a] += w * l.gradient[a] * l.dot;
      for (int b = 0; b < parameters; ++b) {
        gradientGradient[a][b] += w * l.gradient[a] * l.gradient[b];
      }
    }
  }
  // The centred normal equations, divided by the weight.
  void Normal(ExtMatrix9& matrix, ExtVector9& rhs) const {
    for (int a = 0; a < parameters; ++a) {
      rhs[a] = -(gradientDot[a] - gradient[a] * dot / weight) / weight;
      for (int b = 0; b < parameters; ++b) {
        matrix[a][b] = (gradientGradient[a][b] - gradient[a] * gradient[b] / weight) / weight;
      }
    }
  }
};

// The 3x3 block `first` of a normal matrix once the other block's parameters have been fitted
// (its Schur complement); the whole block when alone.
void SchurBlock(const ExtMatrix9& normal, int parameters, int first, ExtMatrix3& block) {
  block = {};
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = 0; b < 3; ++b) {
      block[a][b] =
          normal[static_cast<std::size_t>(first) + a][static_cast<std::size_t>(first) + b];
    }
  }
  if (parameters == 6) {
    const std::size_t other = first == 0 ? 3 : 0;
    ExtMatrix3 inverse{};
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = 0; b < 3; ++b) inverse[a][b] = normal[other + a][other + b];
    }
    InvertMatrix3(inverse);
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = 0; b < 3; ++b) {
        long double sum = 0.0L;
        for (std::size_t c = 0; c < 3; ++c) {
          for (std::size_t d = 0; d < 3; ++d) {
            sum += normal[static_cast<std::size_t>(first) + a][other + c] * inverse[c][d] *
                   normal[other + d][static_cast<std::size_t>(first) + b];
          }
        }
        block[a][b] -= sum;
      }
    }
  }
}

void SchurOfShear(const ExtMatrix9& normal, ExtMatrix3& block) { SchurBlock(normal, 6, 3, block); }

// sqrt of the smallest eigenvalue of SchurBlock.
long double WeakestDirection(const ExtMatrix9& normal, int parameters, int first) {
  ExtMatrix3 block{};
  SchurBlock(normal, parameters, first, block);
  ExtVector3 values{};
  ExtMatrix3 vectors{};
  SymmetricEigen3(block, values, vectors);
  return std::sqrt(std::max(values[2], 0.0L));
}

AlignmentFit FitWith(const std::vector<UnitPair>& pairs, int parameters) {
  AlignmentFit fit;
  ExtMatrix3 rotation = kIdentity3;
  std::array<long double, 3> shear{};
  ExtMatrix3 unshear = kIdentity3;
  std::vector<Linearised> lin(pairs.size());
  NormalSums sums;
  ExtMatrix9 normal{};
  bool converged = false;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    sums = NormalSums{parameters};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      lin[i] = Linearise(pairs[i], rotation, unshear, parameters);
      sums.Add(lin[i], pairs[i].w);
    }
    ExtVector9 rhs{}, step{};
    normal = {};
    sums.Normal(normal, rhs);
    if (!(WeakestDirection(normal, parameters, 0) > 1e-12L)) return fit;  // one pose, or one axis
    SolveLinearSystem(parameters, normal, rhs, step);
    long double length = 0.0L;
    for (int k = 0; k < parameters; ++k) length += step[k] * step[k];
    if (!std::isfinite(length)) return fit;
    ExtMatrix3 turned{};
    MultiplyMatrix3(RotationFromVector({step[0], step[1], step[2]}), rotation, turned);
    rotation = turned;
    if (parameters == 6) {
      for (std::size_t k = 0; k < 3; ++k) shear[k] += step[3 + k];
      unshear = ShearMatrix(shear);
      for (std::size_t k = 0; k < 3; ++k) unshear[k][k] = 1.0L;
      InvertMatrix3(unshear);
    }
    fit.iterations = iteration + 1;
    if (std::sqrt(length) < kStepTolerance) {
      converged = true;
      break;
    }
  }
  if (!converged) return fit;
  // The last linearisation was taken at the converged point (the step was negligible).

  const long double meanSine = sums.dot / sums.weight;
  const long double dip = ClampedAsinDegrees(meanSine);
  long double sumSq = 0.0L, worst = 0.0L, sumWeightSq = 0.0L;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const long double residual = ClampedAsinDegrees(lin[i].dot) - dip;
    sumSq += pairs[i].w * residual * residual;
    sumWeightSq += pairs[i].w * pairs[i].w;
    worst = std::max(worst, std::fabs(residual));
  }
  // The error a pair not fitted shows: for a linear least-squares fit of p parameters (and the
  // dip) to n pairs, the residual variance unbiased by n / (n - p - 1), times (1 + p / n), the
  // mean of 1 / (1 - leverage) that leaving each pair out in turn gives (the PRESS statistic's
  // expectation). n counts the pairs as their weights make them count.
  const long double effective = sums.weight * sums.weight / sumWeightSq;
  const long double freedom = effective - static_cast<long double>(parameters) - 1.0L;
  if (!(freedom > 0.0L)) return fit;
  const long double unbiased = sumSq / sums.weight * effective / freedom;
  const long double leftOut = 1.0L + static_cast<long double>(parameters) / effective;
  const long double cosDip = std::cos(dip * kDegree);
  fit.converged = true;
  fit.rotation = rotation;
  fit.angleDegrees = RotationAngleDegrees(rotation);
  fit.dipDegrees = dip;
  fit.spreadDegrees = std::sqrt(sumSq / sums.weight);
  fit.leftOutRmsDegrees = std::sqrt(unbiased * leftOut);
  fit.leftOutWorstDegrees = worst * std::sqrt(effective / freedom * leftOut);
  fit.weakestSpread = cosDip > 0.0L ? WeakestDirection(normal, parameters, 0) / cosDip : 0.0L;
  fit.determined = fit.weakestSpread >= kAlignmentLeastSpread;
  if (parameters == 6) {
    fit.accelShear = ShearMatrix(shear);
    // Fitted only when the poses tell the terms apart from the rotation and they stand out
    // of their own noise: chi-square of the three terms above kShearSignificance.
    const long double weakest = WeakestDirection(normal, parameters, 3);
    ExtMatrix3 schur{};
    SchurOfShear(normal, schur);
    const ExtVector3 terms{shear[0], shear[1], shear[2]};
    const ExtVector3 st = Apply(schur, terms);
    const long double sineVariance = unbiased * (kDegree * cosDip) * (kDegree * cosDip);
    const long double chiSquare = effective * Dot(terms, st) / sineVariance;
    fit.shearFitted = cosDip > 0.0L && weakest / cosDip >= kAlignmentLeastSpread &&
                      chiSquare > kShearSignificance;
  }
  return fit;
}

}  // namespace

AlignmentFit FitAlignment(std::span<const GravityAndField> input, bool withShear) {
  const std::vector<UnitPair> pairs = Normalised(input);
  if (pairs.size() < 4) return {};
  if (withShear && pairs.size() >= 8) {
    AlignmentFit joint = FitWith(pairs, 6);
    if (joint.converged && joint.determined && joint.shearFitted) return joint;
  }
  return FitWith(pairs, 3);
}

namespace {

DipStatistics MeasureUnitDip(const std::vector<UnitPair>& pairs, const ExtMatrix3& axes) {
  DipStatistics stats;
  if (pairs.empty()) return stats;
  long double total = 0.0L, meanSine = 0.0L;
  std::vector<long double> dips(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const long double s = Dot(pairs[i].g, Apply(axes, pairs[i].m));
    // Double is ample for a spread that tells crossed axes (tens of degrees) from right ones.
    dips[i] =
        std::asin(std::clamp(static_cast<double>(s), -1.0, 1.0)) / static_cast<double>(kDegree);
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

AxesSearch SearchAxes(std::span<const GravityAndField> input, FieldDip fieldDip) {
  const std::vector<UnitPair> pairs = Normalised(input);
  AxesSearch search;
  const DipStatistics wired = MeasureUnitDip(pairs, kIdentity3);
  search.wiredSpreadDegrees = wired.spreadDegrees;
  search.bestSpreadDegrees = wired.spreadDegrees;
  search.bestDipDegrees = wired.dipDegrees;
  for (int i = 1; i < kSignedPermutations; ++i) {
    const SignedPermutation p = SignedPermutationAt(i);
    if (fieldDip == FieldDip::kUnknown && p.inverted() > 1) continue;  // its negation is tried
    const DipStatistics dip = MeasureUnitDip(pairs, p.Matrix());
    if (fieldDip == FieldDip::kDown && dip.dipDegrees < 0.0L) continue;
    if (fieldDip == FieldDip::kUp && dip.dipDegrees >= 0.0L) continue;
    if (dip.spreadDegrees < search.bestSpreadDegrees) {
      search.bestSpreadDegrees = dip.spreadDegrees;
      search.bestDipDegrees = dip.dipDegrees;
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

int SignedPermutation::inverted() const {
  return static_cast<int>(std::count(sign.begin(), sign.end(), -1));
}

SignedPermutation SignedPermutation::Negated() const {
  SignedPermutation n = *this;
  for (int& s : n.sign) s = -s;
  return n;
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
  std::vector<std::string> inverted;
  for (std::size_t i = 0; i < 3; ++i) {
    if (p.sign[i] < 0) inverted.emplace_back(kNames[i]);
  }
  if (inverted.size() == 1) parts.push_back("its " + inverted[0] + " axis looks inverted");
  if (inverted.size() == 2) {
    parts.push_back("its " + inverted[0] + " and " + inverted[1] + " axes look inverted");
  }
  if (inverted.size() == 3) parts.push_back("its x, y and z axes look inverted");
  if (parts.empty()) return "the magnetometer's axes look right";
  std::string sentence = "the magnetometer's" + parts.front().substr(3);
  for (std::size_t i = 1; i < parts.size(); ++i) sentence += " and " + parts[i];
  return sentence;
}

FirmwareTilt FirmwareTiltOf(const std::array<float, 3>& accel) {
  // reset_sensor_fusion: pitch from the x component, roll from the pitch-compensated y-z.
  const float pitch = -std::atan2(accel[0], std::sqrt(accel[1] * accel[1] + accel[2] * accel[2]));
  const float roll = std::atan2(accel[1], accel[2]);
  return {std::cos(roll), std::sin(roll), std::cos(pitch), std::sin(pitch)};
}

float FirmwareHeading(const FirmwareTilt& t, const std::array<float, 3>& magn) {
  // Compass_Heading.
  const float magX =
      magn[0] * t.cosPitch + magn[1] * t.sinRoll * t.sinPitch + magn[2] * t.cosRoll * t.sinPitch;
  const float magY = magn[1] * t.cosRoll - magn[2] * t.sinRoll;
  return std::atan2(-magY, magX);
}

float FirmwareHeading(const std::array<float, 3>& accel, const std::array<float, 3>& magn) {
  return FirmwareHeading(FirmwareTiltOf(accel), magn);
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

ExtMatrix3 HeadingCompensation(const std::vector<JudgedPose>& poses, const ExtMatrix3& accelShear) {
  // In double: the correction is of the order of the cross-axis terms, 1e-2 at most, and
  // needs far fewer digits than the calibrations it multiplies.
  std::array<std::array<double, 9>, 9> sums{};
  std::array<double, 9> gradientError{};
  for (const JudgedPose& pose : poses) {
    const ExtVector3 sheared = Apply(accelShear, pose.gravity);
    const double a0 = static_cast<double>(pose.gravity[0] + sheared[0]);
    const double a1 = static_cast<double>(pose.gravity[1] + sheared[1]);
    const double a2 = static_cast<double>(pose.gravity[2] + sheared[2]);
    // The firmware's roll and pitch, as cosines and sines of the gravity reading, and its
    // tilt compensation: heading = atan2(-c2.m, c1.m).
    const double across = std::sqrt(a1 * a1 + a2 * a2);
    const double length = std::sqrt(a0 * a0 + across * across);
    const double cosPitch = across / length, sinPitch = -a0 / length;
    const double cosRoll = a2 / across, sinRoll = a1 / across;
    const std::array<double, 3> c1{cosPitch, sinRoll * sinPitch, cosRoll * sinPitch};
    const std::array<double, 3> c2{0.0, cosRoll, -sinRoll};
    const std::array<double, 3> m{static_cast<double>(pose.field[0]),
                                  static_cast<double>(pose.field[1]),
                                  static_cast<double>(pose.field[2])};
    const double x = c1[0] * m[0] + c1[1] * m[1] + c1[2] * m[2];
    const double y = c2[0] * m[0] + c2[1] * m[1] + c2[2] * m[2];
    const double error =
        static_cast<double>(HeadingDifference(std::atan2(-y, x), static_cast<double>(pose.yaw)));
    const double norm = x * x + y * y;
    std::array<double, 9> gradient{};
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k)
        gradient[3 * j + k] = (y * c1[j] - x * c2[j]) * m[k] / norm;
    }
    for (std::size_t r = 0; r < 9; ++r) {
      gradientError[r] += gradient[r] * error;
      for (std::size_t c = r; c < 9; ++c) sums[r][c] += gradient[r] * gradient[c];
    }
  }
  ExtMatrix9 normal{};
  ExtVector9 rhs{};
  for (std::size_t r = 0; r < 9; ++r) {
    rhs[r] = -gradientError[r];
    for (std::size_t c = r; c < 9; ++c) normal[r][c] = normal[c][r] = sums[r][c];
  }
  // A common scale of the field does not change the heading: a slight ridge keeps it out.
  long double trace = 0.0L;
  for (std::size_t r = 0; r < 9; ++r) trace += normal[r][r];
  for (std::size_t r = 0; r < 9; ++r) normal[r][r] += 1e-9L * trace;
  ExtVector9 e{};
  SolveLinearSystem(9, normal, rhs, e);
  ExtMatrix3 c = kIdentity3;
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::isfinite(e[3 * j + k])) c[j][k] += e[3 * j + k];
    }
  }
  return c;
}

long double HeadingDifference(long double a, long double b) {
  long double d = a - b;
  // Headings within a turn of each other need one step; others the remainder.
  if (d < -kPi || d >= kPi) {
    d = std::fmod(d + kPi, 2.0L * kPi);
    if (d < 0.0L) d += 2.0L * kPi;
    d -= kPi;
  }
  return d;
}

}  // namespace ahrs
