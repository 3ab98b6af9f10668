#pragma once
// The simulated board's motion and sensors. The board tumbles slowly and smoothly through
// all orientations, so its magnetometer traces the whole of a tilted, offset ellipsoid
// whose true shape is known; the angles, accelerometer and gyroscope follow the same
// motion. Time is in seconds from the simulator's start.

#include <array>
#include <cstdint>
#include <random>

namespace ahrs::sim {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // row-major

// The distortion of an uncalibrated magnetometer: a reading is
// center + Shape() * u + noise, where u is the unit direction of the earth's field in the
// board's frame. The readings therefore lie on the ellipsoid with this centre whose
// semi-axes point along the columns of axisDirections with the lengths in semiAxes.
struct MagnetometerTruth {
  Vec3 center;
  Vec3 semiAxes;
  Mat3 axisDirections;  // orthonormal; column i is the direction of semi-axis i
  double noiseSigma;    // Gaussian noise per axis, raw units
  bool wholeCounts;     // readings rounded to whole counts, as the sensor delivers them

  // A typical uncorrected sensor: about 500 counts of field, an offset of tens of
  // counts, unequal gains and axes tilted by some 20 degrees.
  static MagnetometerTruth Typical();
  // The symmetric matrix that maps the unit sphere onto the ellipsoid around the centre.
  Mat3 Shape() const;
  // The noise-free reading for a unit field direction in the board's frame.
  Vec3 ReadingFor(const Vec3& unitField) const;
};

// Yaw, pitch and roll in degrees (yaw about the vertical, then pitch, then roll).
struct Attitude {
  double yaw;
  double pitch;
  double roll;
};

struct SensorTriples {
  std::array<float, 3> accelerometer;
  std::array<float, 3> magnetometer;
  std::array<float, 3> gyroscope;
};

class BoardMotion {
 public:
  BoardMotion(const MagnetometerTruth& truth, std::uint32_t seed);

  Attitude AttitudeAt(double seconds) const;
  // Unit direction of the earth's field in the board's frame.
  Vec3 FieldDirectionAt(double seconds) const;
  // One raw sensor frame with noise; draws from the motion's own random sequence.
  // timeScale is how many seconds of motion pass per second of wall time (the
  // simulator's motion speed); the gyroscope reports the rates the board really turns at.
  SensorTriples SensorsAt(double seconds, double timeScale = 1.0);
  const MagnetometerTruth& Truth() const { return truth_; }

 private:
  double Noise(double sigma);

  MagnetometerTruth truth_;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace ahrs::sim
