#pragma once
// Magnetometer readings of a board being turned by hand: the field direction wanders
// smoothly over the whole sphere, and the sensor sees it through a tilted, off-centre
// ellipsoid (soft- and hard-iron distortion) plus noise. Deterministic for a given seed,
// on every platform (no standard distributions, whose output is implementation-defined).

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "maths/calibration.h"

namespace ahrs::testing {

struct DistortedField {
  double center[3] = {0.0, 0.0, 0.0};    // hard-iron offset, raw units
  double semiAxes[3] = {1.0, 1.0, 1.0};  // ellipsoid semi-axes, raw units
  double tilt[3] = {0.0, 0.0, 0.0};      // rotation of the axes about x, y, z (radians)
  double noise = 0.0;                    // standard deviation per component, raw units
  bool integerReadings = false;          // boards report whole counts
  double spikeChance = 0.0;              // probability of a single-sample glitch
  double spikeSize = 0.0;                // glitch length factor (e.g. 1.6 = 60 % too long)
};

class SampleWalker {
 public:
  explicit SampleWalker(std::uint32_t seed) : random_(seed) {}

  double Uniform() {  // [0, 1)
    return static_cast<double>(random_() >> 5) / 134217728.0;
  }
  double Normal() {  // Box-Muller
    const double u1 = 1.0 - Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::mt19937 random_;
};

// Rotation matrix Rz * Ry * Rx.
inline void TiltMatrix(const double tilt[3], double r[3][3]) {
  const double cx = std::cos(tilt[0]), sx = std::sin(tilt[0]);
  const double cy = std::cos(tilt[1]), sy = std::sin(tilt[1]);
  const double cz = std::cos(tilt[2]), sz = std::sin(tilt[2]);
  const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  double ryx[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      ryx[i][j] = 0;
      for (int k = 0; k < 3; ++k) ryx[i][j] += ry[i][k] * rx[k][j];
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      r[i][j] = 0;
      for (int k = 0; k < 3; ++k) r[i][j] += rz[i][k] * ryx[k][j];
    }
}

// A point of the distorted field for the unit direction u (no noise).
inline void DistortDirection(const DistortedField& field, const double u[3], double out[3]) {
  double r[3][3];
  TiltMatrix(field.tilt, r);
  double local[3];  // direction in the ellipsoid's own axes, stretched by them
  for (int k = 0; k < 3; ++k) {
    local[k] = field.semiAxes[k] * (r[0][k] * u[0] + r[1][k] * u[1] + r[2][k] * u[2]);
  }
  for (int i = 0; i < 3; ++i) {
    out[i] = field.center[i] + r[i][0] * local[0] + r[i][1] * local[1] + r[i][2] * local[2];
  }
}

// `count` readings along a tumbling path that wanders over all directions.
inline std::vector<MagSample> TumblingSamples(const DistortedField& field, int count,
                                              std::uint32_t seed) {
  SampleWalker walker(seed);
  std::vector<MagSample> samples;
  samples.reserve(static_cast<std::size_t>(count));
  double u[3] = {1.0, 0.0, 0.0};
  double spin[3] = {0.0, 0.0, 0.0};  // slowly changing angular velocity
  for (int n = 0; n < count; ++n) {
    for (double& w : spin) w = 0.97 * w + 0.03 * 0.35 * walker.Normal() * 3.0;
    // u += spin x u, then back onto the unit sphere.
    const double du[3] = {spin[1] * u[2] - spin[2] * u[1], spin[2] * u[0] - spin[0] * u[2],
                          spin[0] * u[1] - spin[1] * u[0]};
    double length = 0.0;
    for (int i = 0; i < 3; ++i) {
      u[i] += du[i];
      length += u[i] * u[i];
    }
    length = std::sqrt(length);
    for (double& c : u) c /= length;

    double p[3];
    DistortDirection(field, u, p);
    if (field.spikeChance > 0.0 && walker.Uniform() < field.spikeChance) {
      for (int i = 0; i < 3; ++i)
        p[i] = field.center[i] + (p[i] - field.center[i]) * field.spikeSize;
    }
    float value[3];
    for (int i = 0; i < 3; ++i) {
      double v = p[i] + field.noise * walker.Normal();
      if (field.integerReadings) v = std::round(v);
      value[i] = static_cast<float>(v);
    }
    samples.push_back({value[0], value[1], value[2]});
  }
  return samples;
}

}  // namespace ahrs::testing
