#pragma once
// The Earth's main magnetic field at a place and date from the World Magnetic Model 2025
// (WMM2025, NOAA NCEI and the British Geological Survey, public domain): what a magnetometer
// on the ground should measure there apart from local iron and the crust's own field.
//
// The model is a degree-12 spherical harmonic expansion of the field's potential with
// Schmidt semi-normalised Gauss coefficients g, h at epoch 2025.0 and their yearly change.
// The place is converted from WGS-84 geodetic to geocentric spherical coordinates, the field
// is summed there and turned back to the geodetic north, east and down; docs/methods.md
// ("The field the place should have") gives the formulas and the checks.

#include <span>
#include <string>

namespace ahrs {

// One row of the model's coefficient file: degree n, order m, the main field's g and h (nT)
// at the epoch and their secular variation (nT per year).
struct GaussCoefficients {
  int n = 0;
  int m = 0;
  double g = 0.0;
  double h = 0.0;
  double gPerYear = 0.0;
  double hPerYear = 0.0;
};

// WMM2025's 90 rows, n = 1..12 and m = 0..n in that order.
std::span<const GaussCoefficients> Wmm2025Coefficients();

inline constexpr double kWmm2025Epoch = 2025.0;
inline constexpr double kWmm2025ValidUntil = 2030.0;
// Heights above the ellipsoid the model is published for, km.
inline constexpr double kWmmLowestHeightKm = -1.0;
inline constexpr double kWmmHighestHeightKm = 850.0;

struct GeodeticPlace {
  double latitudeDegrees = 0.0;   // geodetic, north positive, -90..90
  double longitudeDegrees = 0.0;  // east positive; any number of turns
  double heightKm = 0.0;          // above the WGS-84 ellipsoid
};

// Where a compass can be trusted by the horizontal field's strength (the model's report):
// below 6000 nT its declination is uncertain, below 2000 nT a compass is unreliable.
enum class CompassZone { kReliable, kCaution, kUnreliable };

struct MainField {
  // False when the place is not one: a latitude outside -90..90 or a value that is not a
  // number. Nothing else is filled in then; `message` says why.
  bool computed = false;
  // The model covers the date (2025.0..2030.0) and the height (-1..850 km). Outside them the
  // field is still computed (the coefficients' change carried on linearly) and `message`
  // says what is outside.
  bool dateCovered = false;
  bool heightCovered = false;
  std::string message;  // empty when computed, the date and the height covered

  double north = 0.0;  // X, nT
  double east = 0.0;   // Y, nT
  double down = 0.0;   // Z, nT
  double horizontal = 0.0;
  double total = 0.0;
  double inclinationDegrees = 0.0;  // dip, positive when the field points down
  double declinationDegrees = 0.0;  // from true north, positive east
  CompassZone compassZone = CompassZone::kReliable;
};

// The field at `place` on `decimalYear` (e.g. 2027.5 for the middle of 2027).
// At a geographic pole, north is taken along the meridian of `place.longitudeDegrees`.
MainField EvaluateWorldMagneticModel(const GeodeticPlace& place, double decimalYear);

// A calendar day (Gregorian, 1-based month and day) as a decimal year at the start of that
// day: 1 January is year + 0, and a day counts 1/365 or 1/366 of its year.
double DecimalYear(int year, int month, int day);

}  // namespace ahrs
