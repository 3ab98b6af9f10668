#include "maths/world_magnetic_model.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ahrs {
namespace {

constexpr int kDegree = 12;
constexpr double kReferenceRadiusKm = 6371.2;  // the model's reference sphere
constexpr double kWgs84SemiMajorKm = 6378.137;
constexpr double kWgs84Flattening = 1.0 / 298.257223563;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kCautionBelowNt = 6000.0;
constexpr double kUnreliableBelowNt = 2000.0;

struct GeocentricPlace {
  double radiusKm = 0.0;
  double latitude = 0.0;  // radians
};

GeocentricPlace ToGeocentric(double geodeticLatitude, double heightKm) {
  const double e2 = kWgs84Flattening * (2.0 - kWgs84Flattening);
  const double sinLat = std::sin(geodeticLatitude);
  const double cosLat = std::cos(geodeticLatitude);
  // The ellipsoid's radius of curvature in the prime vertical.
  const double primeVertical = kWgs84SemiMajorKm / std::sqrt(1.0 - e2 * sinLat * sinLat);
  const double fromAxis = (primeVertical + heightKm) * cosLat;
  const double alongAxis = (primeVertical * (1.0 - e2) + heightKm) * sinLat;
  return {std::hypot(fromAxis, alongAxis), std::atan2(alongAxis, fromAxis)};
}

using Table = std::array<std::array<double, kDegree + 1>, kDegree + 1>;  // [n][m]

// Schmidt semi-normalised associated Legendre functions P(n, m) of the colatitude t, their
// derivatives dP/dt and P / sin t, from cos t and sin t. Each is built by its own recursion
// (the second by differentiating the first's), so nothing divides by sin t and the values at
// a pole are the limits there.
struct Legendre {
  Table p{};
  Table derivative{};
  Table overSine{};  // for m >= 1
};

Legendre SchmidtLegendre(double cosT, double sinT) {
  Legendre f;
  f.p[0][0] = 1.0;
  for (int m = 1; m <= kDegree; ++m) {
    const double k = m == 1 ? 1.0 : std::sqrt((2.0 * m - 1.0) / (2.0 * m));
    f.p[m][m] = k * sinT * f.p[m - 1][m - 1];
    f.derivative[m][m] = k * (cosT * f.p[m - 1][m - 1] + sinT * f.derivative[m - 1][m - 1]);
    f.overSine[m][m] = k * f.p[m - 1][m - 1];
  }
  for (int m = 0; m <= kDegree; ++m) {
    for (int n = m + 1; n <= kDegree; ++n) {
      const double a = 2.0 * n - 1.0;
      const double b = std::sqrt(double((n - 1) * (n - 1) - m * m));
      const double c = std::sqrt(double(n * n - m * m));
      // (n - 2, m) exists only from n = m + 2 on; before that its weight b is zero.
      const bool twoBack = n - 2 >= m;
      const double p2 = twoBack ? f.p[n - 2][m] : 0.0;
      const double d2 = twoBack ? f.derivative[n - 2][m] : 0.0;
      const double s2 = twoBack ? f.overSine[n - 2][m] : 0.0;
      f.p[n][m] = (a * cosT * f.p[n - 1][m] - b * p2) / c;
      f.derivative[n][m] =
          (a * (cosT * f.derivative[n - 1][m] - sinT * f.p[n - 1][m]) - b * d2) / c;
      if (m >= 1) f.overSine[n][m] = (a * cosT * f.overSine[n - 1][m] - b * s2) / c;
    }
  }
  return f;
}

std::string Format(const char* pattern, double value) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

void AddSentence(std::string& message, const std::string& sentence) {
  if (!message.empty()) message += ' ';
  message += sentence;
}

}  // namespace

MainField EvaluateWorldMagneticModel(const GeodeticPlace& place, double decimalYear) {
  MainField field;
  if (!std::isfinite(place.latitudeDegrees) || !std::isfinite(place.longitudeDegrees) ||
      !std::isfinite(place.heightKm) || !std::isfinite(decimalYear)) {
    field.message = "The place's latitude, longitude and height and the date must be numbers.";
    return field;
  }
  if (std::fabs(place.latitudeDegrees) > 90.0) {
    field.message = Format("Latitude %g is not a place: latitudes run from -90 to 90 degrees.",
                           place.latitudeDegrees);
    return field;
  }
  field.computed = true;
  field.dateCovered = decimalYear >= kWmm2025Epoch && decimalYear <= kWmm2025ValidUntil;
  field.heightCovered =
      place.heightKm >= kWmmLowestHeightKm && place.heightKm <= kWmmHighestHeightKm;
  if (!field.dateCovered) {
    AddSentence(field.message,
                Format("WMM2025 covers 2025.0 to 2030.0; at %.2f its field is extrapolated and "
                       "may be off by more than the model's error.",
                       decimalYear));
  }
  if (!field.heightCovered) {
    AddSentence(field.message,
                Format("WMM2025 covers heights from -1 to 850 km above the ellipsoid; %g km is "
                       "outside them.",
                       place.heightKm));
  }

  const double geodeticLatitude = place.latitudeDegrees * kRadiansPerDegree;
  const double longitude = place.longitudeDegrees * kRadiansPerDegree;
  const GeocentricPlace centre = ToGeocentric(geodeticLatitude, place.heightKm);
  // Colatitude t = 90 degrees - geocentric latitude.
  const Legendre legendre = SchmidtLegendre(std::sin(centre.latitude), std::cos(centre.latitude));

  // Field components on the geocentric sphere: north, east, down (nT).
  double north = 0.0, east = 0.0, down = 0.0;
  const double years = decimalYear - kWmm2025Epoch;
  const double ratio = kReferenceRadiusKm / centre.radiusKm;
  double ratioPower = ratio * ratio;  // (a / r)^(n + 2), from n = 0
  for (const GaussCoefficients& row : Wmm2025Coefficients()) {
    if (row.m == 0) ratioPower *= ratio;
    const int n = row.n, m = row.m;
    const double g = row.g + years * row.gPerYear;
    const double h = row.h + years * row.hPerYear;
    const double cosML = std::cos(m * longitude);
    const double sinML = std::sin(m * longitude);
    const double inPhase = g * cosML + h * sinML;
    // From B = -grad V with V = a sum (a/r)^(n+1) (g cos ml + h sin ml) P(n, m)(cos t).
    north += ratioPower * inPhase * legendre.derivative[n][m];
    down -= (n + 1) * ratioPower * inPhase * legendre.p[n][m];
    if (m >= 1) east += ratioPower * m * (g * sinML - h * cosML) * legendre.overSine[n][m];
  }

  // Turn north and down from the geocentric to the geodetic vertical.
  const double tilt = centre.latitude - geodeticLatitude;
  field.north = north * std::cos(tilt) - down * std::sin(tilt);
  field.east = east;
  field.down = north * std::sin(tilt) + down * std::cos(tilt);
  field.horizontal = std::hypot(field.north, field.east);
  field.total = std::hypot(field.horizontal, field.down);
  field.inclinationDegrees = std::atan2(field.down, field.horizontal) / kRadiansPerDegree;
  field.declinationDegrees = std::atan2(field.east, field.north) / kRadiansPerDegree;
  field.compassZone = field.horizontal < kUnreliableBelowNt ? CompassZone::kUnreliable
                      : field.horizontal < kCautionBelowNt  ? CompassZone::kCaution
                                                            : CompassZone::kReliable;
  return field;
}

double DecimalYear(int year, int month, int day) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nan("");
  const int daysInMonth = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > daysInMonth) return std::nan("");
  int dayOfYear = day - 1;
  for (int earlier = 1; earlier < month; ++earlier) {
    dayOfYear += kDays[earlier - 1] + (earlier == 2 && leap ? 1 : 0);
  }
  return year + dayOfYear / (leap ? 366.0 : 365.0);
}

}  // namespace ahrs
