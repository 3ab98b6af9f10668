#include "workflow/board_check_report.h"

#include <algorithm>
#include <cmath>

#include "workflow/board_calibration.h"
#include "workflow/number_format.h"

namespace ahrs {
namespace {

constexpr const char* kNone = "-";
constexpr const char* kDefaultsNote = " (firmware defaults)";
// Units after every figure: raw sensor counts, and the factors the firmware multiplies by.

// Recovered values agree with sent ones to float rounding; the margins leave room for the
// least-squares lines over noisy frames.
constexpr double kOffsetTolerance = 0.05;     // board units
constexpr double kRelativeTolerance = 0.002;  // of the value

bool Near(double a, double b) {
  return std::fabs(a - b) <= kOffsetTolerance + kRelativeTolerance * std::fabs(b);
}

template <typename A, typename B>
bool NearAll(const A& a, const B& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (!Near(a[k], b[k])) return false;
  }
  return true;
}

template <typename T>
std::string Triple(const T& v, int decimals, const std::string& separator) {
  std::string text;
  for (std::size_t k = 0; k < 3; ++k) {
    if (k) text += "  ";
    text += FormatFixed(static_cast<long double>(v[k]), 9, decimals, separator);
  }
  return text;
}

Verdict Grade(double value, double good, double fair) {
  return value <= good ? Verdict::kGood : value <= fair ? Verdict::kFair : Verdict::kPoor;
}

// The firmware's per-axis scale from min and max: GRAVITY / (MAX - OFFSET).
std::array<float, 3> ScaleOf(const AccelerometerCalibration& a) {
  std::array<float, 3> scale{};
  for (std::size_t k = 0; k < 3; ++k) {
    scale[k] = static_cast<float>(kFirmwareGravity / ((a.max[k] - a.min[k]) / 2.0));
  }
  return scale;
}

std::string Summary(const char* sensor, bool determined, bool ours, bool same) {
  const std::string name(sensor);
  if (!determined) return name + ": not determined (turn the board more, then hold it still)";
  if (!ours) return name + ": ahrscope has no calibration to compare with";
  return name + (same ? ": the board applies ahrscope's calibration"
                      : ": the board applies another calibration than ahrscope's");
}

// The magnetometer's centre in raw counts: the ellipsoid's, else halfway between min and max.
std::array<double, 3> BoardCentre(const BoardCheck& now) {
  std::array<double, 3> centre{};
  for (std::size_t k = 0; k < 3; ++k) {
    centre[k] = now.magnExtended ? now.center[k] : (now.magnMin[k] + now.magnMax[k]) / 2.0;
  }
  return centre;
}

// How far the board's centre is from ahrscope's, in raw counts; 0 without ours.
double CentreShift(const BoardCheck& now, const FirmwareCalibration& ours) {
  std::array<double, 3> theirs{};
  if (ours.magnetometerEllipsoid) {
    for (std::size_t k = 0; k < 3; ++k) theirs[k] = ours.magnetometerEllipsoid->center[k];
  } else if (ours.magnetometerStandard) {
    const StandardCalibration& s = *ours.magnetometerStandard;
    theirs = {(s.minX + s.maxX) / 2.0, (s.minY + s.maxY) / 2.0, (s.minZ + s.maxZ) / 2.0};
  } else {
    return 0.0;
  }
  const std::array<double, 3> centre = BoardCentre(now);
  return std::hypot(centre[0] - theirs[0], centre[1] - theirs[1], centre[2] - theirs[2]);
}

// The field's radius in raw counts by ahrscope's min and max; 0 without them.
double FieldRadius(const FirmwareCalibration& ours) {
  if (!ours.magnetometerStandard) return 0.0;
  const StandardCalibration& s = *ours.magnetometerStandard;
  return ((s.maxX - s.minX) + (s.maxY - s.minY) + (s.maxZ - s.minZ)) / 6.0;
}

}  // namespace

CheckComparison CompareBoardCheck(const BoardCheck& now, const BoardUnits& units,
                                  const FirmwareCalibration& ours, const std::string& separator,
                                  const CheckLimits& limits) {
  CheckComparison c;
  const std::string& sep = separator;

  // Accelerometer.
  const bool accelOurs = ours.hasAccelerometer();
  std::array<float, 3> ourScale{};
  if (accelOurs) ourScale = ScaleOf(*ours.accelerometer);
  const std::string defaultsA = now.accelDefaults ? kDefaultsNote : "";
  c.rows.push_back({"Accelerometer offset (counts)",
                    now.accelDetermined ? Triple(now.accelOffset, 2, sep) + defaultsA : kNone,
                    accelOurs ? Triple(ours.accelerometer->offset, 2, sep) : kNone, std::nullopt});
  c.rows.push_back({"Accelerometer scale (256 / counts per g)",
                    now.accelDetermined ? Triple(now.accelScale, 4, sep) : kNone,
                    accelOurs ? Triple(ourScale, 4, sep) : kNone, std::nullopt});
  const bool accelQuality = now.accelDetermined && now.gyroDetermined;
  c.rows.push_back(
      {"|a| spread when still (% of g)", accelQuality ? FormatPercent(now.accelSpread, sep) : kNone,
       accelOurs ? FormatPercent(ours.accelerometer->residual, sep) + " (fit)" : kNone,
       accelQuality
           ? std::optional(Grade(now.accelSpread, limits.goodAccelSpread, limits.fairAccelSpread))
           : std::nullopt});
  c.summary.push_back(Summary("Accelerometer", now.accelDetermined, accelOurs,
                              accelOurs && NearAll(now.accelOffset, ours.accelerometer->offset) &&
                                  NearAll(now.accelScale, ourScale)));

  // Gyroscope.
  const bool gyroOurs = ours.hasGyroscope();
  c.rows.push_back({"Gyroscope offset (counts)",
                    Triple(now.gyroOffset, 2, sep) + (now.gyroDefaults ? kDefaultsNote : ""),
                    gyroOurs ? Triple(ours.gyroscope->offset, 2, sep) : kNone, std::nullopt});
  double restDegrees = 0.0;
  for (double v : now.gyroMeanAtRest) restDegrees = std::max(restDegrees, std::fabs(v));
  restDegrees /= units.gyroPerDegree > 0.0 ? units.gyroPerDegree : 1.0;
  c.rows.push_back({"Gyroscope mean at rest (counts)",
                    now.gyroDetermined ? Triple(now.gyroMeanAtRest, 2, sep) + "  (largest " +
                                             FormatFixed(restDegrees, 6, 2, sep) + " deg/s)"
                                       : kNone,
                    kNone,
                    now.gyroDetermined ? std::optional(Grade(restDegrees, limits.goodGyroRest,
                                                             limits.fairGyroRest))
                                       : std::nullopt});
  c.summary.push_back(Summary("Gyroscope", true, gyroOurs,
                              gyroOurs && NearAll(now.gyroOffset, ours.gyroscope->offset)));

  // Magnetometer: the ellipsoid when either side uses one, else min and max.
  const bool ourEllipsoid = ours.magnetometerEllipsoid.has_value();
  const bool magnOurs = ourEllipsoid || ours.magnetometerStandard.has_value();
  bool magnSame = false;
  if (now.magnDetermined && (now.magnExtended || ourEllipsoid)) {
    c.rows.push_back({"Magnetometer centre (counts)",
                      now.magnExtended ? Triple(now.center, 2, sep) : "no ellipsoid",
                      ourEllipsoid ? Triple(ours.magnetometerEllipsoid->center, 2, sep) : kNone,
                      std::nullopt});
    for (std::size_t row = 0; row < 3; ++row) {
      c.rows.push_back(
          {row == 0 ? "Magnetometer transform (ratio)" : "",
           now.magnExtended ? Triple(now.transform[row], 4, sep) : "",
           ourEllipsoid ? Triple(ours.magnetometerEllipsoid->transform[row], 4, sep) : "",
           std::nullopt});
    }
    if (now.magnExtended && ourEllipsoid) {
      const ExtendedCalibration& e = *ours.magnetometerEllipsoid;
      magnSame = NearAll(now.center, e.center);
      for (std::size_t row = 0; row < 3; ++row) {
        magnSame = magnSame && NearAll(now.transform[row], e.transform[row]);
      }
    }
  } else {
    std::array<float, 3> ourMin{}, ourMax{};
    if (ours.magnetometerStandard) {
      const StandardCalibration& s = *ours.magnetometerStandard;
      ourMin = {s.minX, s.minY, s.minZ};
      ourMax = {s.maxX, s.maxY, s.maxZ};
    }
    const std::string defaultsM = now.magnDefaults ? kDefaultsNote : "";
    c.rows.push_back({"Magnetometer min (counts)",
                      now.magnDetermined ? Triple(now.magnMin, 2, sep) + defaultsM : kNone,
                      magnOurs ? Triple(ourMin, 2, sep) : kNone, std::nullopt});
    c.rows.push_back({"Magnetometer max (counts)",
                      now.magnDetermined ? Triple(now.magnMax, 2, sep) : kNone,
                      magnOurs ? Triple(ourMax, 2, sep) : kNone, std::nullopt});
    magnSame = magnOurs && NearAll(now.magnMin, ourMin) && NearAll(now.magnMax, ourMax);
  }
  std::optional<Verdict> magnVerdict;
  c.notes = now.notes;
  if (now.magnDetermined) {
    magnVerdict = Grade(now.magnSpread, limits.goodMagnSpread, limits.fairMagnSpread);
    if (now.magnRadiusRatio > limits.poorMagnRadiusRatio) {
      magnVerdict = Verdict::kPoor;
      c.notes.push_back("magnetometer: poor: the board's field is far from a sphere (Rmax/Rmin " +
                        FormatRatio(static_cast<float>(now.magnRadiusRatio), sep) + ")");
    }
    const double shift = CentreShift(now, ours);
    const double radius = FieldRadius(ours);
    if (radius > 0.0 && shift > limits.poorMagnCentreShift * radius) {
      magnVerdict = Verdict::kPoor;
      c.notes.push_back("magnetometer: poor: the board's centre is " +
                        FormatFixed(shift, 9, 0, sep) + " counts from ahrscope's (" +
                        FormatPercent(shift / radius, sep) + " of the field)");
    }
  }
  c.rows.push_back({"|m| spread while turning (% of the field)",
                    now.magnDetermined ? FormatPercent(now.magnSpread, sep) : kNone, kNone,
                    magnVerdict});
  c.summary.push_back(Summary("Magnetometer", now.magnDetermined, magnOurs, magnSame));
  return c;
}

}  // namespace ahrs
