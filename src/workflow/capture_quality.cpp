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
constexpr double kNearAxisCosine = 0.5;
// A sphere fit whose centre lies farther than this from the samples' mean, in RMS
// distances, is a plane in disguise.
constexpr double kMaxSphereCentreOffset = 10.0;
// Sector boundaries within a quadrant: tan 30 and tan 60.
constexpr double kTan30 = 0.57735026918962576;
constexpr double kTan60 = 1.7320508075688773;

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

// Directions and spread of samples[0..count-1] seen from `centre`, in one pass. A verdict
// needs no extended precision, and double keeps the pass cheap enough for every tick.
struct Survey {
  DirectionCoverage cells;
  double spread = 0.0;
};

Survey SurveyFrom(const MagSample* samples, int count, const double centre[3]) {
  Survey survey;
  DirectionCoverage& coverage = survey.cells;
  double sum = 0.0;
  double sumSq = 0.0;
  for (int i = 0; i < count; ++i) {
    const double v[3] = {samples[i].x - centre[0], samples[i].y - centre[1],
                         samples[i].z - centre[2]};
    const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double length = std::sqrt(sq);
    sum += length;
    sumSq += sq;
    const int cell = CoverageCell(v[0], v[1], v[2]);
    if (cell < 0) continue;
    if (!coverage.cells[static_cast<std::size_t>(cell)]) {
      coverage.cells[static_cast<std::size_t>(cell)] = true;
      ++coverage.covered;
    }
    const double reach = kNearAxisCosine * length;
    for (int axis = 0; axis < 3; ++axis) {
      if (v[axis] >= reach) ++coverage.nearAxis[static_cast<std::size_t>(2 * axis)];
      if (-v[axis] >= reach) ++coverage.nearAxis[static_cast<std::size_t>(2 * axis + 1)];
    }
  }
  if (count >= 2 && sum > 0.0) {
    const double mean = sum / count;
    survey.spread = std::sqrt(std::max(0.0, sumSq / count - mean * mean)) / mean;
  }
  return survey;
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

int CoverageCell(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0) || !std::isfinite(length)) return -1;
  const double height = z / length;  // -1..1
  const int band =
      std::clamp(static_cast<int>((height + 1.0) * (kCoverageBands / 2.0)), 0, kCoverageBands - 1);
  // Sector within the quadrant from |y| / |x| against tan 30 and tan 60, then the quadrant.
  const double ax = std::fabs(x), ay = std::fabs(y);
  const int inQuadrant = ay < kTan30 * ax ? 0 : ay < kTan60 * ax ? 1 : 2;
  int sector;
  if (x >= 0.0 && y >= 0.0) {
    sector = inQuadrant;
  } else if (x < 0.0 && y >= 0.0) {
    sector = 5 - inQuadrant;
  } else if (x < 0.0) {
    sector = 6 + inQuadrant;
  } else {
    sector = 11 - inQuadrant;
  }
  return band * kCoverageSectors + sector;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kGood:
      return "good";
    case Verdict::kFair:
      return "fair";
    case Verdict::kPoor:
      break;
  }
  return "poor";
}

CaptureQuality AssessCalibratedCapture(const MagSample* corrected, int count,
                                       const ExtendedCalibration& calibration) {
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
  constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
  const Survey survey = SurveyFrom(corrected, count, kOrigin);
  return Judge(survey.cells, survey.spread, shape);
}

CaptureQuality AssessRawCapture(const MagSample* raw, int count) {
  if (count < 1) return Judge(DirectionCoverage{}, 0.0, 0.0);
  double mean[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < count; ++i) {
    mean[0] += raw[i].x;
    mean[1] += raw[i].y;
    mean[2] += raw[i].z;
  }
  for (double& m : mean) m /= count;
  // Sphere through the samples by linear least squares, |d|^2 = 2 c.d + k with d = v - mean:
  // unlike the per-axis midrange it finds the centre of a half sphere too. The same pass
  // sums the second moments about the mean.
  double normal[4][4] = {};
  double rhs[4] = {};
  double moments[3][3] = {};
  for (int i = 0; i < count; ++i) {
    const double d[3] = {raw[i].x - mean[0], raw[i].y - mean[1], raw[i].z - mean[2]};
    const double row[4] = {2.0 * d[0], 2.0 * d[1], 2.0 * d[2], 1.0};
    const double target = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int j = 0; j < 4; ++j) {
      rhs[j] += row[j] * target;
      for (int k = j; k < 4; ++k) normal[j][k] += row[j] * row[k];
    }
    for (int j = 0; j < 3; ++j) {
      for (int k = j; k < 3; ++k) moments[j][k] += d[j] * d[k];
    }
  }
  ExtMatrix9 system{};
  ExtVector9 systemRhs{};
  for (int j = 0; j < 4; ++j) {
    systemRhs[j] = rhs[j];
    for (int k = j; k < 4; ++k) system[j][k] = system[k][j] = normal[j][k];
  }
  ExtVector9 solution{};
  SolveLinearSystem(4, system, systemRhs, solution);
  double offset[3] = {static_cast<double>(solution[0]), static_cast<double>(solution[1]),
                      static_cast<double>(solution[2])};
  // Coplanar samples leave the centre free along the plane's normal; keep the mean then.
  const double rms = std::sqrt((moments[0][0] + moments[1][1] + moments[2][2]) / count);
  const double offsetLength =
      std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
  if (!(offsetLength <= kMaxSphereCentreOffset * rms)) offset[0] = offset[1] = offset[2] = 0.0;
  const double centre[3] = {mean[0] + offset[0], mean[1] + offset[1], mean[2] + offset[2]};

  // Shape: square root of the smallest over the largest second moment about the centre;
  // the moments of an evenly sampled ellipsoid go with its squared semi-axes. Moving the
  // point of reference from the mean by `offset` adds count * offset offset'.
  ExtMatrix3 aboutCentre;
  for (int j = 0; j < 3; ++j) {
    for (int k = j; k < 3; ++k) {
      aboutCentre[j][k] = aboutCentre[k][j] = moments[j][k] + count * offset[j] * offset[k];
    }
  }
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(aboutCentre, values, axes);
  const double shape = values[0] > 0.0L && values[2] > 0.0L
                           ? static_cast<double>(std::sqrt(values[2] / values[0]))
                           : 0.0;
  const Survey survey = SurveyFrom(raw, count, centre);
  return Judge(survey.cells, survey.spread, shape);
}

}  // namespace ahrs
