#pragma once
// The small amount of 3D maths the scene needs: 3x3 rotations for column vectors,
// unit quaternions, and 4x4 matrices in OpenGL's column-major layout.

#include <array>
#include <cmath>

#include "scene/point_cloud.h"

namespace ahrs {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegToRad = kPi / 180.0;

inline Vec3f operator+(const Vec3f& a, const Vec3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3f operator-(const Vec3f& a, const Vec3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3f operator*(float k, const Vec3f& v) { return {k * v.x, k * v.y, k * v.z}; }
inline float Dot(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f Cross(const Vec3f& a, const Vec3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3f& v) { return std::sqrt(Dot(v, v)); }
inline Vec3f Normalised(const Vec3f& v) {
  const float len = Length(v);
  return len > 0.0f ? (1.0f / len) * v : v;
}

// Row-major 3x3 matrix acting on column vectors: v' = M * v.
struct Mat3f {
  std::array<std::array<float, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

  static Mat3f Identity() { return {}; }
  Vec3f operator*(const Vec3f& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Mat3f operator*(const Mat3f& o) const {
    Mat3f r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
    return r;
  }
  friend bool operator==(const Mat3f&, const Mat3f&) = default;
};

// Unit quaternion (w, x, y, z); Hamilton product.
struct Quat {
  double w = 1, x = 0, y = 0, z = 0;

  // Rotation by `degrees` about the unit axis (ax, ay, az), right-hand rule.
  static Quat AxisAngle(double ax, double ay, double az, double degrees) {
    const double half = degrees * kDegToRad / 2.0;
    const double s = std::sin(half);
    return {std::cos(half), s * ax, s * ay, s * az};
  }
  Quat operator*(const Quat& o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
  }
  Quat Normalised() const {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    return {w / n, x / n, y / n, z / n};
  }
  // The matrix R with R * v == q v q^-1 for a unit quaternion.
  Mat3f ToMatrix() const {
    Mat3f r;
    r.m[0] = {static_cast<float>(1 - 2 * (y * y + z * z)), static_cast<float>(2 * (x * y - w * z)),
              static_cast<float>(2 * (x * z + w * y))};
    r.m[1] = {static_cast<float>(2 * (x * y + w * z)), static_cast<float>(1 - 2 * (x * x + z * z)),
              static_cast<float>(2 * (y * z - w * x))};
    r.m[2] = {static_cast<float>(2 * (x * z - w * y)), static_cast<float>(2 * (y * z + w * x)),
              static_cast<float>(1 - 2 * (x * x + y * y))};
    return r;
  }
};

// Rotation about +Y by `degrees` (right-hand rule: +Z turns towards +X).
inline Mat3f RotationY(double degrees) { return Quat::AxisAngle(0, 1, 0, degrees).ToMatrix(); }

// 4x4 matrix, column-major as OpenGL loads it: element (row r, column c) is a[c * 4 + r].
struct Mat4f {
  std::array<float, 16> a{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return a[col * 4 + row]; }
  float at(int row, int col) const { return a[col * 4 + row]; }
  Mat4f operator*(const Mat4f& o) const {
    Mat4f r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(i, k) * o.at(k, j);
        r.at(i, j) = s;
      }
    return r;
  }
  // (x, y, z, w) = M * (v, 1)
  std::array<float, 4> Apply(const Vec3f& v) const {
    std::array<float, 4> r{};
    for (int i = 0; i < 4; ++i) r[i] = at(i, 0) * v.x + at(i, 1) * v.y + at(i, 2) * v.z + at(i, 3);
    return r;
  }
  // Linear part from a rotation (times a uniform scale), no translation.
  static Mat4f FromMat3(const Mat3f& r, float scale = 1.0f) {
    Mat4f out;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out.at(i, j) = r.m[i][j] * scale;
    return out;
  }
};

}  // namespace ahrs
