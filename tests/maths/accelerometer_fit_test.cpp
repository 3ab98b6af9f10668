#include "maths/accelerometer_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ahrs {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Gravity along `directions`, seen by a sensor whose axis y leans `skewDegrees` towards x:
// raw = offset + gain * (S g) with S's rows the sensor's axes.
std::vector<WeightedPoint> Readings(double skewDegrees, const std::array<double, 3>& offset,
                                    const std::array<double, 3>& gain) {
  const double s = std::sin(skewDegrees * kPi / 180.0), c = std::cos(skewDegrees * kPi / 180.0);
  const double axes[3][3] = {{1, 0, 0}, {s, c, 0}, {0, 0, 1}};
  std::vector<WeightedPoint> points;
  for (int i = 0; i < 26; ++i) {  // the faces, edges and corners of a cube
    const double g[3] = {static_cast<double>(i % 3) - 1, static_cast<double>(i / 3 % 3) - 1,
                         static_cast<double>(i / 9 % 3) - 1};
    const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (n == 0.0) continue;
    WeightedPoint p;
    for (int k = 0; k < 3; ++k) {
      const double along = (axes[k][0] * g[0] + axes[k][1] * g[1] + axes[k][2] * g[2]) / n;
      p.m[static_cast<std::size_t>(k)] = offset[k] + gain[k] * along;
    }
    p.weight = 1.0 + (i % 4);  // durations differ
    points.push_back(p);
  }
  return points;
}

TEST(AccelerometerFitTest, RecoversOffsetAndRadiusExactlyAndMeasuresTheCrossAxisAngle) {
  const std::array<double, 3> offset = {7.3, -11.6, 4.2}, gain = {262.0, 249.0, 255.5};
  std::vector<WeightedPoint> points = Readings(0.0, offset, gain);
  const AxisAlignedFit fit =
      FitAxisAlignedEllipsoid(points.data(), static_cast<int>(points.size()));
  ASSERT_TRUE(fit.converged);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(static_cast<double>(fit.offset[k]), offset[k], 1e-9);
    EXPECT_NEAR(static_cast<double>(fit.radius[k]), gain[k], 1e-9);
  }
  const FullFit straight = FitFullEllipsoid(points.data(), static_cast<int>(points.size()), fit);
  ASSERT_TRUE(straight.converged);
  EXPECT_NEAR(static_cast<double>(straight.crossAxisDegrees), 0.0, 1e-6);

  points = Readings(1.5, offset, gain);
  const AxisAlignedFit skewedStart =
      FitAxisAlignedEllipsoid(points.data(), static_cast<int>(points.size()));
  const FullFit skewed =
      FitFullEllipsoid(points.data(), static_cast<int>(points.size()), skewedStart);
  ASSERT_TRUE(skewed.converged);
  EXPECT_NEAR(static_cast<double>(skewed.crossAxisDegrees), 1.5, 1e-6);
}

TEST(AccelerometerFitTest, TooFewOrDegeneratePointsDoNotConverge) {
  std::vector<WeightedPoint> points = Readings(0.0, {0, 0, 0}, {256, 256, 256});
  EXPECT_FALSE(FitAxisAlignedEllipsoid(points.data(), 5).converged);
  std::vector<WeightedPoint> same(8, WeightedPoint{{0.0L, 0.0L, 0.0L}, 1.0L});
  EXPECT_FALSE(FitAxisAlignedEllipsoid(same.data(), 8).converged);
}

}  // namespace
}  // namespace ahrs
