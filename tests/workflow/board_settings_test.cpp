#include "workflow/board_settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "support/synthetic_board.h"

namespace ahrs {
namespace {

// A 1.5.2 board's answer to "#p" (Arduino println ends lines with "\r\n"; floats print with
// 2 decimals, the centre with 4 and the transform with 7).
constexpr const char* kPrintedSettings =
    "ACCEL_X_MIN:-277.00\r\nACCEL_X_MAX:264.00\r\nACCEL_Y_MIN:-256.00\r\nACCEL_Y_MAX:278.00\r\n"
    "ACCEL_Z_MIN:-299.00\r\nACCEL_Z_MAX:235.00\r\n\r\n"
    "MAGN_X_MIN:-511.00\r\nMAGN_X_MAX:581.00\r\nMAGN_Y_MIN:-516.00\r\nMAGN_Y_MAX:568.00\r\n"
    "MAGN_Z_MIN:-489.00\r\nMAGN_Z_MAX:486.00\r\n\r\n"
    "MAGN_USE_EXTENDED:true\r\n"
    "magn_ellipsoid_center:[91.5000,-13.5000,-48.1000]\r\n"
    "magn_ellipsoid_transform:[[0.9020000,-0.0035400,0.0006360],[-0.0035400,0.9000000,"
    "-0.0059900],[0.0006360,-0.0059900,1.0000000]]\r\n\r\n"
    "GYRO_AVERAGE_OFFSET_X:-42.05\r\nGYRO_AVERAGE_OFFSET_Y:96.20\r\nGYRO_AVERAGE_OFFSET_Z:-18."
    "36\r\n";

TEST(BoardSettingsTest, ReadsTheFirmwaresPrint) {
  // Leftovers of the stream before the answer are skipped.
  const SettingsParse parse =
      ParseBoardSettings(std::string("\x01\x7f#YPR\r\n") + kPrintedSettings);
  ASSERT_EQ(parse.status, SettingsParseStatus::kOk) << parse.error;
  const BoardSettings& s = parse.settings;
  EXPECT_EQ(s.accelMin, (std::array<float, 3>{-277, -256, -299}));
  EXPECT_EQ(s.accelMax, (std::array<float, 3>{264, 278, 235}));
  EXPECT_EQ(s.magnMin, (std::array<float, 3>{-511, -516, -489}));
  EXPECT_EQ(s.magnMax, (std::array<float, 3>{581, 568, 486}));
  EXPECT_TRUE(s.magnUseExtended);
  EXPECT_EQ(s.center, (std::array<float, 3>{91.5f, -13.5f, -48.1f}));
  EXPECT_EQ(s.transform[0], (std::array<float, 3>{0.902f, -0.00354f, 0.000636f}));
  EXPECT_EQ(s.transform[2], (std::array<float, 3>{0.000636f, -0.00599f, 1.0f}));
  EXPECT_EQ(s.gyroOffset, (std::array<float, 3>{-42.05f, 96.2f, -18.36f}));

  // Part of the answer: not yet complete, and says what is missing.
  const std::string text = kPrintedSettings;
  const SettingsParse part = ParseBoardSettings(text.substr(0, text.find("GYRO_AVERAGE_OFFSET_Y")));
  EXPECT_EQ(part.status, SettingsParseStatus::kIncomplete);
  EXPECT_EQ(part.error, "the board's settings lack GYRO_AVERAGE_OFFSET_Y, GYRO_AVERAGE_OFFSET_Z");

  for (const auto& [from, to] : {std::pair<std::string, std::string>{"264.00", "264,00"},
                                 {"true", "yes"},
                                 {"[91.5000,-13.5000,-48.1000]", "[91.5000,-13.5000]"},
                                 {"1.0000000]]", "1.0000000]"}}) {
    std::string broken = text;
    broken.replace(broken.find(from), from.size(), to);
    const SettingsParse bad = ParseBoardSettings(broken);
    EXPECT_EQ(bad.status, SettingsParseStatus::kMalformed) << to;
    EXPECT_NE(bad.error.find("is not what the board prints"), std::string::npos) << bad.error;
  }
}

// What Arduino's print(float) writes for a value that is not a number is read as such: the
// answer stays readable, the values are named, and the read-back names those still held.
TEST(BoardSettingsTest, ValuesThatAreNotNumbersAreReadAsTheBoardPrintsThem) {
  std::string text = kPrintedSettings;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"264.00", "ovf"},
                                 {"-42.05", "nan"},
                                 {"-13.5000", "inf"}}) {
    text.replace(text.find(from), from.size(), to);
  }
  const SettingsParse parse = ParseBoardSettings(text);
  ASSERT_EQ(parse.status, SettingsParseStatus::kOk) << parse.error;
  EXPECT_EQ(NotNumberEntries(parse.settings),
            (std::vector<std::string>{"ACCEL_X_MAX: ovf", "magn_ellipsoid_center[1]: inf",
                                      "GYRO_AVERAGE_OFFSET_X: nan"}));

  // The gyroscope sent and still "nan" on the board: a mismatch; the accelerometer not sent
  // and "ovf" on both sides: not one, named by NotNumberEntries instead.
  BoardSettings sent = parse.settings;
  sent.gyroOffset[0] = -40.0f;
  sent.magnUseExtended = false;
  const std::vector<std::string> mismatches = SettingsMismatches(sent, parse.settings);
  EXPECT_EQ(mismatches,
            (std::vector<std::string>{"GYRO_AVERAGE_OFFSET_X: sent -40.00, the board has nan",
                                      "MAGN_USE_EXTENDED: sent false, the board has true"}));
  // The switch is set by the board itself, not a value sent.
  EXPECT_EQ(CountValueMismatches(mismatches), 1u);
}

TEST(BoardSettingsTest, CommandNumbersAreFixedWithAtMostNineDigits) {
  const struct {
    float value;
    const char* text;  // nullptr: cannot be sent
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {250.0f, "250"},
      {-251.734375f, "-251.734375"},
      {0.1f, "0.100000001"},
      {-42.05f, "-42.0499992"},
      {1e-7f, "0.0000001"},
      {1.5e-13f, "0"},
      {123456789.0f, "123456792"},
      {3.0e9f, nullptr},
      {std::numeric_limits<float>::infinity(), nullptr},
      {std::nanf(""), nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> text = FormatBoardNumber(c.value);
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.value;
      continue;
    }
    ASSERT_TRUE(text.has_value()) << c.value;
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(text->find_first_of("eE"), std::string::npos);
    int digits = 0;
    bool leading = true;
    for (char ch : *text) {
      if (ch >= '1' && ch <= '9') leading = false;
      if (ch >= '0' && ch <= '9' && !leading) ++digits;
    }
    EXPECT_LE(digits, 9) << *text;
  }
}

TEST(BoardSettingsTest, CommandsSetEveryValueAndTheReadBackNamesWhatDidNotTake) {
  FirmwareCalibration c;
  AccelerometerCalibration a;
  a.min = {-251.734375f, -263.5f, -250.25f};
  a.max = {262.25f, 250.0f, 259.5f};
  c.accelerometer = a;
  GyroscopeCalibration g;
  g.offset = {-42.05f, 96.2f, -18.36f};
  c.gyroscope = g;
  c.magnetometerStandard = StandardCalibration{-511, 581, -516, 568, -489, 486};
  ExtendedCalibration e;
  e.center[0] = 91.5f;
  e.transform[0][0] = 0.902f, e.transform[1][1] = 0.9f, e.transform[2][2] = 1.0f;
  c.magnetometerEllipsoid = e;

  const BoardCommands commands = MakeCalibrationCommands(BoardSettings{}, c);
  ASSERT_EQ(commands.error, "");
  ASSERT_EQ(commands.commands.size(), 6u + 6u + 3u + 9u + 3u);
  EXPECT_EQ(commands.commands[0], "#caxm-251.734375\n");
  EXPECT_EQ(commands.commands[1], "#caxM262.25\n");
  EXPECT_EQ(commands.commands[6], "#cmxm-511\n");  // min/max first: they switch extended off
  EXPECT_EQ(commands.commands[12], "#ccx91.5\n");  // then the ellipsoid switches it on
  EXPECT_EQ(commands.commands[15], "#ctxX0.90200001\n");
  EXPECT_EQ(commands.commands[23], "#ctzZ1\n");
  EXPECT_EQ(commands.commands[24], "#cgx-42.0499992\n");
  for (const std::string& command : commands.commands) EXPECT_EQ(command.back(), '\n');
  EXPECT_TRUE(commands.expected.magnUseExtended);

  // The board prints what it holds at its print resolution: all took.
  BoardSettings readBack = commands.expected;
  readBack.accelMin[0] = -251.73f;  // printed "-251.73"
  readBack.transform[0][0] = 0.9020000f;
  EXPECT_TRUE(SettingsMismatches(commands.expected, readBack).empty());
  readBack.accelMax[1] = 250.02f;
  readBack.magnUseExtended = false;
  EXPECT_EQ(SettingsMismatches(commands.expected, readBack),
            (std::vector<std::string>{"ACCEL_Y_MAX: sent 250.00, the board has 250.02",
                                      "MAGN_USE_EXTENDED: sent true, the board has false"}));

  c.gyroscope->offset[1] = 4e9f;  // cannot be written: nothing is sent
  const BoardCommands refused = MakeCalibrationCommands(BoardSettings{}, c);
  EXPECT_TRUE(refused.commands.empty());
  EXPECT_EQ(refused.error.rfind("GYRO_AVERAGE_OFFSET_Y cannot be sent", 0), 0u) << refused.error;
}

// The board's own arithmetic (generation 1.5.2), applied to synthetic raw frames.
RawFrame ApplyFirmware(const RawFrame& raw, const BoardSettings& s) {
  RawFrame out = raw;
  for (std::size_t k = 0; k < 3; ++k) {
    const float offset = (s.accelMin[k] + s.accelMax[k]) / 2.0f;
    out.accel[k] = (raw.accel[k] - offset) * (256.0f / (s.accelMax[k] - offset));
    out.gyro[k] = raw.gyro[k] - s.gyroOffset[k];
  }
  for (std::size_t j = 0; j < 3; ++j) {
    if (s.magnUseExtended) {
      float sum = 0.0f;
      for (std::size_t k = 0; k < 3; ++k) sum += s.transform[j][k] * (raw.magn[k] - s.center[k]);
      out.magn[j] = sum;
    } else {
      const float offset = (s.magnMin[j] + s.magnMax[j]) / 2.0f;
      out.magn[j] = (raw.magn[j] - offset) * (100.0f / (s.magnMax[j] - offset));
    }
  }
  return out;
}

TEST(BoardSettingsTest, RecoversTheCalibrationTheBoardUsesFromBothFrames) {
  testing::SyntheticBoard board;
  board.accelOffset = {7, -11, 4};
  board.accelGain = {262, 249, 255};
  board.gyroOffset = {-40, 95, -18};
  const FrameLog raw = testing::MakeBoardFrames(board);

  BoardSettings ellipsoid = ParseBoardSettings(kPrintedSettings).settings;
  BoardSettings defaults;  // never calibrated
  for (const BoardSettings& s : {ellipsoid, defaults}) {
    // Through the 72-byte frames the board sends.
    FrameLog raws, calibrated;
    for (const RawFrame& r : raw) {
      const RawFrame cal = ApplyFirmware(r, s);
      unsigned char bytes[kBothFrameBytes];
      const RawFrame* parts[2] = {&r, &cal};
      for (int p = 0; p < 2; ++p) {
        for (std::size_t k = 0; k < 3; ++k) {
          std::memcpy(bytes + 36 * p + 4 * k, &parts[p]->accel[k], 4);  // little-endian host
          std::memcpy(bytes + 36 * p + 12 + 4 * k, &parts[p]->magn[k], 4);
          std::memcpy(bytes + 36 * p + 24 + 4 * k, &parts[p]->gyro[k], 4);
        }
      }
      raws.emplace_back();
      calibrated.emplace_back();
      DecodeBothFrame(bytes, r.t, raws.back(), calibrated.back());
    }
    const BoardCheck check = CheckBoard(raws, calibrated);
    ASSERT_TRUE(check.accelDetermined);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(check.accelMin[k], s.accelMin[k], 0.01);
      EXPECT_NEAR(check.accelMax[k], s.accelMax[k], 0.01);
      EXPECT_NEAR(check.gyroOffset[k], s.gyroOffset[k], 0.001);
      EXPECT_NEAR(check.gyroMeanAtRest[k], board.gyroOffset[k] - s.gyroOffset[k], 0.5);
    }
    ASSERT_TRUE(check.magnDetermined);
    EXPECT_EQ(check.magnExtended, s.magnUseExtended);
    if (s.magnUseExtended) {
      for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(check.center[j], s.center[j], 0.01);
        for (std::size_t k = 0; k < 3; ++k) {
          EXPECT_NEAR(check.transform[j][k], s.transform[j][k], 1e-5);
        }
      }
      EXPECT_TRUE(check.notes.empty());
    } else {
      EXPECT_TRUE(check.accelDefaults && check.gyroDefaults && check.magnDefaults);
      EXPECT_EQ(
          check.notes,
          (std::vector<std::string>{
              "accelerometer: the firmware's defaults (MIN -250, MAX 250): not calibrated in the "
              "firmware's source, and no values sent since the board started",
              "gyroscope: the firmware's defaults (offsets 0): not calibrated in the firmware's "
              "source, and no values sent since the board started",
              "magnetometer: the firmware's defaults (MIN -600, MAX 600): not calibrated in the "
              "firmware's source, and no values sent since the board started"}));
      // Uncalibrated, the still readings' length differs by the gains' spread.
      EXPECT_GT(check.accelSpread, 0.01);
    }
  }
}

}  // namespace
}  // namespace ahrs
