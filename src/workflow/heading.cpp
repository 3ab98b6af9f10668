#include "workflow/heading.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "workflow/firmware_lines.h"
#include "workflow/number_format.h"

namespace ahrs {
namespace {

constexpr long double kDegree = std::numbers::pi_v<long double> / 180.0L;

ExtVector3 Apply(const ExtMatrix3& m, const ExtVector3& v) { return MultiplyMatrixVector3(m, v); }

long double Dot(const ExtVector3& a, const ExtVector3& b) { return Dot3(a, b); }

// One still interval's mean readings, raw.
struct StillMeans {
  std::array<double, 3> accel{};
  std::array<double, 3> magn{};
  double weight = 0.0;
};

// The one place the still intervals are read: each interval's mean accelerometer reading as
// the interval finder gives it, and the magnetometer's mean over the same frames.
std::vector<StillMeans> MeansOfStillIntervals(const FrameLog& frames, const StillAnalysis& still) {
  std::vector<StillMeans> means;
  means.reserve(still.intervals.size());
  for (const StillInterval& interval : still.intervals) {
    auto it = std::lower_bound(frames.begin(), frames.end(), interval.start,
                               [](const RawFrame& f, double t) { return f.t < t; });
    std::array<double, 3> sum{};
    int count = 0;
    for (; it != frames.end() && it->t <= interval.end; ++it) {
      if (!UsableFrame(*it)) continue;
      for (std::size_t k = 0; k < 3; ++k) sum[k] += it->magn[k];
      ++count;
    }
    if (count == 0) continue;
    StillMeans m;
    m.accel = interval.accelMean;
    for (std::size_t k = 0; k < 3; ++k) m.magn[k] = sum[k] / count;
    m.weight = interval.duration();
    means.push_back(m);
  }
  return means;
}

// The accelerometer as the board will correct it: with our calibration, or, when that is
// refused, with the values the board keeps (the firmware's defaults, MIN -250 and MAX 250,
// unless it was calibrated before), in float as the firmware derives and applies them.
struct AccelerometerLines {
  std::array<float, 3> offset{}, scale{};
};

AccelerometerLines BoardAccelerometer(const AccelerometerCalibration& a) {
  if (a.usable()) return {a.offset, a.scale};
  AccelerometerLines lines;
  for (std::size_t k = 0; k < 3; ++k) {
    lines.offset[k] = (kDefaultAccelMin + kDefaultAccelMax) / 2.0f;
    lines.scale[k] = static_cast<float>(kFirmwareGravity) / (kDefaultAccelMax - lines.offset[k]);
  }
  return lines;
}

ExtVector3 CorrectAccel(const AccelerometerLines& a, const std::array<double, 3>& raw) {
  ExtVector3 out{};
  for (std::size_t k = 0; k < 3; ++k) {
    out[k] = static_cast<float>((static_cast<float>(raw[k]) - a.offset[k]) * a.scale[k]);
  }
  return out;
}

// How far the board's uncalibrated accelerometer tilts gravity, in radians (RMS and largest),
// from the intervals held on a face. There gravity lies along one axis: what the reading
// shows across it is the sensor's offsets and cross-talk (and the table's own tilt, which
// only makes the figure larger), and how its length differs from face to face is the offsets
// along it and the axes' unequal gains, which tilt every pose between the faces. Each is
// taken as a tilt of its own size. Nothing when no interval lies within 15 degrees of a face.
std::optional<std::array<long double, 2>> UncalibratedTilt(
    const std::vector<GravityAndField>& pairs) {
  constexpr long double kOnFaceRadians = 15.0L * kDegree;
  long double acrossSq = 0.0L, lengthSum = 0.0L, lengthSq = 0.0L, total = 0.0L, worst = 0.0L;
  std::vector<long double> lengths;
  for (const GravityAndField& p : pairs) {
    const long double length = std::sqrt(Dot(p.gravity, p.gravity)) / kFirmwareGravity;
    long double along = 0.0L;
    for (std::size_t k = 0; k < 3; ++k) along = std::max(along, std::fabs(p.gravity[k]));
    if (!(length > 0.0L)) continue;
    const long double across = std::acos(std::min(1.0L, along / kFirmwareGravity / length));
    if (across > kOnFaceRadians) continue;
    acrossSq += p.weight * across * across;
    lengthSum += p.weight * length;
    lengthSq += p.weight * length * length;
    total += p.weight;
    worst = std::max(worst, across);
    lengths.push_back(length);
  }
  if (!(total > 0.0L)) return std::nullopt;
  const long double meanLength = lengthSum / total;
  const long double lengthSpread =
      std::sqrt(std::max(0.0L, lengthSq / total - meanLength * meanLength)) / meanLength;
  long double lengthWorst = 0.0L;
  for (const long double length : lengths) {
    lengthWorst = std::max(lengthWorst, std::fabs(length / meanLength - 1.0L));
  }
  return std::array<long double, 2>{std::sqrt(acrossSq / total + lengthSpread * lengthSpread),
                                    worst + lengthWorst};
}

// The magnetometer calibrations as the firmware applies them, in float.
std::array<float, 3> CorrectEllipsoid(const ExtendedCalibration& c, const ExtVector3& raw) {
  float d[3];
  for (std::size_t k = 0; k < 3; ++k) d[k] = static_cast<float>(raw[k]) - c.center[k];
  std::array<float, 3> out{};
  for (std::size_t j = 0; j < 3; ++j) {
    out[j] = c.transform[j][0] * d[0] + c.transform[j][1] * d[1] + c.transform[j][2] * d[2];
  }
  return out;
}

std::array<float, 3> CorrectStandard(const StandardCalibration& s, const ExtVector3& raw) {
  return {(static_cast<float>(raw[0]) - s.offsetX) * s.scaleX,
          (static_cast<float>(raw[1]) - s.offsetY) * s.scaleY,
          (static_cast<float>(raw[2]) - s.offsetZ) * s.scaleZ};
}

ExtVector3 Widen(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

std::vector<GravityAndField> Pairs(const std::vector<StillMeans>& means,
                                   const AccelerometerLines& accel,
                                   const ExtendedCalibration& magn) {
  std::vector<GravityAndField> pairs;
  pairs.reserve(means.size());
  for (const StillMeans& m : means) {
    pairs.push_back({CorrectAccel(accel, m.accel),
                     Widen(CorrectEllipsoid(magn, {m.magn[0], m.magn[1], m.magn[2]})),
                     static_cast<long double>(m.weight)});
  }
  return pairs;
}

// The board as the model has it: the refined (or extended) calibration turned by the
// alignment. A raw magnetometer reading for a field direction u in the accelerometer's
// frame is centre + inverse(turned transform) * radius * u.
struct BoardModel {
  ExtVector3 center{};
  ExtMatrix3 inverse{};
  long double radius = 1.0L;
  long double dipDegrees = 0.0L;
  ExtMatrix3 accelShear{};  // the corrected accelerometer reads (I + accelShear) g

  // The corrected accelerometer for a true gravity direction, as the firmware has it.
  std::array<float, 3> Accel(const ExtVector3& g) const {
    const ExtVector3 sheared = Apply(accelShear, g);
    return {static_cast<float>((g[0] + sheared[0]) * kFirmwareGravity),
            static_cast<float>((g[1] + sheared[1]) * kFirmwareGravity),
            static_cast<float>((g[2] + sheared[2]) * kFirmwareGravity)};
  }

  ExtVector3 RawField(const ExtVector3& u) const {
    ExtVector3 scaled{radius * u[0], radius * u[1], radius * u[2]};
    const ExtVector3 d = Apply(inverse, scaled);
    return {center[0] + d[0], center[1] + d[1], center[2] + d[2]};
  }
};

BoardModel MakeModel(const ExtendedCalibration& aligned, const std::vector<StillMeans>& means,
                     const AlignmentFit& fit) {
  BoardModel model;
  model.accelShear = fit.accelShear;
  for (std::size_t k = 0; k < 3; ++k) model.center[k] = aligned.center[k];
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) model.inverse[r][c] = aligned.transform[r][c];
  }
  InvertMatrix3(model.inverse);
  long double sum = 0.0L, total = 0.0L;
  for (const StillMeans& m : means) {
    const ExtVector3 v = Widen(CorrectEllipsoid(aligned, {m.magn[0], m.magn[1], m.magn[2]}));
    sum += m.weight * std::sqrt(Dot(v, v));
    total += m.weight;
  }
  model.radius = total > 0.0L ? sum / total : 1.0L;
  model.dipDegrees = fit.dipDegrees;
  return model;
}

// The lines of one calibration, as the firmware applies them.
struct MagnetometerLines {
  const StandardCalibration* standard = nullptr;  // else the ellipsoid
  const ExtendedCalibration* ellipsoid = nullptr;

  std::array<float, 3> Correct(const ExtVector3& raw) const {
    return standard ? CorrectStandard(*standard, raw) : CorrectEllipsoid(*ellipsoid, raw);
  }
};

// The firmware's heading error with each calibration over the judged poses, against the
// model; the model's own error is added (in quadrature to the RMS, to the worst).
std::vector<HeadingErrorEstimate> EstimateAgainst(const std::vector<JudgedPose>& poses,
                                                  const BoardModel& model,
                                                  const std::vector<MagnetometerLines>& lines,
                                                  const HeadingErrorEstimate& modelError) {
  std::vector<long double> sumSq(lines.size()), worst(lines.size());
  for (const JudgedPose& pose : poses) {
    const FirmwareTilt tilt = FirmwareTiltOf(model.Accel(pose.gravity));
    const ExtVector3 raw = model.RawField(pose.field);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const long double error =
          std::fabs(HeadingDifference(FirmwareHeading(tilt, lines[k].Correct(raw)), pose.yaw)) /
          kDegree;
      sumSq[k] += error * error;
      worst[k] = std::max(worst[k], error);
    }
  }
  std::vector<HeadingErrorEstimate> estimates;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double rms =
        static_cast<double>(std::sqrt(sumSq[k] / static_cast<long double>(poses.size())));
    estimates.push_back({std::sqrt(rms * rms + modelError.rmsDegrees * modelError.rmsDegrees),
                         static_cast<double>(worst[k]) + modelError.worstDegrees});
  }
  return estimates;
}

std::string Degrees(double value, int decimals, const std::string& separator) {
  return FormatFixed(value, 9, decimals, separator);
}

void Judge(HeadingAnalysis& h, const HeadingLimits& limits) {
  const std::optional<HeadingErrorEstimate>& written = h.refinedError ? h.refinedError : h.extended;
  const std::string pointsUp =
      "the field points up here (dip " + Degrees(h.dipDegrees, 1, ".") +
      " degrees): right south of the magnetic equator, but north of it the magnetometer's three "
      "axes are inverted and the heading is 180 degrees off; give the local dip to tell, or "
      "point the board's x axis north once: the heading must read near 0";
  const bool fieldUpUnconfirmed = !h.fieldDipKnown && h.dipDegrees < 0.0;
  const bool steep = std::fabs(h.dipDegrees) >= limits.steepDipDegrees;
  auto tooSteep = [&h] {
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kFieldTooSteep;
    h.advice = "the field dips by " + Degrees(std::fabs(h.dipDegrees), 1, ".") +
               " degrees here, too steep for a compass heading: its horizontal part, which "
               "the heading is taken from, is lost in the noise";
  };
  if (std::fabs(h.dipDegrees) >= limits.steepestDipDegrees) {
    // The heading is the direction of the field's horizontal part, and there is next to
    // none: whatever the calibration and its estimate, the compass points where the noise does.
    tooSteep();
    return;
  }
  if (!h.axesOk) {
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kAxesCrossed;
    h.advice = h.axes;
    std::string correct = ": correct the magnetometer's axes in the firmware's sensor code";
    if (h.axesOtherwise) {
      const std::string otherwise = DescribeAxes(*h.axesOtherwise);
      h.advice += std::string(", taking the field to point ") +
                  (h.axesFieldPointsUp ? "up here (south of the magnetic equator); where it "
                                         "points down (north of it) "
                                       : "down here (north of the magnetic equator); where it "
                                         "points up (south of it) ") +
                  "its" + otherwise.substr(std::string_view("the magnetometer's").size());
      correct =
          ": give the local dip to tell which, then correct the magnetometer's axes in the "
          "firmware's sensor code";
    } else if (h.axesFound.Negated().identity()) {
      h.advice += ": the field points " + std::string(h.dipDegrees < 0.0 ? "up" : "down") +
                  " (dip " + Degrees(h.dipDegrees, 1, ".") + " degrees) where the local dip of " +
                  Degrees(*h.localDipDegrees, 1, ".") + " degrees says " +
                  (h.dipDegrees < 0.0 ? "down" : "up");
    }
    h.advice += correct;
    return;
  }
  if (h.intervals < limits.minimumIntervals || !h.alignmentDegrees) {
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kPosesTooFew;
    h.advice =
        "the poses do not tell the magnetometer's alignment: hold the board still on every "
        "face, at several headings";
    return;
  }
  if (!h.accelerometerCalibrated && written && written->rmsDegrees > limits.goodDegrees) {
    h.verdict = written->rmsDegrees <= limits.fairDegrees ? Verdict::kFair : Verdict::kPoor;
    h.finding = HeadingFinding::kAccelerometerUncalibrated;
    h.advice =
        "the accelerometer is not calibrated and the board tilts the field by its own "
        "values: the heading may be off by " +
        Degrees(written->rmsDegrees, 1, ".") +
        " degrees; hold the board still on all six faces so that its lines can be written";
    if (fieldUpUnconfirmed) h.advice += "; and " + pointsUp;
    return;
  }
  if (!h.alignmentFolded && h.refinedError) {
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kTurnedFar;
    h.advice = "the magnetometer looks turned by " + Degrees(*h.alignmentDegrees, 1, ".") +
               " degrees against the accelerometer: check how its chip is mounted and wired";
    return;
  }
  if (h.localDipDegrees &&
      std::fabs(h.dipDegrees - *h.localDipDegrees) > limits.dipDisagreementDegrees) {
    // The field at the board is not the earth's alone: whatever the fit, the heading is off.
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kDipOffLocal;
    h.advice = "the measured dip is " + Degrees(h.dipDegrees, 1, ".") + " degrees, the local dip " +
               Degrees(*h.localDipDegrees, 1, ".") +
               ": iron, magnets or a current near the board bend the field; calibrate away from "
               "them";
    return;
  }
  const double rms = written ? written->rmsDegrees : 0.0;
  if (written && rms <= limits.goodDegrees && fieldUpUnconfirmed) {
    // Good only once the place says the field points up there.
    h.verdict = Verdict::kFair;
    h.finding = HeadingFinding::kFieldPointsUp;
    h.advice = pointsUp;
  } else if (written && rms <= limits.goodDegrees) {
    h.verdict = Verdict::kGood;
    h.finding = HeadingFinding::kGood;
    h.advice.clear();
  } else if (written && rms <= limits.fairDegrees) {
    h.verdict = Verdict::kFair;
    h.finding = HeadingFinding::kHeadingOff;
    h.advice = "the heading may be off by " + Degrees(rms, 1, ".") +
               " degrees: keep iron and magnets away, check that the chip is firmly fixed, "
               "and capture again resting the board on the table for each pose";
  } else if (written && steep) {
    tooSteep();
  } else {
    h.verdict = Verdict::kPoor;
    h.finding = HeadingFinding::kFieldUneven;
    h.advice = "the field is not the same in every pose (the dip varies by " +
               Degrees(h.dipSpreadDegrees, 1, ".") +
               " degrees): calibrate away from iron, magnets and cables, with the chip firmly "
               "fixed";
  }
  if (fieldUpUnconfirmed && h.finding != HeadingFinding::kFieldPointsUp) {
    h.advice += "; and " + pointsUp;
  }
}

}  // namespace

ExtendedCalibration TurnCalibration(const ExtendedCalibration& c, const ExtMatrix3& rotation) {
  ExtendedCalibration out = c;
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t col = 0; col < 3; ++col) {
      long double sum = 0.0L;
      for (std::size_t k = 0; k < 3; ++k) sum += rotation[r][k] * c.transform[k][col];
      out.transform[r][col] = static_cast<float>(sum);
    }
  }
  return out;
}

std::optional<HeadingAnalysis> AnalyseHeading(const HeadingInputs& in,
                                              const HeadingLimits& limits) {
  const std::vector<StillMeans> means = MeansOfStillIntervals(*in.frames, *in.still);
  if (means.empty()) return std::nullopt;
  HeadingAnalysis h;
  h.intervals = static_cast<int>(means.size());
  const bool refinedUsable = in.refined->status.empty();
  h.refined = in.refined->calibration;
  const ExtendedCalibration& base = refinedUsable ? in.refined->calibration : *in.extended;
  const bool accelCalibrated = in.accelerometer->usable();
  h.accelerometerCalibrated = accelCalibrated;
  const std::vector<GravityAndField> pairs =
      Pairs(means, BoardAccelerometer(*in.accelerometer), base);

  const DipStatistics asWired = MeasureDip(pairs);
  h.dipDegrees = static_cast<double>(asWired.dipDegrees);
  h.dipSpreadDegrees = static_cast<double>(asWired.spreadDegrees);
  h.localDipDegrees = in.localDipDegrees;
  // A local dip tells which way the field points here; within the disagreement of the
  // equator it does not.
  const FieldDip side = !in.localDipDegrees                                    ? FieldDip::kUnknown
                        : *in.localDipDegrees > limits.dipDisagreementDegrees  ? FieldDip::kDown
                        : *in.localDipDegrees < -limits.dipDisagreementDegrees ? FieldDip::kUp
                                                                               : FieldDip::kUnknown;
  h.fieldDipKnown = side != FieldDip::kUnknown;
  const AxesSearch axes = SearchAxes(pairs, side);
  if (!axes.best.identity() && axes.wiredSpreadDegrees > limits.wiredSpreadDegrees &&
      axes.bestSpreadDegrees < limits.axesBetterFraction * axes.wiredSpreadDegrees) {
    h.axesOk = false;
    h.axes = DescribeAxes(axes.best);
    h.axesFound = axes.best;
    if (side == FieldDip::kUnknown) {
      // The order is told by the dip's spread, a whole inversion only by the place.
      h.axesOtherwise = axes.best.Negated();
      h.axesFieldPointsUp = axes.bestDipDegrees < 0.0L;
    }
    Judge(h, limits);
    return h;
  }
  const long double wrongWay = side == FieldDip::kDown ? -asWired.dipDegrees
                               : side == FieldDip::kUp ? asWired.dipDegrees
                                                       : 0;
  if (wrongWay > limits.dipDisagreementDegrees) {
    // The field points against the local dip, and turning all three axes makes it agree:
    // no iron bends a field that far, a wiring or mounting fault does.
    h.axesOk = false;
    h.axesFound = SignedPermutation{}.Negated();
    h.axes = DescribeAxes(h.axesFound);
    Judge(h, limits);
    return h;
  }

  // Against an uncalibrated accelerometer the cross-axis terms take up part of its offsets and
  // gains, and the lines they compensate are the better for it (docs/methods.md); what they
  // leave is its tilt, added to the estimates.
  const AlignmentFit fit = FitAlignment(pairs, true);
  const std::optional<std::array<long double, 2>> accelTilt =
      accelCalibrated ? std::optional<std::array<long double, 2>>{{0.0L, 0.0L}}
                      : UncalibratedTilt(pairs);
  if (!fit.converged || !fit.determined || h.intervals < limits.minimumIntervals || !accelTilt) {
    Judge(h, limits);
    return h;
  }
  h.alignmentDegrees = static_cast<double>(fit.angleDegrees);
  h.alignment = fit.rotation;
  h.dipDegrees = static_cast<double>(fit.dipDegrees);
  h.dipSpreadDegrees = static_cast<double>(fit.spreadDegrees);
  h.alignmentFolded = refinedUsable && fit.angleDegrees <= limits.largestFoldedDegrees;

  // The model's own error, from the intervals it was not fitted to, and what an uncalibrated
  // accelerometer's tilt does to the heading: a tilt about the horizontal turns it by
  // tan(dip) times the tilt's component along north, on average over the headings the tilt
  // over the square root of two.
  const long double cosDip = std::cos(fit.dipDegrees * kDegree);
  const long double tanDip = std::fabs(std::tan(fit.dipDegrees * kDegree));
  const long double tiltRms = tanDip * (*accelTilt)[0] / std::sqrt(2.0L) / kDegree;
  const long double leftOutRms = fit.leftOutRmsDegrees / cosDip;
  const HeadingErrorEstimate modelError = {
      static_cast<double>(std::sqrt(leftOutRms * leftOutRms + tiltRms * tiltRms)),
      static_cast<double>(fit.leftOutWorstDegrees / cosDip + tanDip * (*accelTilt)[1] / kDegree)};
  const BoardModel model = MakeModel(TurnCalibration(base, fit.rotation), means, fit);
  const std::vector<JudgedPose> poses = JudgedPoses(fit.dipDegrees);
  if (h.alignmentFolded) {
    // The rotation, and the correction that cancels most of what the accelerometer's
    // cross-axis terms do to the heading.
    ExtMatrix3 folded = fit.rotation;
    if (fit.shearFitted)
      MultiplyMatrix3(HeadingCompensation(poses, fit.accelShear), fit.rotation, folded);
    h.refined = TurnCalibration(in.refined->calibration, folded);
  }
  std::vector<MagnetometerLines> lines = {{in.standard, nullptr}, {nullptr, in.extended}};
  if (refinedUsable) lines.push_back({nullptr, &h.refined});
  const std::vector<HeadingErrorEstimate> estimates =
      EstimateAgainst(poses, model, lines, modelError);
  h.standard = estimates[0];
  h.extended = estimates[1];
  if (refinedUsable) h.refinedError = estimates[2];
  Judge(h, limits);
  return h;
}

std::string HeadingSummary(const HeadingAnalysis& h, const std::string& separator) {
  if (!h.axesOk) return h.axes;
  const std::optional<HeadingErrorEstimate>& written = h.refinedError ? h.refinedError : h.extended;
  if (!written) return "heading not estimated: the poses do not tell the alignment";
  std::string text = "heading \u00b1" + Degrees(written->rmsDegrees, 1, separator) + "\u00b0";
  if (h.alignmentFolded && h.alignmentDegrees) {
    text += ", aligned " + Degrees(*h.alignmentDegrees, 1, separator) + "\u00b0";
  }
  return text;
}

}  // namespace ahrs
