#include "workflow/board_check_report.h"

#include <gtest/gtest.h>

namespace ahrs {
namespace {

// ahrscope's calibration, and a check of a board that applies exactly that.
struct Pair {
  FirmwareCalibration ours;
  BoardCheck now;
};

Pair Matching() {
  Pair p;
  AccelerometerCalibration a;
  a.min = {-245, -262, -251};
  a.max = {259, 250, 255};
  for (std::size_t k = 0; k < 3; ++k) a.offset[k] = (a.min[k] + a.max[k]) / 2;
  a.residual = 0.004;
  p.ours.accelerometer = a;
  GyroscopeCalibration g;
  g.offset = {-40, 95.5f, -18};
  p.ours.gyroscope = g;
  StandardCalibration s;
  s.minX = -520, s.maxX = 480, s.minY = -610, s.maxY = 590, s.minZ = -450, s.maxZ = 700;
  p.ours.magnetometerStandard = s;

  BoardCheck& c = p.now;
  c.accelDetermined = true;
  for (std::size_t k = 0; k < 3; ++k) {
    c.accelOffset[k] = a.offset[k];
    c.accelScale[k] = 256.0f / ((a.max[k] - a.min[k]) / 2);
  }
  c.gyroOffset = g.offset;
  c.gyroDetermined = true;
  c.gyroMeanAtRest = {1.0, -2.0, 0.5};  // counts: 0.14 deg/s at 14.375 per deg/s
  c.accelSpread = 0.003;
  c.magnDetermined = true;
  c.magnMin = {-520, -610, -450};
  c.magnMax = {480, 590, 700};
  c.magnSpread = 0.02;
  return p;
}

const CheckRow* Row(const CheckComparison& c, const std::string& what) {
  for (const CheckRow& row : c.rows) {
    // Named without its unit: "Accelerometer offset" is "Accelerometer offset (counts)".
    if (row.what.rfind(what + " (", 0) == 0) return &row;
  }
  return nullptr;
}

TEST(CompareBoardCheckTest, SaysWhetherTheBoardAppliesAhrscopesCalibration) {
  const Pair same = Matching();
  const CheckComparison c = CompareBoardCheck(same.now, BoardUnits{}, same.ours, ".");
  EXPECT_EQ(c.summary,
            (std::vector<std::string>{"Accelerometer: the board applies ahrscope's calibration",
                                      "Gyroscope: the board applies ahrscope's calibration",
                                      "Magnetometer: the board applies ahrscope's calibration"}));
  ASSERT_TRUE(Row(c, "Accelerometer offset"));
  EXPECT_EQ(Row(c, "Accelerometer offset")->boardNow, "7.00  -6.00  2.00");
  EXPECT_EQ(Row(c, "Accelerometer offset")->ahrscope, "7.00  -6.00  2.00");
  EXPECT_EQ(Row(c, "Accelerometer scale")->boardNow, "1.0159  1.0000  1.0119");
  EXPECT_EQ(Row(c, "Gyroscope mean at rest")->boardNow, "1.00  -2.00  0.50  (largest 0.14 deg/s)");
  for (const char* measure :
       {"|a| spread when still", "Gyroscope mean at rest", "|m| spread while turning"}) {
    ASSERT_TRUE(Row(c, measure)) << measure;
    EXPECT_EQ(Row(c, measure)->verdict, Verdict::kGood) << measure;
  }

  // A board still on the firmware's defaults: named as such, and not ahrscope's.
  Pair defaults = Matching();
  defaults.now.accelOffset = {0, 0, 0};
  defaults.now.accelScale = {1.024f, 1.024f, 1.024f};
  defaults.now.accelDefaults = true;
  defaults.now.gyroOffset = {0, 0, 0};
  defaults.now.gyroDefaults = true;
  defaults.now.magnMin = {-600, -600, -600};
  defaults.now.magnMax = {600, 600, 600};
  defaults.now.magnDefaults = true;
  const CheckComparison d = CompareBoardCheck(defaults.now, BoardUnits{}, defaults.ours, ",");
  EXPECT_EQ(Row(d, "Accelerometer offset")->boardNow, "0,00  0,00  0,00 (firmware defaults)");
  EXPECT_EQ(Row(d, "Gyroscope offset")->boardNow, "0,00  0,00  0,00 (firmware defaults)");
  EXPECT_EQ(Row(d, "Magnetometer min")->boardNow, "-600,00  -600,00  -600,00 (firmware defaults)");
  for (const std::string& line : d.summary) {
    EXPECT_NE(line.find("another calibration than ahrscope's"), std::string::npos) << line;
  }

  // Without a calibration of its own ahrscope says so; an undetermined sensor says why.
  Pair alone = Matching();
  alone.now.accelDetermined = false;
  const CheckComparison a = CompareBoardCheck(alone.now, BoardUnits{}, FirmwareCalibration{}, ".");
  EXPECT_EQ(a.summary[0].rfind("Accelerometer: not determined", 0), 0u) << a.summary[0];
  EXPECT_EQ(a.summary[1], "Gyroscope: ahrscope has no calibration to compare with");
  EXPECT_EQ(Row(a, "Accelerometer offset")->boardNow, "-");
  EXPECT_EQ(Row(a, "Accelerometer offset")->ahrscope, "-");
}

TEST(CompareBoardCheckTest, QualityVerdictsAtTheirLimits) {
  struct Case {
    double accelSpread, restCounts, magnSpread;
    Verdict expected;
  };
  // Rest in counts at 14.375 per deg/s: 2.8 -> 0.19 deg/s, 14 -> 0.97, 15 -> 1.04.
  const Case cases[] = {
      {0.005, 2.8, 0.03, Verdict::kGood},
      {0.015, 14.0, 0.05, Verdict::kFair},
      {0.016, 15.0, 0.051, Verdict::kPoor},
  };
  for (const Case& k : cases) {
    Pair p = Matching();
    p.now.accelSpread = k.accelSpread;
    p.now.gyroMeanAtRest = {0.0, -k.restCounts, 0.0};
    p.now.magnSpread = k.magnSpread;
    const CheckComparison c = CompareBoardCheck(p.now, BoardUnits{}, p.ours, ".");
    for (const char* measure :
         {"|a| spread when still", "Gyroscope mean at rest", "|m| spread while turning"}) {
      EXPECT_EQ(Row(c, measure)->verdict, k.expected) << measure << " " << k.accelSpread;
    }
  }
  // A board in rad/s: the same drift in its own units.
  Pair radians = Matching();
  radians.now.gyroMeanAtRest = {0.0, 0.01, 0.0};  // 0.57 deg/s
  const CheckComparison r = CompareBoardCheck(
      radians.now, BoardUnits{.countsPerG = 250, .gyroPerDegree = 0.0174533}, radians.ours, ".");
  EXPECT_EQ(Row(r, "Gyroscope mean at rest")->verdict, Verdict::kFair);
}

// A centre far off inflates the mean |m|, so its spread stays fair: a field far from a
// sphere, or a centre far from ahrscope's, is poor all the same, and the notes say why.
TEST(CompareBoardCheckTest, AMagnetometerFarOffIsPoorWithTheReason) {
  struct Case {
    double ratio;
    float shiftX;  // counts; ahrscope's field radius is about 558
    std::string note;
  };
  const Case cases[] = {
      {1.05, 40.0f, ""},
      {1.40, 0.0f, "magnetometer: poor: the board's field is far from a sphere (Rmax/Rmin 1.400)"},
      {1.05, 3000.0f,
       "magnetometer: poor: the board's centre is 3000 counts from ahrscope's (537.3 % of the "
       "field)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ratio);
    Pair p = Matching();
    p.now.magnSpread = 0.04;
    p.now.magnRadiusRatio = k.ratio;
    p.now.magnMin[0] += k.shiftX;
    p.now.magnMax[0] += k.shiftX;
    const CheckComparison c = CompareBoardCheck(p.now, BoardUnits{}, p.ours, ".");
    EXPECT_EQ(Row(c, "|m| spread while turning")->verdict,
              k.note.empty() ? Verdict::kFair : Verdict::kPoor);
    if (k.note.empty()) {
      EXPECT_TRUE(c.notes.empty()) << c.notes.front();
    } else {
      EXPECT_EQ(c.notes, std::vector<std::string>{k.note});
    }
  }
}

}  // namespace
}  // namespace ahrs
