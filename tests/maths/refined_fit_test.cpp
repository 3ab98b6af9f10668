/*
 * Two calibrations of the same samples are set against each other and against the known distortion
 * that produced them. FitBoth runs CalibrationFitter first and hands its extended result to
 * FitRefinedCalibration, so the refined fit depends on that order. TrueCalibration supplies the
 * reference, and CorrectedSpread measures how far from round a calibration leaves the samples. The
 * remaining tests cover input that shows part of an ellipsoid or none at all.
 */
#include "maths/refined_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "maths/ellipsoid_fit.h"
#include "support/synthetic_samples.h"

namespace ahrs {
namespace {

// The calibration that maps the field exactly onto the sphere of its shortest semi-axis.
ExtendedCalibration TrueCalibration(const testing::DistortedField& field) {
  double r[3][3];
  testing::TiltMatrix(field.tilt, r);
  const double shortest = std::min({field.semiAxes[0], field.semiAxes[1], field.semiAxes[2]});
  ExtendedCalibration c;
  for (int i = 0; i < 3; ++i) {
    c.center[i] = static_cast<float>(field.center[i]);
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      // Turns into the ellipsoid's axes, scales axis k by shortest / semiAxes[k] and turns back,
      // which makes the matrix symmetric. Semi-axes of 170, 160 and 150 give gains of about 0.882,
      // 0.9375 and 1.
      for (int k = 0; k < 3; ++k) sum += r[i][k] * (shortest / field.semiAxes[k]) * r[j][k];
      c.transform[i][j] = static_cast<float>(sum);
    }
  }
  return c;
}

struct Fits {
  std::string extendedStatus;
  ExtendedCalibration extended;
  RefinedFit refined;
};

Fits FitBoth(const std::vector<MagSample>& samples) {
  CalibrationFitter fitter;
  StandardCalibration standard;
  Fits fits;
  const int n = static_cast<int>(samples.size());
  fits.extendedStatus = fitter.FitCalibration(samples.data(), n, standard, fits.extended);
  // Runs whatever the first status was, so a test has to look at refined.status separately. The
  // standard calibration is a by-product and is dropped.
  fits.refined = FitRefinedCalibration(samples.data(), n, fits.extended);
  return fits;
}

double Distance(const float a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// A weak field far off-centre, as on a board next to a magnetised part: the algebraic fit
// leans towards the samples, the geometric one does not.
TEST(RefinedFit, ReachesTheNoiseFloorWhereTheAlgebraicFitDoesNot) {
  // The centre is about 2466 from the origin, roughly fifteen times the semi-axes.
  const testing::DistortedField field{.center = {2000, -1200, 800},
                                      .semiAxes = {170, 160, 150},
                                      .tilt = {0.3, 0.2, 0.1},
                                      .noise = 12};
  const std::vector<MagSample> samples = testing::TumblingSamples(field, 400, 3);
  const Fits fits = FitBoth(samples);
  ASSERT_EQ(fits.extendedStatus, "");
  ASSERT_EQ(fits.refined.status, "");
  // Even the true calibration leaves the noise in the samples, so this is the yardstick. A fit can
  // fall slightly below it by adapting to the particular noise, hence an upper bound and no
  // equality.
  const long double floor = CorrectedSpread(samples.data(), 400, TrueCalibration(field));
  const long double extended = CorrectedSpread(samples.data(), 400, fits.extended);
  EXPECT_LE(fits.refined.spread, floor * 1.01L);
  // Confirms that the samples are hard enough: if the algebraic fit came close to the floor as
  // well, the check above would prove little.
  EXPECT_GE(extended, floor * 1.04L);
  // The exact match requires the reported spread to belong to the calibration as returned, after
  // its rounding to float.
  EXPECT_EQ(fits.refined.spread, CorrectedSpread(samples.data(), 400, fits.refined.calibration));
  EXPECT_LT(Distance(fits.refined.calibration.center, field.center), 5.0);
  // Same convention as the extended calibration: the largest gain is 1.
  float largestDiagonal = 0.0f;
  for (int k = 0; k < 3; ++k) {
    largestDiagonal = std::max(largestDiagonal, fits.refined.calibration.transform[k][k]);
  }
  // With tilted axes a diagonal entry is a weighted mean of the gains and lies somewhat below the
  // largest one, so the tolerance is wide.
  EXPECT_NEAR(largestDiagonal, 1.0f, 0.05f);
}

TEST(RefinedFit, AgreesWithTheExtendedFitOnACleanCapture) {
  const testing::DistortedField field{
      .center = {-230, 95, 310}, .semiAxes = {390, 470, 600}, .tilt = {-0.6, 0.4, 1.1}};
  const std::vector<MagSample> samples = testing::TumblingSamples(field, 2000, 8);
  // The samples follow the ellipsoid closely, so both methods should find the same one although
  // they minimise different errors.
  const Fits fits = FitBoth(samples);
  ASSERT_EQ(fits.refined.status, "");
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(fits.refined.calibration.center[j], fits.extended.center[j], 0.01f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(fits.refined.calibration.transform[j][k], fits.extended.transform[j][k], 1e-5f);
    }
  }
  EXPECT_LT(fits.refined.spread, 1e-5L);
}

// On part of the sphere a free geometric fit can slide its centre off along the missing
// direction while its radius grows; the result must then stay near the truth or be refused.
TEST(RefinedFit, PartialCapsDoNotRunAway) {
  const testing::DistortedField field{
      .center = {300, -150, 200}, .semiAxes = {170, 160, 150}, .tilt = {0.3, 0.2, 0.1}, .noise = 6};
  struct Case {
    const char* name;
    double minHeight;  // keep directions with z above this (of the unit sphere)
  } cases[] = {{"upper half", 0.0}, {"60 degree cap", 0.5}, {"thin cap", 0.85}};
  for (const Case& c : cases) {
    std::vector<MagSample> cap;
    // For evenly spread directions about 7.5 percent lie above a height of 0.85, some 450 of 6000,
    // which leaves the thinnest cap enough samples for the assertion below.
    for (const MagSample& s : testing::TumblingSamples(field, 6000, 11)) {
      // The height is taken along the sensor's z axis and ignores the tilt, so it is approximate.
      // A limit of 0.5 keeps samples with z above 200 + 0.5 * 150 = 275.
      if ((s.z - field.center[2]) / field.semiAxes[2] > c.minHeight) cap.push_back(s);
    }
    ASSERT_GT(cap.size(), 200u) << c.name;
    const Fits fits = FitBoth(cap);
    // Either outcome is acceptable, but a refusal must give this particular reason, and an
    // accepted centre may be at most 40 away.
    if (fits.refined.status.empty()) {
      EXPECT_LT(Distance(fits.refined.calibration.center, field.center), 40.0) << c.name;
    } else {
      EXPECT_EQ(fits.refined.status, kRefinedOutOfReach) << c.name;
    }
  }
}

TEST(RefinedFit, RefusesWhatIsNoEllipsoidWithAReasonAndNoNumbers) {
  std::vector<MagSample> ring, line, same;
  // The ring and the line are flat, the third set is a single point, and the ring's first eight
  // points are fewer than the nine coefficients of a quadric.
  for (int i = 0; i < 300; ++i) {
    const double a = i * 0.05;
    ring.push_back({static_cast<float>(300 + 200 * std::cos(a)),
                    static_cast<float>(-100 + 180 * std::sin(a)), 50.0f});
    line.push_back({static_cast<float>(i), static_cast<float>(2 * i), 7.0f});
    same.push_back({12.0f, -3.0f, 40.0f});
  }
  std::vector<MagSample> few(ring.begin(), ring.begin() + 8);
  // Pointers keep the vectors from being copied into the initialiser list.
  for (const auto* samples : {&ring, &line, &same, &few}) {
    const RefinedFit fit = FitRefinedCalibration(samples->data(), static_cast<int>(samples->size()),
                                                 ExtendedCalibration{});
    EXPECT_NE(fit.status, "") << samples->size();
    // The reason has to fit on one line.
    EXPECT_EQ(fit.status.find('\n'), std::string::npos);
    for (int j = 0; j < 3; ++j) {
      // Along with the reason the calibration must be all zeros, so that no plausible but
      // meaningless numbers accompany a refusal.
      EXPECT_EQ(fit.calibration.center[j], 0.0f);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(fit.calibration.transform[j][k], 0.0f);
    }
  }
}

}  // namespace
}  // namespace ahrs
