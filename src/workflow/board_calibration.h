#pragma once
// The accelerometer and gyroscope calibrations of a whole-board capture, with a verdict and
// one sentence of advice per sensor. The magnetometer is calibrated from the same frames
// by the calibration session (MagnetometerSamples).
//
// Accelerometer: the firmware applies accel = (raw - OFFSET) * SCALE per axis with
// OFFSET = (MIN + MAX) / 2 and SCALE = GRAVITY / (MAX - OFFSET), GRAVITY = 256. The
// still intervals' mean readings are fitted with an axis-aligned ellipsoid (offset o,
// radius r per axis) and MIN = o - r, MAX = o + r are written, never the raw extremes,
// which noise and the hand's jerks push outwards.
// Gyroscope: gyro = raw - GYRO_AVERAGE_OFFSET; the offset is the duration-weighted mean
// over the intervals at rest. When those means disagree the cause is told: a trend in time
// (warming up), a dependence on the gravity direction (g-sensitivity: the offset is then the
// mean over the poses) or neither (the board moved).

#include <array>
#include <string>
#include <vector>

#include "workflow/capture_quality.h"
#include "workflow/frame_log.h"
#include "workflow/still_intervals.h"

namespace ahrs {

// The firmware's "1 g reference" (both generations).
inline constexpr double kFirmwareGravity = 256.0;

// Faces, named by the axis gravity points along in the sensor frame (X forward, Y right,
// Z down): "+z" is the board lying flat right side up (a_z = +GRAVITY).
inline constexpr int kFaces = 6;
inline constexpr std::array<const char*, kFaces> kFaceNames = {"+x", "-x", "+y", "-y", "+z", "-z"};
// A still interval shows a face when its mean reading lies within this angle of the axis.
inline constexpr double kFaceConeDegrees = 30.0;

// The face (0..5 in kFaceNames order) a reading lies within kFaceConeDegrees of, or -1.
int FaceOf(const std::array<double, 3>& reading);
// The faces the still intervals lie on.
std::array<bool, kFaces> HeldFaces(const StillAnalysis& still);

struct AccelerometerCalibration {
  std::string status;  // empty when the calibration may be used; else one line why not
  std::array<float, 3> min{}, max{};
  std::array<float, 3> offset{}, scale{};  // as the firmware derives them from min and max
  double residual = 0.0;  // RMS of (|a_cal| - GRAVITY) / GRAVITY over the intervals
  // What the residual would be from the intervals' own noise alone: the RMS of each interval
  // mean's standard error along gravity, as a fraction of g. A residual well beyond it means
  // the poses were not still (a hand's tremor, a slow turn) however small it is.
  double expectedResidual = 0.0;
  // How much the holds shook, in g: the square root of the frame-to-frame covariance of the
  // readings (largest axis), which a sensor's own noise leaves near 0.
  double holdTremor = 0.0;
  // The largest departure from square between two axes with its standard uncertainty; the
  // uncertainty is infinite when the poses do not tell the angles (the six faces alone).
  double crossAxisDegrees = 0.0;
  double crossAxisUncertainty = 0.0;
  bool crossAxisDetermined = false;  // the uncertainty is small enough to tell anything
  bool crossAxisMeasured = false;    // determined, and beyond twice its uncertainty
  // The counts per g the capture's still readings show, and whether they are the board's
  // (about 256 or 250); the calibration is in the capture's counts either way.
  double countsPerG = kFirmwareGravity;
  bool boardCounts = true;
  int intervals = 0;
  std::array<bool, kFaces> faces{};
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // empty only for a good verdict

  bool usable() const { return status.empty(); }
};

// Why the gyroscope's interval means disagree.
enum class GyroDisagreement {
  kNone,          // they agree within their noise
  kWarmUp,        // a trend in time: the sensor is still warming
  kGSensitivity,  // a dependence on the gravity direction, which the firmware cannot correct
  kScatter,       // neither: the board moved during the holds
};

struct GyroscopeCalibration {
  std::string status;
  std::array<float, 3> offset{};
  double stillSeconds = 0.0;  // at rest
  double spread = 0.0;  // standard deviation of the interval means (largest axis), board units
  GyroDisagreement disagreement = GyroDisagreement::kNone;
  bool warmingUp = false;       // disagreement == kWarmUp
  double driftPerMinute = 0.0;  // deg/s per minute, the largest axis's trend
  double gSensitivity = 0.0;    // deg/s per g, the largest axis's
  double flatYawRate = 0.0;     // deg/s: the yaw rate's error lying flat, from g-sensitivity
  Verdict verdict = Verdict::kPoor;
  std::string advice;

  bool usable() const { return status.empty(); }
};

// Verdict thresholds with their reasons.
struct BoardVerdictLimits {
  int goodIntervals = 9;                // three per axis pair and more: the fit is overdetermined
  int minimumIntervals = 6;             // one per face
  double goodResidual = 0.005;          // 0.5 % of g: the still readings agree on one ellipsoid
  double fairResidual = 0.015;          // 1.5 % of g: about a degree of attitude error
  double gyroMinimumSeconds = 10.0;     // the offset's standard error well below the noise
  double gyroAgreementDegrees = 0.2;    // deg/s between interval means
  double gyroAgreementErrors = 4.0;     // standard errors between interval means
  double gyroModelDegrees = 0.1;        // deg/s: an interval mean this close to a model fits it
  double gyroModelErrors = 4.0;         // or this many of its standard errors
  double gSensitivityGood = 0.2;        // deg/s per g: MEMS gyroscopes show up to 0.15
  double residualNoiseFactor = 3.0;     // a good residual is within this times the expected
  double holdTremorG = 0.003;           // g of shaking in the holds
  double crossAxisDetermined = 0.5;     // degrees of uncertainty at most
  double crossAxisSignificance = 2.0;   // uncertainties: a smaller angle is not measured
  double maxOffsetG = 1.0;              // |o| in g
  double minGain = 0.8, maxGain = 1.2;  // counts per g / r
};

AccelerometerCalibration CalibrateAccelerometer(const StillAnalysis& still, bool frozen = false,
                                                const BoardVerdictLimits& limits = {});
GyroscopeCalibration CalibrateGyroscope(const StillAnalysis& still, bool frozen = false,
                                        const BoardVerdictLimits& limits = {});

struct BoardCalibration {
  DropReport drops;
  StillAnalysis still;
  AccelerometerCalibration accelerometer;
  GyroscopeCalibration gyroscope;
};

// One line naming the counts per g a log's accelerometer shows when they are not the board's.
std::string AccelCountsNote(const DropReport& drops);

// Cleans the log, finds the still intervals and calibrates both sensors.
BoardCalibration CalibrateBoard(const FrameLog& log);

}  // namespace ahrs
