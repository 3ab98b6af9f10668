#include "workflow/report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "support/synthetic_samples.h"
#include "workflow/number_format.h"

namespace ahrs {
namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::DistortedField field{
        .center = {-12.5, 40, 7}, .semiAxes = {380, 450, 520}, .tilt = {0, 0, 0.4}, .noise = 2};
    const std::vector<MagSample> samples = testing::TumblingSamples(field, 1500, 21);
    session.SetDecimalSeparator(",");  // the operator's locale writes a comma
    session.LoadSamples(samples);
    ASSERT_EQ(session.phase(), CalibrationPhase::kCalibrated);
  }

  CalibrationSession session;
};

const std::regex kRatioLine(R"((Input |Output) Rmax/Rmin = \d+,\d{3})");
const std::string kNumber = R"((-?\d+\.\d{6}))";

TEST_F(ReportTest, ExtendedReportHasSeventeenLinesWithSourceNumbersInPoints) {
  const std::vector<std::string> lines = FillReport(session);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "Extended Calibration");
  EXPECT_TRUE(std::regex_match(lines[1], kRatioLine)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], kRatioLine)) << lines[2];
  EXPECT_EQ(lines[1].substr(0, 19), "Input  Rmax/Rmin = ");
  EXPECT_EQ(lines[9], "#define CALIBRATION__MAGN_USE_EXTENDED true");
  EXPECT_EQ(lines[10], "const float magn_ellipsoid_center[3] =");
  EXPECT_EQ(lines[12], "const float magn_ellipsoid_transform[3][3] =   {");
  EXPECT_EQ(lines[16], "");

  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[11], m, std::regex("\t\\{ " + kNumber + ", " + kNumber + ", " + kNumber + " \\};")))
      << lines[11];
  const ExtendedCalibration& c = session.extendedCalibration();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::strtod(m[k + 1].str().c_str(), nullptr), c.center[k], 1e-6);
  }
  const char* ends[3] = {" \\},", " \\},", " \\} \\};"};
  for (int row = 0; row < 3; ++row) {
    ASSERT_TRUE(std::regex_match(
        lines[std::size_t(13 + row)], m,
        std::regex("\t\\{ " + kNumber + ",   " + kNumber + ",   " + kNumber + ends[row])))
        << lines[std::size_t(13 + row)];
    for (int col = 0; col < 3; ++col) {
      EXPECT_NEAR(std::strtod(m[col + 1].str().c_str(), nullptr), c.transform[row][col], 1e-6);
    }
  }

  const std::optional<std::string> clip = ClipboardText(lines);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->rfind("#define CALIBRATION__MAGN_USE_EXTENDED true\r\n", 0), 0u);
  EXPECT_TRUE(clip->ends_with(" } };\r\n\r\n")) << *clip;  // the last line is empty
}

TEST_F(ReportTest, StandardReportHasSixteenLinesAndTheMinMaxDefines) {
  session.SelectCalibration(SelectedCalibration::kStandard);
  const std::vector<std::string> lines = FillReport(session);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "Standart Calibration");
  EXPECT_TRUE(std::regex_match(lines[2], kRatioLine)) << lines[2];
  EXPECT_EQ(lines[7], "Replace the existing 6 lines with these:");
  const StandardCalibration& c = session.standardCalibration();
  const std::pair<const char*, float> defines[6] = {{"X_MIN", c.minX}, {"X_MAX", c.maxX},
                                                    {"Y_MIN", c.minY}, {"Y_MAX", c.maxY},
                                                    {"Z_MIN", c.minZ}, {"Z_MAX", c.maxZ}};
  for (int k = 0; k < 6; ++k) {
    std::smatch m;
    const std::string& line = lines[std::size_t(9 + k)];
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex(std::string("#define MAGN_") + defines[k].first +
                                            " \\(\\(float\\) " + kNumber + "\\)")))
        << line;
    EXPECT_EQ(std::strtof(m[1].str().c_str(), nullptr),
              defines[k].second);  // 9 digits give the float back
  }
  EXPECT_EQ(lines[15], "");
  const std::optional<std::string> clip = ClipboardText(lines);
  ASSERT_TRUE(clip.has_value());
  EXPECT_TRUE(clip->starts_with("\r\n#define MAGN_X_MIN ((float) ")) << *clip;
  EXPECT_TRUE(clip->ends_with(")\r\n\r\n")) << *clip;
}

TEST_F(ReportTest, NeitherCalibrationGivesOneLineAndNothingToCopy) {
  session.SetCalibrationShown(SelectedCalibration::kExtended, false);
  const std::vector<std::string> lines = FillReport(session);
  ASSERT_EQ(lines, std::vector<std::string>{kNoCalibrationSelectedLine});
  EXPECT_FALSE(ClipboardText(lines).has_value());
}

// Without a calibration of the samples in the store the report says why, in fewer lines
// than the clipboard takes, whichever calibration is selected.
TEST(ReportWithoutCalibration, SaysWhyAndHasNothingToCopy) {
  CalibrationSession session;
  EXPECT_EQ(FillReport(session), std::vector<std::string>{kNoSamplesCalibratedLine});

  // A refused fit: its message.
  const std::vector<MagSample> five = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}};
  session.LoadSamples(five);
  for (bool refined : {false, true}) {
    session.SelectCalibration(refined ? SelectedCalibration::kRefined
                                      : SelectedCalibration::kExtended);
    const std::vector<std::string> lines = FillReport(session);
    EXPECT_EQ(lines, (std::vector<std::string>{kFitRefusedLine, kTooFewSamplesMessage}));
    EXPECT_FALSE(ClipboardText(lines).has_value());
  }

  // A capture that ended without a fit (the board was lost): the old refusal is not
  // about these samples.
  session.StartCapture();
  for (const MagSample& s : five) session.AppendSample(s);
  session.AbortCapture(CaptureAbortReason::kBoardLost);
  EXPECT_EQ(FillReport(session), std::vector<std::string>{kCaptureNotCalibratedLine});
}

TEST_F(ReportTest, RatioLinesMeasureTheSelectedCorrectedSet) {
  const std::vector<std::string> lines = FillReport(session);
  const float input = session.MeasureRatio(session.store().inputSamples).ratio;
  const float output = session.MeasureRatio(session.store().extendedSamples).ratio;
  EXPECT_EQ(lines[1], "Input  Rmax/Rmin = " + FormatRatio(input, ","));
  EXPECT_EQ(lines[2], "Output Rmax/Rmin = " + FormatRatio(output, ","));
  EXPECT_LT(output, input);
}

// The 1.5.2+ firmware declares every magnetometer name, so an ellipsoid report carries the
// standard min/max too, and none of the 1.4 `#define` or `const` lines; they go into the two
// sections that declare them.
TEST_F(ReportTest, VariableDialectDeclaresEveryMagnetometerNameInItsSection) {
  const std::vector<std::string> lines = FillReport(session, FirmwareDialect::kVariable);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[6],
            "In the Razor_AHRS.ino, under 'SENSOR CALIBRATION' find the section that reads "
            "'Magnetometer (standard calibration mode)'");
  EXPECT_EQ(lines[7], "Replace its 6 lines, MAGN_X_MIN to MAGN_Z_MAX, with these:");
  const StandardCalibration& s = session.standardCalibration();
  EXPECT_EQ(lines[8], "float MAGN_X_MIN = " + FormatSourceNumber(s.minX) + ";");
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15],
            "Then find the section that reads 'Magnetometer (extended calibration mode)'");
  EXPECT_EQ(lines[16],
            "Replace its 3 lines, CALIBRATION__MAGN_USE_EXTENDED to magn_ellipsoid_transform, "
            "with these:");
  EXPECT_EQ(lines[17], "boolean CALIBRATION__MAGN_USE_EXTENDED = true;");
  const ExtendedCalibration& e = session.extendedCalibration();
  EXPECT_EQ(lines[18], "float magn_ellipsoid_center[3] = {" + FormatSourceNumber(e.center[0]) +
                           ", " + FormatSourceNumber(e.center[1]) + ", " +
                           FormatSourceNumber(e.center[2]) + "};");
  EXPECT_TRUE(lines[19].starts_with("float magn_ellipsoid_transform[3][3] = {{")) << lines[19];
  EXPECT_EQ(lines[20], "");
}

TEST(BoardReportTest, EachSensorHasItsVerdictAboveItsLinesOrWhyItHasNone) {
  BoardCalibration board;
  board.accelerometer.min = {-250.5f, -240, -260};
  board.accelerometer.max = {262, 251, 246};
  board.accelerometer.verdict = Verdict::kFair;
  board.accelerometer.advice = "the board was never held upside down (Z up)";
  board.gyroscope.status = "no still moments: set the board down and hold it for 2 s";
  const std::vector<std::string> expected = {
      "",
      "Accelerometer: fair: the board was never held upside down (Z up)",
      "In the Razor_AHRS.ino, under 'SENSOR CALIBRATION' find the section that reads "
      "'Accelerometer'",
      "Replace its 6 lines, ACCEL_X_MIN to ACCEL_Z_MAX, with these:",
      "float ACCEL_X_MIN = -250.500000;",
      "float ACCEL_X_MAX = 262.000000;",
      "float ACCEL_Y_MIN = -240.000000;",
      "float ACCEL_Y_MAX = 251.000000;",
      "float ACCEL_Z_MIN = -260.000000;",
      "float ACCEL_Z_MAX = 246.000000;",
      "",
      "Gyroscope: not calibrated: no still moments: set the board down and hold it for 2 s",
  };
  EXPECT_EQ(BoardReport(board, FirmwareDialect::kVariable), expected);
  EXPECT_EQ(BoardReport(board, FirmwareDialect::kDefine)[4],
            "#define ACCEL_X_MIN ((float) -250.500000)");
}

// Copy takes the source lines shown: the magnetometer's (in the `#define` dialect the eight
// lines it always took, in the variable dialect every declaration, one group per section),
// then each board sensor's group; a sensor without a calibration adds nothing.
TEST_F(ReportTest, ClipboardHoldsEverySourceLineShownInTheDialectShown) {
  BoardCalibration board;
  board.accelerometer.min = {-250.5f, -240, -260};
  board.accelerometer.max = {262, 251, 246};
  board.gyroscope.status = "no still moments";

  auto sourceLines = [](const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  };
  const std::vector<std::string> report = FillReport(session, FirmwareDialect::kVariable);
  std::vector<std::string> expected(report.begin() + 8, report.begin() + 15);  // min/max, ""
  expected.insert(expected.end(), report.begin() + 17, report.end());          // ellipsoid, ""
  const std::vector<std::string> accel = BoardReport(board, FirmwareDialect::kVariable);
  expected.insert(expected.end(), accel.begin() + 4, accel.begin() + 10);
  expected.emplace_back();
  const std::optional<std::string> variable =
      ReportClipboardText(session, FirmwareDialect::kVariable, &board);
  ASSERT_TRUE(variable);
  EXPECT_EQ(sourceLines(*variable), expected);
  EXPECT_EQ(expected.front().rfind("float MAGN_X_MIN = ", 0), 0u);

  // Without board sensors the `#define` text is the one the report always copied.
  EXPECT_EQ(ReportClipboardText(session, FirmwareDialect::kDefine, nullptr),
            ClipboardText(FillReport(session)));
  const std::optional<std::string> define =
      ReportClipboardText(session, FirmwareDialect::kDefine, &board);
  ASSERT_TRUE(define);
  EXPECT_EQ(define->find("#define ACCEL_X_MIN ((float) -250.500000)\r\n"),
            ClipboardText(FillReport(session))->size());

  // Nothing to paste at all: nothing for the clipboard.
  session.SetCalibrationShown(SelectedCalibration::kExtended, false);
  EXPECT_FALSE(ReportClipboardText(session, FirmwareDialect::kDefine, nullptr));
  EXPECT_TRUE(ReportClipboardText(session, FirmwareDialect::kDefine, &board));
}

}  // namespace
}  // namespace ahrs
