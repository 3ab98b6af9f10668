#include "workflow/capture_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// A sample this many times farther from the centre than the median sample lies far from
// the rest: a glitch of the sensor or the line, not a direction. One such sample can pull a
// fitted centre anywhere and make a whole sphere look like one corner of it.
constexpr double kFarRadiusFactor = 3.0;
// Only a few samples are set aside as glitches: this share of the capture, at least one.
// When more lie that far out they belong to the capture, and the spread judges them.
constexpr double kMaxFarShare = 0.02;
// Rounds of fitting the centre without the far samples: the first fit may have been pulled
// away by them, so the samples that lie far are found again from the better centre.
constexpr int kCentreRounds = 3;

// 60 degrees from an axis: the component along it is at least half the length.
constexpr double kNearAxisCosine = 0.5;
// A sphere fit whose centre lies farther than this from the samples' mean, in RMS
// distances, is a plane in disguise.
constexpr double kMaxSphereCentreOffset = 10.0;
// Samples whose median distance from the fitted centre is below this share of their median
// length are the noise of a board held in one direction, not a sphere: seen from a centre in
// their midst they point everywhere, and they cover no direction. A field 20 times smaller
// than the sensor's offset still counts.
constexpr double kMinRadiusShare = 0.05;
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
                   Verdict spreadGrade, bool filtered) {
  const std::string tooFewDirections =
      "only " + Percent(q.coverage) +
      " of the directions were covered: turn the board through all directions, upside down "
      "included, and capture again";
  if (q.coverage < kThresholds.glimpseCoverage) return tooFewDirections;
  // Glitches first: they may be what spoilt the fit and everything judged after it.
  if (q.farSamples > 0) {
    const std::string far =
        std::to_string(q.farSamples) + (q.farSamples == 1 ? " sample lies" : " samples lie");
    // The filter was on: what is left is no glitch of the line but the field itself.
    if (filtered) {
      return far +
             " far from the rest although filtered: keep the board away from steel, "
             "magnets and motors, with nothing moving near it, and capture again";
    }
    return far + " far from the rest: try Filter all";
  }
  const std::array<int, 6>& near = q.cells.nearAxis;
  const bool belt = q.coverage >= kThresholds.scatteredCoverage && near[4] == 0 && near[5] == 0;
  const std::string beltAdvice =
      "the samples form a belt: tilt the board nose up and down and turn it over";
  if (shapeGrade != Verdict::kGood) {
    if (belt) return beltAdvice;  // a thick plane, with a sentence of its own
    return "the samples lie near one plane: tilt the board as well as turning it";
  }
  if (coverageGrade != Verdict::kGood) {
    const bool noX = near[0] == 0 || near[1] == 0;
    const bool noY = near[2] == 0 || near[3] == 0;
    const bool noZ = near[4] == 0 || near[5] == 0;
    if (q.coverage >= kThresholds.scatteredCoverage) {
      if (belt) return beltAdvice;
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
    const std::string varies = "the field strength varies by " + Percent(q.spread) +
                               " after calibration" + (filtered ? " although filtered" : "");
    if (filtered) {
      return varies +
             ": keep the board away from steel, magnets and motors, with nothing moving near "
             "it, turn it slowly and capture again";
    }
    return varies +
           ": try Filter all, or keep the board away from steel, magnets and motors, turn it "
           "slowly and capture again";
  }
  return "";
}

// Directions and spread of samples[0..count-1] seen from `centre`, in one pass. A verdict
// needs no extended precision, and double keeps the pass cheap enough for every tick.
struct Survey {
  DirectionCoverage cells;
  double spread = 0.0;
  // Per cell, the sum of the unit directions of its samples.
  std::array<std::array<double, 3>, kCoverageCells> cellDirections{};
};

// Samples farther than `keepWithin` from the centre are left out (the glitches).
Survey SurveyFrom(const MagSample* samples, int count, const double centre[3], double keepWithin) {
  Survey survey;
  DirectionCoverage& coverage = survey.cells;
  double sum = 0.0;
  double sumSq = 0.0;
  int surveyed = 0;
  for (int i = 0; i < count; ++i) {
    const double v[3] = {samples[i].x - centre[0], samples[i].y - centre[1],
                         samples[i].z - centre[2]};
    const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double length = std::sqrt(sq);
    if (!(length <= keepWithin)) continue;
    ++surveyed;
    sum += length;
    sumSq += sq;
    const int cell = CoverageCell(v[0], v[1], v[2]);
    if (cell < 0) continue;
    std::array<double, 3>& direction = survey.cellDirections[static_cast<std::size_t>(cell)];
    for (int axis = 0; axis < 3; ++axis)
      direction[static_cast<std::size_t>(axis)] += v[axis] / length;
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
  if (surveyed >= 2 && sum > 0.0) {
    const double mean = sum / surveyed;
    survey.spread = std::sqrt(std::max(0.0, sumSq / surveyed - mean * mean)) / mean;
  }
  return survey;
}

// The samples that lie far from the rest, seen from `centre`: `reach` is the distance
// beyond which a sample is one of them (infinite when there are none, or too many to be
// glitches), `count` how many there are.
struct FarSamples {
  double reach = std::numeric_limits<double>::infinity();
  int count = 0;
};

FarSamples FindFarSamples(const MagSample* samples, int count, const double centre[3]) {
  FarSamples far;
  if (count < 3) return far;
  // Reused between calls: the live verdict runs at every tick of a capture.
  thread_local std::vector<double> lengths;
  lengths.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double v[3] = {samples[i].x - centre[0], samples[i].y - centre[1],
                         samples[i].z - centre[2]};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Not a number (a centre at infinity) sorts as the farthest.
    lengths[static_cast<std::size_t>(i)] =
        std::isnan(length) ? std::numeric_limits<double>::infinity() : length;
  }
  const auto middle = lengths.begin() + count / 2;
  std::nth_element(lengths.begin(), middle, lengths.end());
  const double reach = kFarRadiusFactor * *middle;
  if (!(reach > 0.0) || !std::isfinite(reach)) return far;
  const int beyond = static_cast<int>(
      std::count_if(lengths.begin(), lengths.end(), [reach](double l) { return l > reach; }));
  const int few = std::max(1, static_cast<int>(kMaxFarShare * count));
  if (beyond == 0 || beyond > few) return far;
  far.reach = reach;
  far.count = beyond;
  return far;
}

// How thick the covered directions are for their width: the square root of the smallest
// over the largest second moment of the cells' mean directions, each covered cell counted
// once. Counting cells, not samples, keeps a board that rested in one pose for a while from
// looking flat; taking directions, not positions, keeps the sensor's axis gains out of it.
// Directions all over the sphere give about 1, a flat ring about 0.
double Thickness(const Survey& survey) {
  ExtMatrix3 moments{};
  for (int cell = 0; cell < kCoverageCells; ++cell) {
    const std::array<double, 3>& sum = survey.cellDirections[static_cast<std::size_t>(cell)];
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (!(length > 0.0)) continue;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        moments[j][k] +=
            sum[static_cast<std::size_t>(j)] * sum[static_cast<std::size_t>(k)] / (length * length);
      }
    }
  }
  ExtVector3 values;
  ExtMatrix3 axes;
  SymmetricEigen3(moments, values, axes);
  return values[0] > 0.0L && values[2] > 0.0L
             ? static_cast<double>(std::sqrt(values[2] / values[0]))
             : 0.0;
}

CaptureQuality Judge(DirectionCoverage cells, double spread, double shape, int farSamples,
                     bool filtered = false) {
  CaptureQuality q;
  q.cells = cells;
  q.coverage = cells.fraction();
  q.spread = spread;
  q.shape = shape;
  q.farSamples = farSamples;
  const Thresholds& t = kThresholds;
  const Verdict coverageGrade = Grade(q.coverage >= t.goodCoverage, q.coverage >= t.fairCoverage);
  const Verdict spreadGrade = Grade(spread <= t.goodSpread, spread <= t.fairSpread);
  const Verdict shapeGrade = Grade(shape >= t.goodShape, shape >= t.fairShape);
  // A capture with glitches is at best fair: they belong filtered out before the fit.
  const Verdict glitchGrade = farSamples > 0 ? Verdict::kFair : Verdict::kGood;
  q.verdict = std::min({coverageGrade, spreadGrade, shapeGrade, glitchGrade});
  q.advice = Advice(q, shapeGrade, coverageGrade, spreadGrade, filtered);
  return q;
}

// The median distance of the samples from `point`.
double MedianDistance(const MagSample* samples, int count, const double point[3]) {
  thread_local std::vector<double> lengths;
  lengths.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    lengths[static_cast<std::size_t>(i)] =
        std::hypot(samples[i].x - point[0], samples[i].y - point[1], samples[i].z - point[2]);
  }
  const auto middle = lengths.begin() + count / 2;
  std::nth_element(lengths.begin(), middle, lengths.end());
  return *middle;
}

// The per-axis median of the samples: a centre that a few glitches cannot pull away.
void MedianPoint(const MagSample* samples, int count, double median[3]) {
  thread_local std::vector<float> values;
  values.resize(static_cast<std::size_t>(count));
  for (int axis = 0; axis < 3; ++axis) {
    for (int i = 0; i < count; ++i) {
      const MagSample& s = samples[i];
      values[static_cast<std::size_t>(i)] = axis == 0 ? s.x : axis == 1 ? s.y : s.z;
    }
    const auto middle = values.begin() + count / 2;
    std::nth_element(values.begin(), middle, values.end());
    median[axis] = *middle;
  }
}

// The centre of the sphere that fits the samples within `reach` of `reference` best, by
// linear least squares |d|^2 = 2 c.d + k with d = v - mean: unlike the per-axis midrange it
// finds the centre of a half sphere too.
struct SphereFit {
  double centre[3] = {0.0, 0.0, 0.0};
};

SphereFit FitSphere(const MagSample* raw, int count, const double reference[3], double reach) {
  auto within = [&](const MagSample& s) {
    const double v[3] = {s.x - reference[0], s.y - reference[1], s.z - reference[2]};
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) <= reach;
  };
  SphereFit fit;
  double mean[3] = {0.0, 0.0, 0.0};
  int used = 0;
  for (int i = 0; i < count; ++i) {
    if (!within(raw[i])) continue;
    mean[0] += raw[i].x;
    mean[1] += raw[i].y;
    mean[2] += raw[i].z;
    ++used;
  }
  if (used == 0) return fit;
  for (double& m : mean) m /= used;
  double normal[4][4] = {};
  double rhs[4] = {};
  double sumSq = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!within(raw[i])) continue;
    const double d[3] = {raw[i].x - mean[0], raw[i].y - mean[1], raw[i].z - mean[2]};
    const double row[4] = {2.0 * d[0], 2.0 * d[1], 2.0 * d[2], 1.0};
    const double target = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int j = 0; j < 4; ++j) {
      rhs[j] += row[j] * target;
      for (int k = j; k < 4; ++k) normal[j][k] += row[j] * row[k];
    }
    sumSq += target;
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
  const double rms = std::sqrt(sumSq / used);
  const double offsetLength =
      std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
  if (!(offsetLength <= kMaxSphereCentreOffset * rms)) offset[0] = offset[1] = offset[2] = 0.0;
  for (int j = 0; j < 3; ++j) fit.centre[j] = mean[j] + offset[j];
  return fit;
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
                                       const ExtendedCalibration& calibration, bool filtered) {
  // Everything is judged on the corrected samples: the calibration's own shape is the
  // sensor's, and a sensor whose axes differ in gain is no reason to tilt the board.
  (void)calibration;
  constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
  const FarSamples far = FindFarSamples(corrected, count, kOrigin);
  const Survey survey = SurveyFrom(corrected, count, kOrigin, far.reach);
  return Judge(survey.cells, survey.spread, Thickness(survey), far.count, filtered);
}

CaptureQuality AssessRawCapture(const MagSample* raw, int count) {
  if (count < 1) return Judge(DirectionCoverage{}, 0.0, 0.0, 0);
  // Directions are seen from the centre of the sphere through the samples, fitted without
  // the samples far from the rest. Those are first looked for from the median point, which
  // no glitch can move far, then again from each fitted centre until they stay the same.
  double reference[3];
  MedianPoint(raw, count, reference);
  FarSamples far = FindFarSamples(raw, count, reference);
  SphereFit fit;
  for (int round = 0; round < kCentreRounds; ++round) {
    fit = FitSphere(raw, count, reference, far.reach);
    const FarSamples again = FindFarSamples(raw, count, fit.centre);
    const bool settled = again.count == far.count;
    far = again;
    std::copy(fit.centre, fit.centre + 3, reference);
    if (settled) break;
  }
  Survey survey = SurveyFrom(raw, count, fit.centre, far.reach);
  constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
  if (MedianDistance(raw, count, fit.centre) <
      kMinRadiusShare * MedianDistance(raw, count, kOrigin)) {
    survey.cells = DirectionCoverage{};
  }
  return Judge(survey.cells, survey.spread, Thickness(survey), far.count);
}

}  // namespace ahrs
