#pragma once
// Frames of a whole board turned by hand and set down in poses: gravity through an
// accelerometer with per-axis offsets and gains, a gyroscope with an offset (optionally
// drifting while it warms up), noise, the hand's jerks between poses and, if asked, a
// trembling hand instead of a table. Deterministic for a given seed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/synthetic_samples.h"
#include "workflow/frame_log.h"

namespace ahrs::testing {

using Direction = std::array<double, 3>;

// The six faces (gravity along +x, -x, +y, -y, +z, -z) and six tilts between them.
inline std::vector<Direction> SixFaces() {
  return {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
}
inline std::vector<Direction> TwelvePoses() {
  const double h = std::sqrt(0.5);
  std::vector<Direction> poses = {{0, 0, 1},  {1, 0, 0},   {h, 0, h},   {0, 1, 0},
                                  {0, h, h},  {-1, 0, 0},  {-h, 0, -h}, {0, -1, 0},
                                  {0, 0, -1}, {0, -h, -h}, {h, h, 0},   {-h, h, 0}};
  return poses;
}

struct SyntheticBoard {
  double rate = 50.0;                              // frames per second
  std::array<double, 3> accelOffset{0, 0, 0};      // counts
  std::array<double, 3> accelGain{256, 256, 256};  // counts per g
  double accelNoise = 1.0;                         // counts, per axis
  std::array<double, 3> gyroOffset{0, 0, 0};       // board units
  double gyroPerDegree = 14.375;                   // board units per deg/s
  double gyroNoise = 1.0;                          // board units
  double gyroDriftPerSecond = 0.0;                 // board units per second, on every axis
  bool wholeCounts = true;                         // classic boards send integers
  double firstHold = 3.0;                          // seconds still at the start (on the first pose)
  double hold = 2.0;                               // seconds still on each pose; 0 = never still
  double turn = 2.0;                               // seconds between poses
  double jerk = 0.35;             // g, peak of the hand's acceleration while turning
  double tremor = 0.0;            // g, amplitude of a trembling hand during holds
  bool firstHoldOnTable = false;  // no tremor of either kind in the first hold
  // deg/s, standard deviation of a hand's tremor in the rotation alone during holds: the
  // board turns back and forth by hundredths of a degree, the accelerometer stays still.
  double gyroTremor = 0.0;
  // deg/s per g: the gyroscope's offset moves with gravity along its axes (row: gyroscope
  // axis, column: gravity component).
  std::array<std::array<double, 3>, 3> gyroGSensitivity{};
  // deg/s: during each hold the board turns this slowly about an axis of its own (a hand
  // that does not keep still), which the accelerometer hardly sees.
  double holdTurn = 0.0;
  // The accelerometer's axes off square: reading = gain * (crossAxis * gravity).
  std::array<std::array<double, 3>, 3> accelCrossAxis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::vector<Direction> poses = TwelvePoses();
  std::uint32_t seed = 1;
};

inline Direction Normalised(Direction v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// The earth's field in the board's frame when gravity points along `gravity` (unit): north
// is a fixed direction of the board's made square to gravity, and the field dips 60 degrees
// below it. The dip is the same in every pose, as a real field's.
inline Direction FieldAt(const Direction& gravity) {
  const Direction reference = Normalised({0.3, 0.8, -0.5});
  const double along =
      reference[0] * gravity[0] + reference[1] * gravity[1] + reference[2] * gravity[2];
  Direction north{reference[0] - along * gravity[0], reference[1] - along * gravity[1],
                  reference[2] - along * gravity[2]};
  const double length = std::sqrt(north[0] * north[0] + north[1] * north[1] + north[2] * north[2]);
  if (length < 1e-9)
    north = Normalised({gravity[1] - gravity[2], gravity[2] - gravity[0], gravity[0] - gravity[1]});
  else
    north = {north[0] / length, north[1] / length, north[2] / length};
  const double cosDip = 0.5, sinDip = std::sqrt(0.75);
  return {cosDip * north[0] + sinDip * gravity[0], cosDip * north[1] + sinDip * gravity[1],
          cosDip * north[2] + sinDip * gravity[2]};
}

inline FrameLog MakeBoardFrames(const SyntheticBoard& b) {
  SampleWalker random(b.seed);
  FrameLog frames;
  const double dt = 1.0 / b.rate;
  double t = 0.0;
  auto emit = [&](const Direction& gravity, const Direction& extra, const Direction& rateDegrees) {
    RawFrame f;
    f.t = t;
    for (std::size_t k = 0; k < 3; ++k) {
      double felt = 0.0, sensitivity = 0.0;
      for (std::size_t j = 0; j < 3; ++j) {
        felt += b.accelCrossAxis[k][j] * (gravity[j] + extra[j]);
        sensitivity += b.gyroGSensitivity[k][j] * gravity[j];
      }
      double a = b.accelOffset[k] + b.accelGain[k] * felt + b.accelNoise * random.Normal();
      double g = b.gyroOffset[k] + b.gyroDriftPerSecond * t +
                 b.gyroPerDegree * (rateDegrees[k] + sensitivity) + b.gyroNoise * random.Normal();
      // The magnetometer's noise draw of earlier captures, kept so that the other sensors'
      // random sequence stays as it was; its reading is set below.
      random.Normal();
      if (b.wholeCounts) {
        a = std::nearbyint(a);
        g = std::nearbyint(g);
      }
      f.accel[k] = static_cast<float>(a);
      f.gyro[k] = static_cast<float>(g);
    }
    // The magnetometer reads the earth's field, which dips by the same angle in every pose,
    // offset and scaled, in whole counts.
    const Direction field = FieldAt(gravity);
    for (std::size_t k = 0; k < 3; ++k) {
      f.magn[k] = static_cast<float>(std::nearbyint(20.0 * (k + 1.0) + 400.0 * field[k]));
    }
    frames.push_back(f);
    t += dt;
  };
  auto holdOn = [&](const Direction& gravity, double seconds, bool onTable) {
    const double phase = random.Uniform() * 6.283185307179586;
    // Drawn only when asked, so that the other captures keep their random sequence.
    const Direction turnAxis = b.holdTurn > 0.0
                                   ? Normalised({random.Normal(), random.Normal(), random.Normal()})
                                   : Direction{0, 0, 0};
    for (double s = 0.0; s < seconds; s += dt) {
      Direction extra{0, 0, 0};
      Direction rate{0, 0, 0};
      for (std::size_t k = 0; k < 3; ++k) {
        // A 7 Hz tremor about all axes; a sine's standard deviation is its amplitude / sqrt 2.
        rate[k] = (onTable ? 0.0 : b.gyroTremor) * 1.4142135623730951 *
                      std::sin(6.283185307179586 * 7.0 * s + phase + 1.7 * k) +
                  b.holdTurn * turnAxis[k];
      }
      if (b.tremor > 0.0 && !onTable) {  // an 8 Hz tremor shaking the board about all axes
        for (std::size_t k = 0; k < 3; ++k) {
          const double wave = std::sin(6.283185307179586 * 8.0 * s + phase + 2.1 * k);
          extra[k] = b.tremor * wave + 0.3 * b.tremor * random.Normal();
          rate[k] += 3.0 * wave;
        }
      }
      emit(gravity, extra, rate);
    }
  };
  Direction current = Normalised(b.poses.front());
  holdOn(current, b.firstHold, b.firstHoldOnTable);
  for (std::size_t p = 1; p < b.poses.size() + (b.hold > 0.0 ? 0 : 1); ++p) {
    const Direction next = Normalised(b.poses[p % b.poses.size()]);
    // Turn along the great circle, with the hand's push and pull along the way.
    const double cosine =
        std::clamp(current[0] * next[0] + current[1] * next[1] + current[2] * next[2], -1.0, 1.0);
    const double angle = std::acos(cosine);
    Direction axis = {current[1] * next[2] - current[2] * next[1],
                      current[2] * next[0] - current[0] * next[2],
                      current[0] * next[1] - current[1] * next[0]};
    const double axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (axisLength < 1e-9)
      axis = {current[1] - current[2], current[2] - current[0], current[0] - current[1]};
    axis = Normalised(axis);
    const int steps = static_cast<int>(b.turn * b.rate);
    for (int i = 0; i < steps; ++i) {
      const double u = (i + 0.5) / steps;
      const double eased = u - std::sin(6.283185307179586 * u) / 6.283185307179586;
      const double theta = angle * eased;
      // Rodrigues: current turned by theta about axis.
      const double c = std::cos(theta), s = std::sin(theta);
      const double d = axis[0] * current[0] + axis[1] * current[1] + axis[2] * current[2];
      const Direction cross = {axis[1] * current[2] - axis[2] * current[1],
                               axis[2] * current[0] - axis[0] * current[2],
                               axis[0] * current[1] - axis[1] * current[0]};
      Direction g;
      for (std::size_t k = 0; k < 3; ++k) {
        g[k] = current[k] * c + cross[k] * s + axis[k] * d * (1 - c);
      }
      const double speed = angle * (1 - std::cos(6.283185307179586 * u)) / b.turn;  // rad/s
      const double push = b.jerk * std::sin(6.283185307179586 * u);
      Direction extra, rate;
      for (std::size_t k = 0; k < 3; ++k) {
        extra[k] = push * g[k] + 0.2 * b.jerk * random.Normal();
        rate[k] = -axis[k] * speed * 57.29577951308232;
      }
      emit(g, extra, rate);
    }
    current = next;
    if (b.hold > 0.0) holdOn(current, b.hold, false);
  }
  return frames;
}

}  // namespace ahrs::testing
