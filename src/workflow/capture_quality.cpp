#include "workflow/capture_quality.h"

#include <algorithm>
#include <cmath>

#include "maths/linear_solver.h"
#include "maths/symmetric_eigen.h"

namespace ahrs {
namespace {

// Every threshold of the verdict, with its reason.
struct Thresholds {
  // Coverage: a well-known hobby calibrator lets the user send a calibration only when
  // less than 15 % of the sphere is a gap. Below 60 % something like a whole hemisphere is
  // missing (a half sphere covers about half the cells), and the centre along the missing
  // direction is a guess.
  double goodCoverage = 0.85;
  double fairCoverage = 0.60;
  // Spread: a widely used autopilot accepts a fit residual of 16 mG, about 3 % of the
  // Earth's field; the hobby calibrator's limit on fit error is 5 %.
  double goodSpread = 0.03;
  double fairSpread = 0.05;
  // Shape: real boards give 0.8-0.93. Soft iron rarely squeezes one axis to half of
  // another; a flatter fit usually means a direction was never sampled. A flat ring fits
  // at about 0.05.
  double goodShape = 0.5;
  double fairShape = 0.3;
  // Below this coverage no single missing direction is worth naming.
  double scatteredCoverage = 0.3;
  // Below this the capture is a few moments of turning, whatever its shape: say so first.
  double glimpseCoverage = 0.1;
};
constexpr Thresholds kThresholds;

// 60 degrees from an axis: the component along it is at least half the length.
constexpr long double kNearAxisCosine = 0.5L;
// A sphere fit whose centre lies farther than this from the samples' mean, in RMS
// distances, is a plane in disguise.
constexpr long double kMaxSphereCentreOffset = 10.0L;
// Sector boundaries within a quadrant: tan 30 and tan 60.
constexpr long double kTan30 = 0.57735026918962576451L;
constexpr long double kTan60 = 1.73205080756887729353L;

Verdict Grade(bool good, bool fair) {
  return good ? Verdict::kGood : fair ? Verdict::kFair : Verdict::kPoor;
}

std::string Percent(double fraction) {
  return std::to_string(static_cast<int>(std::lround(fraction * 100.0))) + " %";
}

// One sentence naming what is missing, for the worst of the three measures.
std::string Advice(const CaptureQuality& q, Verdict shapeGrade, Verdict coverageGrade,
                   Verdict spreadGrade) {
  const std::string tooFewDirections =
      "only " + Percent(q.coverage) +
      " of the directions were covered: turn the board through all directions, upside down "
      "included, and capture again";
  if (q.coverage < kThresholds.glimpseCoverage) return tooFewDirections;
  if (shapeGrade != Verdict::kGood) {
    return "the samples lie near one plane: tilt the board as well as turning it";
  }
  if (coverageGrade != Verdict::kGood) {
    const std::array<int, 6>& near = q.cells.nearAxis;
    const bool noX = near[0] == 0 || near[1] == 0;
    const bool noY = near[2] == 0 || near[3] == 0;
    const bool noZ = near[4] == 0 || near[5] == 0;
    if (q.coverage >= kThresholds.scatteredCoverage) {
      if (near[4] == 0 && near[5] == 0) {
        return "the samples form a belt: tilt the board nose up and down and turn it over";
      }
      if (noZ) return "no samples with the board upside down: turn it over and capture again";
      if (noX) {
        return "no samples with the board's nose along the field: point it up, down and "
               "around as well and capture again";
      }
      if (noY) {
        return "no samples with the board on its side: roll it onto its left and right side "
               "and capture again";
      }
    }
    return tooFewDirections;
  }
  if (spreadGrade != Verdict::kGood) {
    return "the field strength varies by " + Percent(q.spread) +
           " after calibration: try Filter all, or keep the board away from steel, magnets "
           "and motors, turn it slowly and capture again";
  }
  return "";
}

// Spread of the lengths of samples[0..count-1] after centring and per-axis scaling.
double LengthSpread(const MagSample* samples, int count, const float centre[3],
                    const float axisScale[3]) {
  if (count < 2) return 0.0;
  long double sum = 0.0L;
  long double sumSq = 0.0L;
  for (int i = 0; i < count; ++i) {
    const long double x = (samples[i].x - static_cast<long double>(centre[0])) * axisScale[0];
    const long double y = (samples[i].y - static_cast<long double>(centre[1])) * axisScale[1];
    const long double z = (samples[i].z - static_cast<long double>(centre[2])) * axisScale[2];
    const long double sq = x * x + y * y + z * z;
    sum += std::sqrt(sq);
    sumSq += sq;
  }
  const long double mean = sum / count;
  if (!(mean > 0.0L)) return 0.0;
  const long double variance = std::max(0.0L, sumSq / count - mean * mean);
  return static_cast<double>(std::sqrt(variance) / mean);
}

CaptureQuality Judge(DirectionCoverage cells, double spread, double shape) {
  CaptureQuality q;
  q.cells = cells;
  q.coverage = cells.fraction();
  q.spread = spread;
  q.shape = shape;
  const Thresholds& t = kThresholds;
  const Verdict coverageGrade = Grade(q.coverage >= t.goodCoverage, q.coverage >= t.fairCoverage);
  const Verdict spreadGrade = Grade(spread <= t.goodSpread, spread <= t.fairSpread);
  const Verdict shapeGrade = Grade(shape >= t.goodShape, shape >= t.fairShape);
  q.verdict = std::min({coverageGrade, spreadGrade, shapeGrade});
  q.advice = Advice(q, shapeGrade, coverageGrade, spreadGrade);
  return q;
}

}  // namespace

int CoverageCell(long double x, long double y, long double z) {
  const long double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0L) || !std::isfinite(length)) return -1;
  const long double height = z / length;  // -1..1
  int band = static_cast<int>((height + 1.0L) * (kCoverageBands / 2.0L));
  band = std::clamp(band, 0, kCoverageBands - 1);
  // Sector within the quadrant from |y| / |x| against tan 30 and tan 60, then the quadrant.
  const long double ax = std::fabs(x), ay = std::fabs(y);
  const int inQuadrant = ay < kTan30 * ax ? 0 : ay < kTan60 * ax ? 1 : 2;
  int sector;
  if (x >= 0.0L && y >= 0.0L) {
    sector = inQuadrant;
  } else if (x < 0.0L && y >= 0.0L) {
    sector = 5 - inQuadrant;
  } else if (x < 0.0L) {
    sector = 6 + inQuadrant;
  } else {
    sector = 11 - inQuadrant;
  }
  return band * kCoverageSectors + sector;
}

DirectionCoverage MeasureCoverage(const MagSample* samples, int count, const float centre[3],
                                  const float axisScale[3]) {
  DirectionCoverage coverage;
  for (int i = 0; i < count; ++i) {
    const long double v[3] = {
        (samples[i].x - static_cast<long double>(centre[0])) * axisScale[0],
        (samples[i].y - static_cast<long double>(centre[1])) * axisScale[1],
        (samples[i].z - static_cast<long double>(centre[2])) * axisScale[2]};
    const int cell = CoverageCell(v[0], v[1], v[2]);
    if (cell < 0) continue;
    if (!coverage.cells[static_cast<std::size_t>(cell)]) {
      coverage.cells[static_cast<std::size_t>(cell)] = true;
      ++coverage.covered;
    }
    const long double reach = kNearAxisCosine * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int axis = 0; axis < 3; ++axis) {
      if (v[axis] >= reach) ++coverage.nearAxis[static_cast<std::size_t>(2 * axis)];
      if (-v[axis] >= reach) ++coverage.nearAxis[static_cast<std::size_t>(2 * axis + 1)];
    }
  }
  return coverage;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kGood: return "good";
    case Verdict::kFair: return "fair";
    case Verdict::kPoor: break;
  }
  return "poor";
}

CaptureQuality AssessCalibratedCapture(const MagSample* corrected, int count,
                                       const ExtendedCalibration& calibration) {
  constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  constexpr float kUnit[3] = {1.0f, 1.0f, 1.0f};
  ExtMatrix3 transform;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) transform[j][k] = calibration.transform[j][k];
  }
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(transform, values, axes);
  // The transform shrinks each semi-axis r_k to the shortest one: its eigenvalues are
  // r_min / r_k, so smallest over largest is r_min / r_max.
  const double shape =
      values[0] > 0.0L && values[2] > 0.0L ? static_cast<double>(values[2] / values[0]) : 0.0;
  return Judge(MeasureCoverage(corrected, count, kOrigin, kUnit),
               LengthSpread(corrected, count, kOrigin, kUnit), shape);
}

CaptureQuality AssessRawCapture(const MagSample* raw, int count) {
  if (count < 1) return Judge(DirectionCoverage{}, 0.0, 0.0);
  // Sphere through the samples by linear least squares: |v|^2 = 2 c.v + k. Unlike the
  // per-axis midrange, it finds the centre of a half sphere too. Normalised by the mean and
  // RMS spread so the sums stay of order one.
  long double mean[3] = {0.0L, 0.0L, 0.0L};
  for (int i = 0; i < count; ++i) {
    mean[0] += raw[i].x;
    mean[1] += raw[i].y;
    mean[2] += raw[i].z;
  }
  for (long double& m : mean) m /= count;
  long double spreadSq = 0.0L;
  for (int i = 0; i < count; ++i) {
    const long double d[3] = {raw[i].x - mean[0], raw[i].y - mean[1], raw[i].z - mean[2]};
    spreadSq += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  }
  const long double scale = std::sqrt(spreadSq / count);
  float centre[3] = {static_cast<float>(mean[0]), static_cast<float>(mean[1]),
                     static_cast<float>(mean[2])};
  if (scale > 0.0L) {
    ExtMatrix9 normal{};
    ExtVector9 rhs{};
    for (int i = 0; i < count; ++i) {
      const long double u[3] = {(raw[i].x - mean[0]) / scale, (raw[i].y - mean[1]) / scale,
                                (raw[i].z - mean[2]) / scale};
      const long double row[4] = {2.0L * u[0], 2.0L * u[1], 2.0L * u[2], 1.0L};
      const long double target = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
      for (int j = 0; j < 4; ++j) {
        rhs[j] += row[j] * target;
        for (int k = 0; k < 4; ++k) normal[j][k] += row[j] * row[k];
      }
    }
    ExtVector9 solution{};
    SolveLinearSystem(4, normal, rhs, solution);
    // Coplanar samples leave the centre free along the plane's normal; keep the mean then.
    const long double offset = std::sqrt(solution[0] * solution[0] +
                                         solution[1] * solution[1] + solution[2] * solution[2]);
    if (offset <= kMaxSphereCentreOffset) {
      for (int k = 0; k < 3; ++k) centre[k] = static_cast<float>(mean[k] + scale * solution[k]);
    }
  }
  // Shape: square root of the smallest over the largest second moment about the centre;
  // the moments of an evenly sampled ellipsoid go with its squared semi-axes.
  ExtMatrix3 moments{};
  for (int i = 0; i < count; ++i) {
    const long double d[3] = {raw[i].x - static_cast<long double>(centre[0]),
                              raw[i].y - static_cast<long double>(centre[1]),
                              raw[i].z - static_cast<long double>(centre[2])};
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) moments[j][k] += d[j] * d[k];
    }
  }
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(moments, values, axes);
  const double shape = values[0] > 0.0L && values[2] > 0.0L
                           ? static_cast<double>(std::sqrt(values[2] / values[0]))
                           : 0.0;
  constexpr float kUnit[3] = {1.0f, 1.0f, 1.0f};
  return Judge(MeasureCoverage(raw, count, centre, kUnit),
               LengthSpread(raw, count, centre, kUnit), shape);
}

}  // namespace ahrs
