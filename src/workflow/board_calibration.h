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
// over the still intervals.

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
  double crossAxisDegrees = 0.0;
  bool crossAxisMeasured = false;  // needs nine intervals
  int intervals = 0;
  std::array<bool, kFaces> faces{};
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // empty only for a good verdict

  bool usable() const { return status.empty(); }
};

struct GyroscopeCalibration {
  std::string status;
  std::array<float, 3> offset{};
  double stillSeconds = 0.0;
  double spread = 0.0;  // standard deviation of the interval means (largest axis), board units
  bool warmingUp = false;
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
  double maxOffsetG = 1.0;              // |o| in g
  double minGain = 0.8, maxGain = 1.2;  // GRAVITY / r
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

// Cleans the log, finds the still intervals and calibrates both sensors.
BoardCalibration CalibrateBoard(const FrameLog& log);

}  // namespace ahrs
