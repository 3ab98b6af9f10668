#include "workflow/firmware_lines.h"

#include <gtest/gtest.h>

#include "support/synthetic_samples.h"
#include "workflow/report.h"

namespace ahrs {
namespace {

AccelerometerCalibration SomeAccelerometer() {
  AccelerometerCalibration a;
  a.min = {-251.734375f, -263.5f, -250.123456f};
  a.max = {262.25f, 250.0f, 259.987654f};
  a.verdict = Verdict::kGood;
  return a;
}

GyroscopeCalibration SomeGyroscope() {
  GyroscopeCalibration g;
  g.offset = {-42.05f, 96.2f, -0.000123f};
  return g;
}

// The magnetometer lines of the define dialect are the report's, character for character,
// for every calibration the report writes.
TEST(FirmwareLinesTest, DefineDialectRepeatsTheReportsMagnetometerLines) {
  CalibrationSession session;
  const testing::DistortedField field{
      .center = {-12.5, 40, 7}, .semiAxes = {380, 450, 520}, .tilt = {0.2, 0, 0.4}, .noise = 2};
  const std::vector<MagSample> samples = testing::TumblingSamples(field, 1500, 21);
  session.LoadSamples(samples);
  ASSERT_EQ(session.phase(), CalibrationPhase::kCalibrated);

  // The report's source lines: after the ninth line, up to the trailing empty one.
  auto reportSourceLines = [&session]() {
    const std::vector<std::string> lines = FillReport(session);
    return std::vector<std::string>(lines.begin() + 9, lines.end() - 1);
  };
  FirmwareCalibration c;
  c.magnetometerEllipsoid = session.extendedCalibration();
  EXPECT_EQ(MakeFirmwareLines(FirmwareDialect::kDefine, c).magnetometer, reportSourceLines());

  session.SelectCalibration(SelectedCalibration::kStandard);
  c = FirmwareCalibration{};
  c.magnetometerStandard = session.standardCalibration();
  EXPECT_EQ(MakeFirmwareLines(FirmwareDialect::kDefine, c).magnetometer, reportSourceLines());

  if (session.hasRefinedCalibration()) {
    session.SelectCalibration(SelectedCalibration::kRefined);
    c = FirmwareCalibration{};
    c.magnetometerEllipsoid = session.refinedFit().calibration;
    EXPECT_EQ(MakeFirmwareLines(FirmwareDialect::kDefine, c).magnetometer, reportSourceLines());
  }
}

TEST(FirmwareLinesTest, BothDialectsWriteTheAccelerometerAndGyroscopeLines) {
  FirmwareCalibration c;
  c.accelerometer = SomeAccelerometer();
  c.gyroscope = SomeGyroscope();
  ExtendedCalibration e;
  e.center[0] = 91.5f, e.center[1] = -13.5f, e.center[2] = -48.125f;
  e.transform[0][0] = 0.902f, e.transform[1][1] = 0.9f, e.transform[2][2] = 1.0f;
  e.transform[0][1] = e.transform[1][0] = -0.00354f;
  c.magnetometerEllipsoid = e;
  StandardCalibration s{-511, 581, -516, 568, -489, 486};
  c.magnetometerStandard = s;

  const FirmwareLines define = MakeFirmwareLines(FirmwareDialect::kDefine, c);
  EXPECT_EQ(define.accelerometer, (std::vector<std::string>{
                                      "#define ACCEL_X_MIN ((float) -251.734375)",
                                      "#define ACCEL_X_MAX ((float) 262.250000)",
                                      "#define ACCEL_Y_MIN ((float) -263.500000)",
                                      "#define ACCEL_Y_MAX ((float) 250.000000)",
                                      "#define ACCEL_Z_MIN ((float) -250.123459)",
                                      "#define ACCEL_Z_MAX ((float) 259.987640)",
                                  }));
  EXPECT_EQ(define.gyroscope, (std::vector<std::string>{
                                  "#define GYRO_AVERAGE_OFFSET_X ((float) -42.049999)",
                                  "#define GYRO_AVERAGE_OFFSET_Y ((float) 96.199997)",
                                  "#define GYRO_AVERAGE_OFFSET_Z ((float) -0.000123)",
                              }));
  ASSERT_EQ(define.magnetometer.size(), 7u);  // the ellipsoid wins over min/max

  const FirmwareLines variable = MakeFirmwareLines(FirmwareDialect::kVariable, c);
  EXPECT_EQ(variable.accelerometer[0], "float ACCEL_X_MIN = -251.734375;");
  EXPECT_EQ(variable.gyroscope[2], "float GYRO_AVERAGE_OFFSET_Z = -0.000123;");
  EXPECT_EQ(variable.magnetometer,
            (std::vector<std::string>{
                "float MAGN_X_MIN = -511.000000;", "float MAGN_X_MAX = 581.000000;",
                "float MAGN_Y_MIN = -516.000000;", "float MAGN_Y_MAX = 568.000000;",
                "float MAGN_Z_MIN = -489.000000;", "float MAGN_Z_MAX = 486.000000;",
                "boolean CALIBRATION__MAGN_USE_EXTENDED = true;",
                "float magn_ellipsoid_center[3] = {91.500000, -13.500000, -48.125000};",
                "float magn_ellipsoid_transform[3][3] = {{0.902000, -0.003540, 0.000000}, "
                "{-0.003540, 0.900000, 0.000000}, {0.000000, 0.000000, 1.000000}};"}));

  // Standard only: the ellipsoid is declared off, with the firmware's zeros.
  c.magnetometerEllipsoid.reset();
  const FirmwareLines standard = MakeFirmwareLines(FirmwareDialect::kVariable, c);
  ASSERT_EQ(standard.magnetometer.size(), 9u);
  EXPECT_EQ(standard.magnetometer[6], "boolean CALIBRATION__MAGN_USE_EXTENDED = false;");

  // A refused calibration writes nothing for its sensor.
  c.accelerometer->status = "no still moments";
  c.gyroscope.reset();
  const FirmwareLines refused = MakeFirmwareLines(FirmwareDialect::kDefine, c);
  EXPECT_TRUE(refused.accelerometer.empty());
  EXPECT_TRUE(refused.gyroscope.empty());
  EXPECT_EQ(refused.All().size(), 7u);  // six min/max lines and the empty line after them
}

}  // namespace
}  // namespace ahrs
