#include "workflow/board_calibration.h"

#include <algorithm>
#include <cmath>

#include "maths/accelerometer_fit.h"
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

std::string Number(double value, int decimals) { return FormatFixed(value, 9, decimals, "."); }

std::string MissingFacesAdvice(const std::array<bool, kFaces>& faces) {
  std::vector<int> missing;
  for (int f = 0; f < kFaces; ++f) {
    if (!faces[static_cast<std::size_t>(f)]) missing.push_back(f);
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

// Whether the still readings tell the angles between the sensor's axes: readings held
// only along the axes (the six faces) leave the cross terms of the full fit free, and any
// angle it gives is an artefact. Each pair of axes needs readings where gravity lies
// between the two (both components at least 0.3 g).
bool CrossTermsSeen(const std::vector<WeightedPoint>& points, const AxisAlignedFit& fit) {
  constexpr long double kBetween = 0.3L;
  constexpr int kNeededPerPair = 2;
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = a + 1; b < 3; ++b) {
      int seen = 0;
      for (const WeightedPoint& p : points) {
        const long double ua = (p.m[a] - fit.offset[a]) / fit.radius[a];
        const long double ub = (p.m[b] - fit.offset[b]) / fit.radius[b];
        if (std::fabs(ua) >= kBetween && std::fabs(ub) >= kBetween) ++seen;
      }
      if (seen < kNeededPerPair) return false;
    }
  }
  return true;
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
  if (frozen) {
    return Refuse(c, "the accelerometer never changes",
                  "the accelerometer is not working: check the board");
  }
  c.faces = HeldFaces(still);
  if (c.intervals == 0) return Refuse(c, "no still moments", NoStillAdvice(still));
  const int faces = static_cast<int>(std::count(c.faces.begin(), c.faces.end(), true));
  if (faces < kFaces) {
    return Refuse(c, "only " + std::to_string(faces) + " of the 6 faces were held still",
                  MissingFacesAdvice(c.faces));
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
  if (offsetLength > limits.maxOffsetG * kFirmwareGravity) {
    return Refuse(c, "the fitted offset is larger than 1 g",
                  "the still readings do not lie on one ellipsoid: capture again");
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const long double gain = kFirmwareGravity / fit.radius[k];
    if (gain < limits.minGain || gain > limits.maxGain) {
      return Refuse(c,
                    "the fitted scale is more than 20 % from " + Number(kFirmwareGravity, 0) +
                        " counts per g",
                    "the accelerometer does not report 256 counts per g: check the board's range");
    }
  }

  // The firmware's own arithmetic, in float, from the lines it is given.
  for (std::size_t k = 0; k < 3; ++k) {
    c.min[k] = static_cast<float>(fit.offset[k] - fit.radius[k]);
    c.max[k] = static_cast<float>(fit.offset[k] + fit.radius[k]);
    c.offset[k] = (c.min[k] + c.max[k]) / 2.0f;
    c.scale[k] = static_cast<float>(kFirmwareGravity) / (c.max[k] - c.offset[k]);
  }
  double sumSq = 0.0;
  for (const StillInterval& interval : still.intervals) {
    double lengthSq = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double a = (interval.accelMean[k] - c.offset[k]) * c.scale[k];
      lengthSq += a * a;
    }
    const double error = (std::sqrt(lengthSq) - kFirmwareGravity) / kFirmwareGravity;
    sumSq += error * error;
  }
  c.residual = std::sqrt(sumSq / n);
  const FullFit full = FitFullEllipsoid(points.data(), n, fit);
  c.crossAxisMeasured = full.converged && CrossTermsSeen(points, fit);
  c.crossAxisDegrees = full.converged ? static_cast<double>(full.crossAxisDegrees) : 0.0;

  if (c.residual <= limits.goodResidual && c.intervals >= limits.goodIntervals) {
    c.verdict = Verdict::kGood;
  } else if (c.residual <= limits.fairResidual) {
    c.verdict = Verdict::kFair;
    c.advice = c.residual > limits.goodResidual
                   ? "the poses disagree by " + Number(c.residual * 100.0, 1) +
                         " % of g: rest the board on the table for each pose"
                   : "only " + std::to_string(c.intervals) +
                         " still moments: hold a few more poses (twelve are better)";
  } else {
    c.verdict = Verdict::kPoor;
    c.advice = still.tremblingWindows >= kTremblingWindows
                   ? std::string(kTrembledAdvice)
                   : "the poses disagree by " + Number(c.residual * 100.0, 1) +
                         " % of g: rest the board on the table for each pose";
  }
  return c;
}

GyroscopeCalibration CalibrateGyroscope(const StillAnalysis& still, bool frozen,
                                        const BoardVerdictLimits& limits) {
  GyroscopeCalibration c;
  c.stillSeconds = still.stillSeconds();
  if (frozen) {
    return Refuse(c, "the gyroscope never changes",
                  "the gyroscope is not working: check the board");
  }
  if (still.intervals.empty()) return Refuse(c, "no still moments", NoStillAdvice(still));
  if (c.stillSeconds < limits.gyroMinimumSeconds) {
    return Refuse(c,
                  "only " + Number(c.stillSeconds, 1) + " s of stillness, " +
                      Number(limits.gyroMinimumSeconds, 0) + " s needed",
                  "hold the board still for 10 s in all");
  }
  std::array<double, 3> mean{};
  for (const StillInterval& interval : still.intervals) {
    for (std::size_t k = 0; k < 3; ++k) mean[k] += interval.duration() * interval.gyroMean[k];
  }
  for (std::size_t k = 0; k < 3; ++k) {
    mean[k] /= c.stillSeconds;
    c.offset[k] = static_cast<float>(mean[k]);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    double variance = 0.0;
    for (const StillInterval& interval : still.intervals) {
      const double d = interval.gyroMean[k] - mean[k];
      variance += interval.duration() * d * d;
    }
    c.spread = std::max(c.spread, std::sqrt(variance / c.stillSeconds));
  }
  // A gyroscope still warming drifts: interval means then disagree by more than their
  // noise explains.
  const double agreement = limits.gyroAgreementDegrees * still.units.gyroPerDegree;
  const auto& intervals = still.intervals;
  for (std::size_t i = 0; i < intervals.size() && !c.warmingUp; ++i) {
    for (std::size_t j = i + 1; j < intervals.size() && !c.warmingUp; ++j) {
      for (std::size_t k = 0; k < 3; ++k) {
        const double ei = intervals[i].gyroStd[k] / std::sqrt(intervals[i].frames);
        const double ej = intervals[j].gyroStd[k] / std::sqrt(intervals[j].frames);
        const double limit =
            std::max(agreement, limits.gyroAgreementErrors * std::sqrt(ei * ei + ej * ej));
        if (std::fabs(intervals[i].gyroMean[k] - intervals[j].gyroMean[k]) > limit) {
          c.warmingUp = true;
        }
      }
    }
  }
  c.verdict = c.warmingUp ? Verdict::kFair : Verdict::kGood;
  if (c.warmingUp) c.advice = kWarmUpAdvice;
  return c;
}

BoardCalibration CalibrateBoard(const FrameLog& log) {
  BoardCalibration result;
  const FrameLog kept = KeepUsableFrames(log, result.drops);
  result.still = FindStillIntervals(kept);
  result.accelerometer =
      CalibrateAccelerometer(result.still, result.drops.sensorFrozen(Sensor::kAccelerometer));
  result.gyroscope =
      CalibrateGyroscope(result.still, result.drops.sensorFrozen(Sensor::kGyroscope));
  return result;
}

}  // namespace ahrs
