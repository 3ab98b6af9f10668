#include "workflow/board_calibration.h"

#include <algorithm>
#include <cmath>

#include "maths/accelerometer_fit.h"
#include "maths/linear_solver.h"
#include "workflow/face_names.h"
#include "workflow/number_format.h"

namespace ahrs {
namespace {

// Where to put the board for each face, in kFaceNames order.
constexpr std::array<const char*, kFaces> kFacePoses = {
    "stand the board on its front edge", "stand the board on its back edge",
    "stand the board on its right edge", "stand the board on its left edge",
    "lay the board flat, right side up", "lay the board upside down"};

constexpr const char* kNoStillAdvice = "no still moments: set the board down and hold it for 2 s";
constexpr const char* kTrembledAdvice = "the board trembled: rest it on the table";
constexpr const char* kWarmUpAdvice = "let the board warm up for five minutes";
// This many trembling windows (0.1 s apart) make about a second of trembling.
constexpr int kTremblingWindows = 10;
// A hand's tremor and a sensor's filtered noise follow each other over a few frames: an
// interval's mean is known as well as from one independent reading every this many seconds.
constexpr double kIndependentSeconds = 0.1;
// The smallest disagreement between the poses that counts as unsteady, as a fraction of g:
// below it no attitude error is worth a word.
constexpr double kResidualFloor = 0.001;

std::string Number(double value, int decimals) { return FormatFixed(value, 9, decimals, "."); }

std::string FaceList(const std::vector<int>& faces) {
  std::string names;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i > 0) names += i + 1 == faces.size() ? " and " : ", ";
    names += FaceName(faces[i]);
  }
  return names;
}

// The faces a trembling hand held for a second or more.
std::array<bool, kFaces> TrembledFaces(const StillAnalysis& still) {
  std::array<int, kFaces> windows{};
  for (const StillWindow& w : still.windowStates) {
    if (w.state != WindowState::kTrembling) continue;
    const int face = FaceOf({w.accelMean[0], w.accelMean[1], w.accelMean[2]});
    if (face >= 0) ++windows[static_cast<std::size_t>(face)];
  }
  std::array<bool, kFaces> trembled{};
  for (std::size_t f = 0; f < kFaces; ++f) trembled[f] = windows[f] >= kTremblingWindows;
  return trembled;
}

// The missing faces named; those a trembling hand held are told apart: they were held, and
// what spoilt them was the hand.
std::string MissingFacesAdvice(const std::array<bool, kFaces>& faces,
                               const std::array<bool, kFaces>& trembled) {
  std::vector<int> missing, shaken;
  for (int f = 0; f < kFaces; ++f) {
    if (faces[static_cast<std::size_t>(f)]) continue;
    (trembled[static_cast<std::size_t>(f)] ? shaken : missing).push_back(f);
  }
  if (!shaken.empty()) {
    std::string advice =
        "the board trembled when held " + FaceList(shaken) + ": rest it on the table";
    if (!missing.empty()) advice += "; it was never held " + FaceList(missing);
    return advice;
  }
  if (missing.size() == 1) {
    const auto f = static_cast<std::size_t>(missing.front());
    return "the board was never held " + FaceName(missing.front()) + ": " + kFacePoses[f] +
           " and hold it still for 2 s";
  }
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) names += i + 1 == missing.size() ? " and " : "; ";
    names += FaceName(missing[i]);
  }
  return "the board was never held " + names + ": set it down each way and hold it still for 2 s";
}

std::string NoStillAdvice(const StillAnalysis& still) {
  return still.tremblingWindows >= kTremblingWindows ? kTrembledAdvice : kNoStillAdvice;
}

AccelerometerCalibration Refuse(AccelerometerCalibration c, std::string status,
                                std::string advice) {
  c.status = std::move(status);
  c.verdict = Verdict::kPoor;
  c.advice = std::move(advice);
  c.min = c.max = c.offset = c.scale = {};
  return c;
}

GyroscopeCalibration Refuse(GyroscopeCalibration c, std::string status, std::string advice) {
  c.status = std::move(status);
  c.verdict = Verdict::kPoor;
  c.advice = std::move(advice);
  c.offset = {};
  return c;
}

}  // namespace

int FaceOf(const std::array<double, 3>& reading) {
  const double length =
      std::sqrt(reading[0] * reading[0] + reading[1] * reading[1] + reading[2] * reading[2]);
  if (!(length > 0.0)) return -1;
  const double cosLimit = std::cos(kFaceConeDegrees * 3.14159265358979323846 / 180.0);
  for (int axis = 0; axis < 3; ++axis) {
    const double cosine = reading[static_cast<std::size_t>(axis)] / length;
    if (cosine >= cosLimit) return 2 * axis;
    if (-cosine >= cosLimit) return 2 * axis + 1;
  }
  return -1;
}

std::array<bool, kFaces> HeldFaces(const StillAnalysis& still) {
  std::array<bool, kFaces> faces{};
  for (const StillInterval& interval : still.intervals) {
    const int face = FaceOf(interval.accelMean);
    if (face >= 0) faces[static_cast<std::size_t>(face)] = true;
  }
  return faces;
}

AccelerometerCalibration CalibrateAccelerometer(const StillAnalysis& still, bool frozen,
                                                const BoardVerdictLimits& limits) {
  AccelerometerCalibration c;
  c.intervals = static_cast<int>(still.intervals.size());
  c.countsPerG = still.units.countsPerG;
  c.boardCounts = c.countsPerG >= kBoardCountsPerGLow && c.countsPerG <= kBoardCountsPerGHigh;
  if (frozen) {
    return Refuse(c, "the accelerometer never changes",
                  "the accelerometer is not working: check the board");
  }
  c.faces = HeldFaces(still);
  if (c.intervals == 0) return Refuse(c, "no still moments", NoStillAdvice(still));
  const int faces = static_cast<int>(std::count(c.faces.begin(), c.faces.end(), true));
  if (faces < kFaces) {
    return Refuse(c, "only " + std::to_string(faces) + " of the 6 faces were held still",
                  MissingFacesAdvice(c.faces, TrembledFaces(still)));
  }
  if (c.intervals < limits.minimumIntervals) {
    return Refuse(c,
                  "only " + std::to_string(c.intervals) + " still moments, " +
                      std::to_string(limits.minimumIntervals) + " needed",
                  "hold the board still for 2 s on each face");
  }

  std::vector<WeightedPoint> points;
  points.reserve(still.intervals.size());
  for (const StillInterval& interval : still.intervals) {
    points.push_back({{interval.accelMean[0], interval.accelMean[1], interval.accelMean[2]},
                      interval.duration()});
  }
  const int n = static_cast<int>(points.size());
  const AxisAlignedFit fit = FitAxisAlignedEllipsoid(points.data(), n);
  if (!fit.converged) {
    return Refuse(c, "the accelerometer fit did not converge",
                  "hold the board still for 2 s on each face");
  }
  const long double offsetLength =
      std::sqrt(fit.offset[0] * fit.offset[0] + fit.offset[1] * fit.offset[1] +
                fit.offset[2] * fit.offset[2]);
  if (offsetLength > limits.maxOffsetG * c.countsPerG) {
    return Refuse(c, "the fitted offset is larger than 1 g",
                  "the still readings do not lie on one ellipsoid: capture again");
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const long double gain = c.countsPerG / fit.radius[k];
    if (gain < limits.minGain || gain > limits.maxGain) {
      return Refuse(c,
                    "one axis's scale is more than 20 % from the others' " +
                        Number(c.countsPerG, 0) + " counts per g",
                    "an accelerometer axis reads too much or too little: check the board");
    }
  }

  // The firmware's own arithmetic, in float, from the lines it is given.
  for (std::size_t k = 0; k < 3; ++k) {
    c.min[k] = static_cast<float>(fit.offset[k] - fit.radius[k]);
    c.max[k] = static_cast<float>(fit.offset[k] + fit.radius[k]);
    c.offset[k] = (c.min[k] + c.max[k]) / 2.0f;
    c.scale[k] = static_cast<float>(kFirmwareGravity) / (c.max[k] - c.offset[k]);
  }
  // The residual, and what the intervals' own noise makes of it: each mean's standard error
  // along gravity, counting each 0.1 s as one independent reading so that a slow tremor
  // (whose frames follow each other) is not taken for averaged-away noise.
  double sumSq = 0.0, expectedSq = 0.0;
  for (const StillInterval& interval : still.intervals) {
    double lengthSq = 0.0, radialSq = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double a = (interval.accelMean[k] - c.offset[k]) * c.scale[k];
      lengthSq += a * a;
    }
    const double length = std::sqrt(lengthSq);
    for (std::size_t k = 0; k < 3; ++k) {
      const double a = (interval.accelMean[k] - c.offset[k]) * c.scale[k];
      const double along = length > 0.0 ? a / length : 0.0;
      const double sigma = interval.accelStd[k] * c.scale[k] * along;
      radialSq += sigma * sigma;
    }
    const double independent = std::max(1.0, std::min(static_cast<double>(interval.frames),
                                                      interval.duration() / kIndependentSeconds));
    const double error = (length - kFirmwareGravity) / kFirmwareGravity;
    sumSq += error * error;
    expectedSq += radialSq / independent / (kFirmwareGravity * kFirmwareGravity);
  }
  c.residual = std::sqrt(sumSq / n);
  c.expectedResidual = std::sqrt(expectedSq / n);
  const FullFit full = FitFullEllipsoid(points.data(), n, fit, c.expectedResidual);
  if (full.converged) {
    c.crossAxisDegrees = static_cast<double>(full.crossAxisDegrees);
    c.crossAxisUncertainty = static_cast<double>(full.crossAxisUncertainty);
    c.crossAxisDetermined = c.crossAxisUncertainty <= limits.crossAxisDetermined;
    c.crossAxisMeasured =
        c.crossAxisDetermined &&
        c.crossAxisDegrees > limits.crossAxisSignificance * c.crossAxisUncertainty;
  }

  // Steady: the poses agree on one ellipsoid as closely as their own noise lets them, and
  // the holds did not shake (a hand's tremor bends the means by more than their spread
  // shows). Shaking is what one frame carries into the next: a sensor's noise carries
  // nothing, a tremor of 4-12 Hz seen at 50 Hz half or more of its variance.
  std::array<double, 3> shaking{};
  for (const StillInterval& interval : still.intervals) {
    for (std::size_t k = 0; k < 3; ++k) {
      shaking[k] += interval.duration() * interval.accelLagCovariance[k];
    }
  }
  const double largestShaking = std::max({0.0, shaking[0], shaking[1], shaking[2]});
  c.holdTremor = std::sqrt(largestShaking / still.stillSeconds()) / c.countsPerG;
  const double steadyLimit =
      std::max(limits.residualNoiseFactor * c.expectedResidual, kResidualFloor);
  const bool trembled = c.holdTremor > limits.holdTremorG;
  const bool steady = c.residual <= steadyLimit && !trembled;
  const std::string disagree = "the poses disagree by " + Number(c.residual * 100.0, 2) + " % of g";
  if (c.residual <= limits.goodResidual && steady && c.intervals >= limits.goodIntervals) {
    c.verdict = Verdict::kGood;
  } else if (c.residual <= limits.fairResidual) {
    c.verdict = Verdict::kFair;
    if (trembled) {
      c.advice = "the board trembled by " + Number(c.holdTremor * 1000.0, 0) +
                 " mg during the holds: rest it on the table for each pose";
    } else if (!steady) {
      c.advice = disagree + ", " + Number(c.residual / std::max(c.expectedResidual, 1e-9), 0) +
                 " times what the sensor's noise explains: rest the board on the table for each "
                 "pose";
    } else if (c.residual > limits.goodResidual) {
      c.advice = disagree + ": rest the board on the table for each pose";
    } else {
      c.advice = "only " + std::to_string(c.intervals) +
                 " still moments: hold a few more poses (twelve are better)";
    }
  } else {
    c.verdict = Verdict::kPoor;
    c.advice = still.tremblingWindows >= kTremblingWindows
                   ? std::string(kTrembledAdvice)
                   : disagree + ": rest the board on the table for each pose";
  }
  return c;
}

namespace {

// Weighted least squares of one axis's interval means on `columns` regressors (the first a
// constant): returns whether every interval then lies within its tolerance, and the fitted
// coefficients.
struct AxisModel {
  bool fits = false;
  bool solved = false;
  std::array<double, 5> coefficients{};
};

AxisModel FitAxis(const std::vector<std::array<double, 5>>& regressors, int columns,
                  const std::vector<double>& values, const std::vector<double>& weights,
                  const std::vector<double>& tolerances) {
  AxisModel model;
  const std::size_t n = values.size();
  if (n < static_cast<std::size_t>(columns) + 1) return model;
  ExtMatrix9 normal{};
  ExtVector9 rhs{};
  for (std::size_t i = 0; i < n; ++i) {
    for (int j = 0; j < columns; ++j) {
      rhs[j] += weights[i] * regressors[i][static_cast<std::size_t>(j)] * values[i];
      for (int k = 0; k < columns; ++k) {
        normal[j][k] += weights[i] * regressors[i][static_cast<std::size_t>(j)] *
                        regressors[i][static_cast<std::size_t>(k)];
      }
    }
  }
  ExtVector9 solution{};
  SolveLinearSystem(columns, normal, rhs, solution);
  for (int j = 0; j < columns; ++j) {
    if (!std::isfinite(solution[j])) return model;
    model.coefficients[static_cast<std::size_t>(j)] = static_cast<double>(solution[j]);
  }
  model.solved = true;
  model.fits = true;
  for (std::size_t i = 0; i < n; ++i) {
    double predicted = 0.0;
    for (int j = 0; j < columns; ++j) {
      predicted += model.coefficients[static_cast<std::size_t>(j)] *
                   regressors[i][static_cast<std::size_t>(j)];
    }
    if (std::fabs(values[i] - predicted) > tolerances[i]) model.fits = false;
  }
  return model;
}

// Whether the gravity directions of the intervals span all three axes, so that a
// dependence on each can be told apart from the constant.
bool DirectionsSpan(const std::vector<std::array<double, 5>>& regressors) {
  std::array<bool, 6> seen{};
  for (const auto& r : regressors) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (r[1 + k] > 0.5) seen[2 * k] = true;
      if (r[1 + k] < -0.5) seen[2 * k + 1] = true;
    }
  }
  int axes = 0;
  for (std::size_t k = 0; k < 3; ++k) axes += seen[2 * k] || seen[2 * k + 1];
  return axes == 3;
}

}  // namespace

GyroscopeCalibration CalibrateGyroscope(const StillAnalysis& still, bool frozen,
                                        const BoardVerdictLimits& limits) {
  GyroscopeCalibration c;
  const std::vector<StillInterval>& intervals = still.restIntervals;
  c.stillSeconds = still.restSeconds();
  if (frozen) {
    return Refuse(c, "the gyroscope never changes",
                  "the gyroscope is not working: check the board");
  }
  // Held still by hand but never at rest: the hand's tremor is what refused the holds.
  int steadyNotAtRest = 0;
  for (const StillWindow& w : still.windowStates) {
    steadyNotAtRest += w.state == WindowState::kSteady;
  }
  const bool handHeld =
      steadyNotAtRest >= kTremblingWindows || still.tremblingWindows >= kTremblingWindows;
  if (intervals.empty()) {
    return Refuse(c, "no moments at rest",
                  handHeld ? kTrembledAdvice : std::string(kNoStillAdvice));
  }
  if (c.stillSeconds < limits.gyroMinimumSeconds) {
    return Refuse(c,
                  "only " + Number(c.stillSeconds, 1) + " s at rest, " +
                      Number(limits.gyroMinimumSeconds, 0) + " s needed",
                  handHeld ? std::string(kTrembledAdvice) + " for 10 s in all"
                           : std::string("hold the board still for 10 s in all"));
  }
  std::array<double, 3> mean{};
  for (const StillInterval& interval : intervals) {
    for (std::size_t k = 0; k < 3; ++k) mean[k] += interval.duration() * interval.gyroMean[k];
  }
  for (std::size_t k = 0; k < 3; ++k) {
    mean[k] /= c.stillSeconds;
    c.offset[k] = static_cast<float>(mean[k]);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    double variance = 0.0;
    for (const StillInterval& interval : intervals) {
      const double d = interval.gyroMean[k] - mean[k];
      variance += interval.duration() * d * d;
    }
    c.spread = std::max(c.spread, std::sqrt(variance / c.stillSeconds));
  }
  // Do the interval means agree within their noise?
  const double perDegree = still.units.gyroPerDegree;
  const double agreement = limits.gyroAgreementDegrees * perDegree;
  auto standardError = [](const StillInterval& interval, std::size_t k) {
    return interval.gyroStd[k] / std::sqrt(static_cast<double>(interval.frames));
  };
  bool agree = true;
  for (std::size_t i = 0; i < intervals.size() && agree; ++i) {
    for (std::size_t j = i + 1; j < intervals.size() && agree; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        const double ei = standardError(intervals[i], k);
        const double ej = standardError(intervals[j], k);
        const double limit =
            std::max(agreement, limits.gyroAgreementErrors * std::sqrt(ei * ei + ej * ej));
        if (std::fabs(intervals[i].gyroMean[k] - intervals[j].gyroMean[k]) > limit) agree = false;
      }
    }
  }
  c.verdict = Verdict::kGood;
  if (agree) return c;

  // They do not: a trend in time, a dependence on the gravity direction, or neither.
  // Regressors: 1, the unit gravity direction (x, y, z), minutes from the mean time.
  std::vector<std::array<double, 5>> regressors;
  std::vector<double> weights;
  double meanTime = 0.0;
  for (const StillInterval& interval : intervals) {
    meanTime += interval.duration() * (interval.start + interval.end) / 2.0;
  }
  meanTime /= c.stillSeconds;
  for (const StillInterval& interval : intervals) {
    const auto& a = interval.accelMean;
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double minutes = ((interval.start + interval.end) / 2.0 - meanTime) / 60.0;
    regressors.push_back({1.0, a[0] / length, a[1] / length, a[2] / length, minutes});
    weights.push_back(interval.duration());
  }
  std::vector<std::array<double, 5>> trendRegressors;
  for (const auto& r : regressors) trendRegressors.push_back({1.0, r[4], 0.0, 0.0, 0.0});
  const bool spanned = DirectionsSpan(regressors);
  bool trendFits = true, gravityFits = spanned;
  std::array<AxisModel, 3> trend, gravity;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> values, tolerances;
    for (const StillInterval& interval : intervals) {
      values.push_back(interval.gyroMean[k]);
      tolerances.push_back(std::max(limits.gyroModelDegrees * perDegree,
                                    limits.gyroModelErrors * standardError(interval, k)));
    }
    trend[k] = FitAxis(trendRegressors, 2, values, weights, tolerances);
    trendFits = trendFits && trend[k].fits;
    if (spanned) {
      gravity[k] = FitAxis(regressors, 4, values, weights, tolerances);
      gravityFits = gravityFits && gravity[k].fits;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    c.driftPerMinute = std::max(c.driftPerMinute, std::fabs(trend[k].coefficients[1]) / perDegree);
    if (gravity[k].solved) {
      const auto& g = gravity[k].coefficients;
      c.gSensitivity =
          std::max(c.gSensitivity, std::sqrt(g[1] * g[1] + g[2] * g[2] + g[3] * g[3]) / perDegree);
    }
  }
  if (gravityFits && !trendFits) {
    c.disagreement = GyroDisagreement::kGSensitivity;
    // The offset over all poses alike: the constant of the model, where opposite faces
    // cancel. Lying flat (+z: gravity along +z) the yaw axis then reads its z-term off.
    for (std::size_t k = 0; k < 3; ++k) {
      c.offset[k] = static_cast<float>(gravity[k].coefficients[0]);
    }
    c.flatYawRate = std::fabs(gravity[2].coefficients[3]) / perDegree;
    c.verdict = c.gSensitivity <= limits.gSensitivityGood ? Verdict::kGood : Verdict::kFair;
    c.advice = "the offset depends on the attitude by " + Number(c.gSensitivity, 2) +
               " deg/s per g (g-sensitivity, which the firmware cannot correct): the offset is "
               "the mean over the poses, and lying flat the yaw drifts by " +
               Number(c.flatYawRate, 2) + " deg/s where the compass does not hold it";
  } else if (trendFits) {
    c.disagreement = GyroDisagreement::kWarmUp;
    c.warmingUp = true;
    c.verdict = Verdict::kFair;
    c.advice =
        "the offset drifts by " + Number(c.driftPerMinute, 2) + " deg/s a minute: " + kWarmUpAdvice;
  } else {
    c.disagreement = GyroDisagreement::kScatter;
    c.verdict = Verdict::kFair;
    c.advice = "the holds disagree by " + Number(c.spread / perDegree, 2) +
               " deg/s with no trend in time or attitude: the board moved; rest it on the "
               "table for each pose";
  }
  return c;
}

std::string AccelCountsNote(const DropReport& drops) {
  return "the accelerometer reads " + Number(drops.accelCountsPerG, 0) +
         " counts per g, not the board's " + Number(kFirmwareGravity, 0) +
         ": its calibration is in those counts";
}

BoardCalibration CalibrateBoard(const FrameLog& log) {
  BoardCalibration result;
  result.drops = ReportDrops(log);
  if (result.drops.kept == 0) {
    constexpr const char* kNoFrames = "no usable frames";
    constexpr const char* kCaptureAgain = "no frame could be used: capture again";
    result.accelerometer = Refuse(AccelerometerCalibration{}, kNoFrames, kCaptureAgain);
    result.gyroscope = Refuse(GyroscopeCalibration{}, kNoFrames, kCaptureAgain);
    return result;
  }
  // A copy of the frames only when some are dropped: a long capture's log is most of the
  // memory the fit takes.
  result.still = result.drops.kept == result.drops.frames
                     ? FindStillIntervals(log)
                     : FindStillIntervals(KeepUsableFrames(log, result.drops));
  result.accelerometer =
      CalibrateAccelerometer(result.still, result.drops.sensorFrozen(Sensor::kAccelerometer));
  result.gyroscope =
      CalibrateGyroscope(result.still, result.drops.sensorFrozen(Sensor::kGyroscope));
  return result;
}

}  // namespace ahrs
