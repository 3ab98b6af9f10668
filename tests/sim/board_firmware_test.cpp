// The firmware's arithmetic as the board does it: its float printing and reading, and the
// calibration formulas with the values "#c" sets.

#include "sim/board_firmware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ahrs::sim {
namespace {

TEST(ArduinoFloatTextTest, PrintsAsTheArduinoCore) {
  struct Case {
    float value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {-250.0f, 2, "-250.00"},
      {0.0f, 4, "0.0000"},
      {0.902f, 7, "0.9020000"},
      {12.345678f, 2, "12.35"},
      {-0.001f, 2, "-0.00"},  // the sign stays on a value that rounds to zero
      {91.5f, 4, "91.5000"},
      {5e9f, 2, "ovf"},
      {std::numeric_limits<float>::quiet_NaN(), 2, "nan"},
      {std::numeric_limits<float>::infinity(), 2, "inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArduinoFloatText(c.value, c.digits), c.text) << c.value;
  }
}

TEST(ArduinoFloatReaderTest, ReadsAsParseFloat) {
  struct Case {
    std::string bytes;
    float value;
    std::size_t taken;  // bytes consumed before the one that ended the number
  };
  const Case cases[] = {
      {"-260.5\n", -260.5f, 6},
      {"xyz12#", 12.0f, 5},  // leading non-digits are skipped, '#' included
      {"1.2.3", 1.2f, 3},    // a second point ends the number
      {"1e5", 1.0f, 1},      // no exponent
      {".5,", 0.5f, 2},
      {"--5", 0.0f, 1},            // a '-' only leads
      {"\n\n", 0.0f, 2},           // no digit yet: the value a timeout gives
      {"4294967297\n", 1.0f, 10},  // digits wrap in a 32-bit long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ArduinoFloatReader reader;
    std::size_t taken = 0;
    while (taken < c.bytes.size() && reader.Take(c.bytes[taken])) ++taken;
    EXPECT_EQ(taken, c.taken);
    EXPECT_FLOAT_EQ(reader.Value(), c.value);
  }
}

TEST(FlashedCalibrationTest, TheUntouchedDefaultsPrintAsTheFirmware) {
  const std::string expected =
      "ACCEL_X_MIN:-250.00\r\nACCEL_X_MAX:250.00\r\nACCEL_Y_MIN:-250.00\r\n"
      "ACCEL_Y_MAX:250.00\r\nACCEL_Z_MIN:-250.00\r\nACCEL_Z_MAX:250.00\r\n\r\n"
      "MAGN_X_MIN:-600.00\r\nMAGN_X_MAX:600.00\r\nMAGN_Y_MIN:-600.00\r\n"
      "MAGN_Y_MAX:600.00\r\nMAGN_Z_MIN:-600.00\r\nMAGN_Z_MAX:600.00\r\n\r\n"
      "MAGN_USE_EXTENDED:false\r\n"
      "magn_ellipsoid_center:[0.0000,0.0000,0.0000]\r\n"
      "magn_ellipsoid_transform:[[0.0000000,0.0000000,0.0000000],"
      "[0.0000000,0.0000000,0.0000000],[0.0000000,0.0000000,0.0000000]]\r\n\r\n"
      "GYRO_AVERAGE_OFFSET_X:0.00\r\nGYRO_AVERAGE_OFFSET_Y:0.00\r\n"
      "GYRO_AVERAGE_OFFSET_Z:0.00\r\n";
  EXPECT_EQ(FlashedCalibration{}.PrintAnswer(), expected);
}

TEST(FlashedCalibrationTest, SettingsChangeTheFormulasAsTheFirmwareApplies) {
  FlashedCalibration calibration;
  const std::array<Triple, 3> raw{{{250, -250, 0}, {600, 0, -300}, {10, -20, 30}}};
  // The defaults: MIN/MAX 250 map to GRAVITY 256, the magnetometer's 600 to 100.
  std::array<Triple, 3> out = calibration.Calibrated(raw);
  EXPECT_EQ(out[0], (Triple{256, -256, 0}));
  EXPECT_EQ(out[1], (Triple{100, 0, -50}));
  EXPECT_EQ(out[2], (Triple{10, -20, 30}));

  calibration.Apply({'a', 'x', 'm', -240});
  calibration.Apply({'a', 'x', 'M', 270});
  calibration.Apply({'a', 'q', 'M', 999});  // an unknown axis changes nothing
  calibration.Apply({'g', 'z', 0, 29.5f});
  out = calibration.Calibrated(raw);
  EXPECT_FLOAT_EQ(out[0][0], (250.0f - 15.0f) * (256.0f / 255.0f));
  EXPECT_FLOAT_EQ(out[2][2], 0.5f);

  // A centre or transform value turns the extended magnetometer calibration on, a min/max
  // turns it off again.
  calibration.Apply({'c', 'x', 0, 100});
  calibration.Apply({'t', 'x', 'X', 0.5f});
  calibration.Apply({'t', 'y', 'Y', 1});
  calibration.Apply({'t', 'z', 'Z', 2});
  calibration.Apply({'t', 'x', 'Z', 0.25f});
  EXPECT_TRUE(calibration.magnExtended);
  out = calibration.Calibrated(raw);
  EXPECT_EQ(out[1], (Triple{0.5f * 500 + 0.25f * -300, 0, -600}));
  EXPECT_NE(calibration.PrintAnswer().find("magn_ellipsoid_transform:[[0.5000000,0.0000000,"
                                           "0.2500000],[0.0000000,1.0000000,0.0000000]"),
            std::string::npos);
  calibration.Apply({'m', 'y', 'M', 700});
  EXPECT_FALSE(calibration.magnExtended);
  EXPECT_NE(calibration.PrintAnswer().find("MAGN_Y_MAX:700.00\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ahrs::sim
