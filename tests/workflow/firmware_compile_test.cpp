// The generated lines compiled into transcriptions of both firmware generations (built from
// lines a generator program writes at build time), alone and pasted into the user-setup
// section as the report's instructions say: what the board computes with them.
#include <gtest/gtest.h>

#include "firmware/fixture.h"
#include "firmware/transcriptions.h"
#include "maths/extended.h"

namespace ahrs {
namespace {

using Correct = void (*)(float*);

TEST(FirmwareCompileTest, TheBoardReadsOneGAndZeroRateAndTheCalibratedField) {
  const struct {
    const char* name;
    Correct correct;
    bool ellipsoid;
  } firmwares[] = {{"1.4 define, ellipsoid", firmware_1_4_ellipsoid::Correct, true},
                   {"1.4 define, standard", firmware_1_4_standard::Correct, false},
                   {"1.5.2 variable, ellipsoid", firmware_1_5_ellipsoid::Correct, true},
                   {"1.5.2 variable, standard", firmware_1_5_standard::Correct, false},
                   // The report's lines pasted into the user-setup sections as it says.
                   {"1.4 pasted, ellipsoid", firmware_1_4_pasted_ellipsoid::Correct, true},
                   {"1.4 pasted, standard", firmware_1_4_pasted_standard::Correct, false},
                   {"1.5.2 pasted, ellipsoid", firmware_1_5_pasted_ellipsoid::Correct, true},
                   {"1.5.2 pasted, standard", firmware_1_5_pasted_standard::Correct, false}};
  for (const auto& f : firmwares) {
    SCOPED_TRACE(f.name);
    const FirmwareCalibration c = testing::FirmwareFixture(f.ellipsoid);
    const AccelerometerCalibration& a = *c.accelerometer;
    for (int axis = 0; axis < 3; ++axis) {
      for (int sign : {1, -1}) {
        // Gravity along the axis: the raw reading at o + r (or o - r), the rest at o.
        float reading[9];
        for (std::size_t k = 0; k < 3; ++k) {
          const double o = (static_cast<double>(a.min[k]) + a.max[k]) / 2.0;
          const double r = (static_cast<double>(a.max[k]) - a.min[k]) / 2.0;
          reading[k] = static_cast<float>(static_cast<int>(k) == axis ? o + sign * r : o);
          reading[6 + k] = c.gyroscope->offset[k];
        }
        const StandardCalibration& s = *c.magnetometerStandard;
        reading[3] = s.maxX, reading[4] = (s.minY + s.maxY) / 2, reading[5] = s.minZ;
        f.correct(reading);
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(reading[k], static_cast<int>(k) == axis ? sign * 256.0 : 0.0, 1e-3);
          EXPECT_EQ(reading[6 + k], 0.0f);
        }
        if (!f.ellipsoid) {  // the standard calibration reads +-100 at the extremes
          EXPECT_NEAR(reading[3], 100.0, 1e-3);
          EXPECT_NEAR(reading[4], 0.0, 1e-3);
          EXPECT_NEAR(reading[5], -100.0, 1e-3);
        }
      }
    }
    if (f.ellipsoid) {  // the raw reading centre + T^-1 e comes out as e
      const ExtendedCalibration& e = *c.magnetometerEllipsoid;
      ExtMatrix3 inverse;
      for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 3; ++k) inverse[j][k] = e.transform[j][k];
      }
      InvertMatrix3(inverse);
      const long double field[3] = {120.0L, -340.5L, 77.25L};
      float reading[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
      for (std::size_t j = 0; j < 3; ++j) {
        long double raw = e.center[j];
        for (std::size_t k = 0; k < 3; ++k) raw += inverse[j][k] * field[k];
        reading[3 + j] = static_cast<float>(raw);
      }
      f.correct(reading);
      for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(reading[3 + j], static_cast<double>(field[j]), 1e-3);
      }
    }
  }
}

}  // namespace
}  // namespace ahrs
