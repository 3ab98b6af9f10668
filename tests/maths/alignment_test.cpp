// The alignment of the magnetometer to the accelerometer, the axes search and the firmware's
// heading, on vector pairs with a known answer.

#include "maths/alignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "maths/rotation.h"

namespace ahrs {
namespace {

constexpr long double kDegree = std::numbers::pi_v<long double> / 180.0L;

ExtVector3 Apply(const ExtMatrix3& m, const ExtVector3& v) { return MultiplyMatrixVector3(m, v); }

// Still poses at the judged orientations' gravity and field, the field seen through `turn`
// (what a magnetometer mounted turned reads) and the gravity through I + shear.
std::vector<GravityAndField> Pairs(const std::vector<JudgedPose>& poses, const ExtMatrix3& turn,
                                   const ExtMatrix3& shear = {}) {
  std::vector<GravityAndField> pairs;
  for (const JudgedPose& p : poses) {
    const ExtVector3 s = Apply(shear, p.gravity);
    pairs.push_back({{p.gravity[0] + s[0], p.gravity[1] + s[1], p.gravity[2] + s[2]},
                     Apply(turn, p.field),
                     1.0L});
  }
  return pairs;
}

// Every fourth of the judged poses and a few on their sides and upside down: varied attitudes.
std::vector<JudgedPose> VariedPoses(long double dip) {
  std::vector<JudgedPose> all = JudgedPoses(dip), some;
  for (std::size_t i = 0; i < all.size(); i += 37) some.push_back(all[i]);
  for (const JudgedPose& p : std::vector<JudgedPose>(some)) {
    some.push_back(
        {{p.gravity[1], p.gravity[2], p.gravity[0]}, {p.field[1], p.field[2], p.field[0]}, 0});
    some.push_back(
        {{-p.gravity[0], p.gravity[1], -p.gravity[2]}, {-p.field[0], p.field[1], -p.field[2]}, 0});
  }
  return some;
}

TEST(AlignmentTest, RecoversTheTurnOfTheFieldAndTheDip) {
  const ExtMatrix3 turn = testing::Rotation(1.5L * kDegree, -2.0L * kDegree, 3.0L * kDegree);
  const AlignmentFit fit = FitAlignment(Pairs(VariedPoses(64.0L), turn));
  ASSERT_TRUE(fit.converged);
  EXPECT_TRUE(fit.determined);
  EXPECT_NEAR(static_cast<double>(fit.dipDegrees), 64.0, 1e-9);
  EXPECT_LT(static_cast<double>(fit.spreadDegrees), 1e-9);
  // The fitted rotation undoes the turn.
  ExtMatrix3 product{};
  MultiplyMatrix3(fit.rotation, turn, product);
  EXPECT_LT(static_cast<double>(RotationAngleDegrees(product)), 1e-9);
  EXPECT_NEAR(static_cast<double>(fit.angleDegrees),
              static_cast<double>(RotationAngleDegrees(turn)), 1e-9);
}

TEST(AlignmentTest, FitsTheAccelerometersCrossAxisTermsWhenAsked) {
  const ExtMatrix3 turn = testing::Rotation(0.5L * kDegree, 1.0L * kDegree, -2.0L * kDegree);
  const ExtMatrix3 shear = {{{0, 0.004L, -0.003L}, {0.004L, 0, 0.002L}, {-0.003L, 0.002L, 0}}};
  const std::vector<GravityAndField> pairs = Pairs(VariedPoses(60.0L), turn, shear);
  const AlignmentFit joint = FitAlignment(pairs, true);
  ASSERT_TRUE(joint.converged);
  ASSERT_TRUE(joint.shearFitted);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(static_cast<double>(joint.accelShear[i][j]), static_cast<double>(shear[i][j]),
                  1e-7);
    }
  }
  ExtMatrix3 product{};
  MultiplyMatrix3(joint.rotation, turn, product);
  EXPECT_LT(static_cast<double>(RotationAngleDegrees(product)), 1e-5);
  // Without them the rotation absorbs part of the shear and the dip varies.
  const AlignmentFit alone = FitAlignment(pairs);
  EXPECT_GT(static_cast<double>(alone.spreadDegrees), 0.01);
}

TEST(AlignmentTest, PosesThatShowNoTurnAboutAnAxisLeaveItUndetermined) {
  // The board only ever turned about its z axis, flat: every east direction lies in the
  // board's x-y plane, so a turn about z changes no dip.
  std::vector<GravityAndField> pairs;
  const long double dip = 60.0L * kDegree;
  for (int yaw = 0; yaw < 360; yaw += 30) {
    const long double y = yaw * kDegree;
    pairs.push_back({{0, 0, 1},
                     {std::cos(dip) * std::cos(y), -std::cos(dip) * std::sin(y), std::sin(dip)},
                     1.0L});
  }
  const AlignmentFit fit = FitAlignment(pairs);
  EXPECT_FALSE(fit.converged && fit.determined);
  EXPECT_FALSE(
      FitAlignment(std::vector<GravityAndField>(pairs.begin(), pairs.begin() + 3)).converged);
}

TEST(AlignmentTest, AxesSearchNamesTheWiringThatMakesTheDipConstant) {
  struct Case {
    SignedPermutation wiring;  // what the board's axes read of the chip's
    const char* named;
  };
  const Case cases[] = {
      {{{1, 0, 2}, {1, 1, 1}}, "the magnetometer's x and y axes look swapped"},
      {{{0, 1, 2}, {1, 1, -1}}, "the magnetometer's z axis looks inverted"},
      {{{0, 2, 1}, {1, -1, 1}},
       "the magnetometer's y and z axes look swapped and its z axis looks inverted"},
      {{{2, 0, 1}, {1, 1, 1}},
       "the magnetometer's axes look out of order (the board's x is its y, the board's y is its z, "
       "the board's z is its x)"},
  };
  for (const Case& c : cases) {
    const AxesSearch search = SearchAxes(Pairs(VariedPoses(64.0L), c.wiring.Matrix()));
    EXPECT_GT(static_cast<double>(search.wiredSpreadDegrees), 5.0) << c.named;
    EXPECT_LT(static_cast<double>(search.bestSpreadDegrees), 1e-6) << c.named;
    EXPECT_EQ(DescribeAxes(search.best), c.named);
  }
  EXPECT_TRUE(SearchAxes(Pairs(VariedPoses(64.0L), kIdentity3)).best.identity());
}

// A permutation and its negation fit alike, the field's dip turned: which of the two is
// right only the place tells. Without it the one that inverts fewer axes is named, and the
// field's way under it said, so that a board south of the magnetic equator is never advised
// to invert all three axes.
TEST(AlignmentTest, AxesSearchLeavesTheWholeInversionToThePlace) {
  const SignedPermutation swapped{{1, 0, 2}, {1, 1, 1}};
  struct Case {
    long double dip;
    FieldDip known;
    const char* named;
    bool pointsUp;
  };
  const Case cases[] = {
      {-64.0L, FieldDip::kUnknown, "the magnetometer's x and y axes look swapped", true},
      {64.0L, FieldDip::kUnknown, "the magnetometer's x and y axes look swapped", false},
      {-64.0L, FieldDip::kUp, "the magnetometer's x and y axes look swapped", true},
      {-64.0L, FieldDip::kDown,
       "the magnetometer's x and y axes look swapped and its x, y and z axes look inverted", false},
  };
  for (const Case& c : cases) {
    const AxesSearch search = SearchAxes(Pairs(VariedPoses(c.dip), swapped.Matrix()), c.known);
    EXPECT_EQ(DescribeAxes(search.best), c.named) << static_cast<double>(c.dip);
    EXPECT_EQ(search.bestDipDegrees < 0.0L, c.pointsUp) << static_cast<double>(c.dip);
  }
  // Without the place a whole inversion is never proposed: the wiring as it is stands.
  EXPECT_TRUE(
      SearchAxes(Pairs(VariedPoses(-64.0L), kIdentity3), FieldDip::kUnknown).best.identity());
}

TEST(AlignmentTest, FirmwareHeadingIsTheYawForAnIdealBoard) {
  for (const JudgedPose& p : JudgedPoses(64.0L)) {
    const std::array<float, 3> a = {static_cast<float>(256 * p.gravity[0]),
                                    static_cast<float>(256 * p.gravity[1]),
                                    static_cast<float>(256 * p.gravity[2])};
    const std::array<float, 3> m = {static_cast<float>(p.field[0]), static_cast<float>(p.field[1]),
                                    static_cast<float>(p.field[2])};
    ASSERT_NEAR(static_cast<double>(HeadingDifference(FirmwareHeading(a, m), p.yaw)), 0.0, 1e-5);
  }
}

TEST(AlignmentTest, CompensationIsTheIdentityForSquareAxesAndHalvesTheErrorOtherwise) {
  const std::vector<JudgedPose> poses = JudgedPoses(64.0L);
  const ExtMatrix3 none = HeadingCompensation(poses, {});
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(static_cast<double>(none[i][j]), i == j ? 1.0 : 0.0, 1e-9);
    }
  }
  const ExtMatrix3 shear = {{{0, 0.004L, -0.003L}, {0.004L, 0, 0.002L}, {-0.003L, 0.002L, 0}}};
  const ExtMatrix3 c = HeadingCompensation(poses, shear);
  auto rms = [&](const ExtMatrix3& correction) {
    long double sumSq = 0.0L;
    for (const JudgedPose& p : poses) {
      const ExtVector3 s = Apply(shear, p.gravity);
      const ExtVector3 m = Apply(correction, p.field);
      const std::array<float, 3> af = {static_cast<float>(p.gravity[0] + s[0]),
                                       static_cast<float>(p.gravity[1] + s[1]),
                                       static_cast<float>(p.gravity[2] + s[2])};
      const std::array<float, 3> mf = {static_cast<float>(m[0]), static_cast<float>(m[1]),
                                       static_cast<float>(m[2])};
      const long double e = HeadingDifference(FirmwareHeading(af, mf), p.yaw) / kDegree;
      sumSq += e * e;
    }
    return static_cast<double>(std::sqrt(sumSq / poses.size()));
  };
  EXPECT_GT(rms(kIdentity3), 0.2);
  EXPECT_LT(rms(c), 0.6 * rms(kIdentity3));
}

}  // namespace
}  // namespace ahrs
