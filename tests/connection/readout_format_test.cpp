#include "connection/readout_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace ahrs {
namespace {

TEST(ReadoutFormat, ValuesAreRoundedAndPaddedToFourCharacters) {
  struct Case {
    float value;
    const char* text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {5.0f, "   5"},
      {-12.4f, " -12"},
      {180.0f, " 180"},
      {-180.0f, "-180"},
      {1234.0f, "1234"},
      {359.6f, " 360"},
      {-512.0f, "-512"},
      {2.5f, "   3"},
      {-2.5f, "  -3"},
      {0.0f, "   0"},
      {-0.4f, "   0"},
      {-0.0f, "   0"},
      {9999.4f, "9999"},
      {-9999.4f, "-9999"},
      {9999.5f, "1.000E+04"},
      {12345.0f, "1.235E+04"},
      {-12345.0f, "-1.235E+04"},
      {1e20f, "1.000E+20"},
      {inf, " INF"},
      {-inf, "-INF"},
      {std::numeric_limits<float>::quiet_NaN(), " NAN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReadoutValue(c.value), c.text) << "value " << c.value;
  }
}

TEST(ReadoutFormat, AttitudeAndMagnetometerLines) {
  EXPECT_EQ(AttitudeReadout(359.6f, -12.4f, 5.0f), "Y: 360\r\nP: -12\r\nR:   5");
  EXPECT_EQ(MagnetometerReadout(-512.0f, 40.0f, 1234.0f), "MagX:-512\r\nMagY:  40\r\nMagZ:1234");
}

TEST(ReadoutFormat, CaptureProgressRoundsHalvesToEven) {
  struct Case {
    int samples;
    const char* text;
  };
  const Case cases[] = {{0, "\r\n0 0%"},          {250, "\r\n250 2%"}, {350, "\r\n350 4%"},
                        {1234, "\r\n1234 12%"},   {150, "\r\n150 2%"}, {9950, "\r\n9950 100%"},
                        {10000, "\r\n10000 100%"}};
  for (const Case& c : cases) EXPECT_EQ(CaptureProgressText(c.samples), c.text);
}

TEST(ReadoutFormat, CaptureProgressWithCoverageKeepsTheCountAndPercentage) {
  struct Case {
    int samples;
    double coverage;
    const char* text;
  };
  // 68 of 96 cells is 70.8 %; 1 of 96 is 1.04 %; whole per cent, halves away from zero.
  const Case cases[] = {{2506, 68.0 / 96.0, "\r\n2506 25%, 71 % covered"},
                        {0, 0.0, "\r\n0 0%, 0 % covered"},
                        {150, 1.0 / 96.0, "\r\n150 2%, 1 % covered"},
                        {9000, 0.995, "\r\n9000 90%, 100 % covered"},
                        {10000, 1.0, "\r\n10000 100%, 100 % covered"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureProgressText(c.samples, c.coverage), c.text) << c.samples;
  }
}

}  // namespace
}  // namespace ahrs
