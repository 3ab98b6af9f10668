/*
 * Checks how the quality of a capture reaches the operator as colours, headline, advice, report
 * text, wrapped lines and a coverage map, and which colours the refined cloud is drawn in. The
 * text tests fill a CaptureQuality by hand, so no capture has to run first. The map test follows
 * one direction through CoverageCell into a DirectionCoverage and then asks MapCellCovered where
 * that cell is drawn. The tests share no state and can run in any order.
 */
#include "presentation/guidance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presentation/sample_clouds.h"

namespace ahrs::presentation {
namespace {

TEST(Guidance, VerdictColoursReadAsGreenYellowRed) {
  const LabelColour good = VerdictColour(Verdict::kGood);
  const LabelColour fair = VerdictColour(Verdict::kFair);
  const LabelColour poor = VerdictColour(Verdict::kPoor);
  EXPECT_TRUE(good.g > 2 * good.r && good.g > 2 * good.b);
  EXPECT_TRUE(fair.r > 200 && fair.g > 200 && fair.b < 64);
  EXPECT_TRUE(poor.r > 2 * poor.g && poor.r > 2 * poor.b);
}

TEST(Guidance, VerdictTextsForTheViewAndTheReport) {
  CaptureQuality fair;
  fair.verdict = Verdict::kFair;
  // 68 / 96 is 70.83 %, expected as 71, so the percentage is rounded rather than cut off. The
  // spread of 0.0123 keeps one decimal and becomes 1.2 %.
  fair.coverage = 68.0 / 96.0;
  fair.spread = 0.0123;
  fair.advice = "no samples with the board upside down: turn it over and capture again";
  EXPECT_EQ(VerdictHeadline(fair), "Capture: fair, coverage 71 %");
  EXPECT_EQ(AdviceSentence(fair),
            "No samples with the board upside down: turn it over and capture again.");
  // The operator's decimal separator in the spread; the advice on a line of its own.
  EXPECT_EQ(QualityReportText(fair, ","),
            "Capture: fair, coverage 71 %, spread 1,2 %\n"
            "No samples with the board upside down: turn it over and capture again.");

  CaptureQuality good;
  good.verdict = Verdict::kGood;
  good.coverage = 1.0;
  good.spread = 0.004;
  EXPECT_EQ(AdviceSentence(good), "");
  EXPECT_EQ(QualityReportText(good, "."), "Capture: good, coverage 100 %, spread 0.4 %");
}

TEST(Guidance, WrapWordsBreaksAtBlanksWithinTheWidth) {
  // The width is measured by the caller's function; here one character counts as one unit. "turn
  // the board" is exactly 14 wide and still fits, while "over and capture" would need 16 and
  // breaks.
  const auto chars = [](const std::string& s) { return static_cast<int>(s.size()); };
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, {}},
      {"fits on one", 11, {"fits on one"}},
      {"turn the board over and capture again",
       14,
       {"turn the board", "over and", "capture again"}},
      // A word wider than the line stands alone rather than being cut.
      {"an incomprehensibly long word", 8, {"an", "incomprehensibly", "long", "word"}},
      {"  doubled  blanks  ", 20, {"doubled blanks"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapWords(c.text, c.width, chars), c.lines) << c.text;
  }
}

TEST(Guidance, MapPutsPlusZOnTopAndSectorsFromPlusXTowardsPlusY) {
  struct Case {
    double azimuthDegrees;
    double z;  // of a unit direction
    int row;
    int column;
  };
  // The columns fit sectors of 30 degrees: 105 / 30 = 3.5 gives column 3. The rows fit equal steps
  // of 0.25 in z, not equal angles: (1 - 0.3) / 0.25 = 2.8 gives row 2.
  const Case cases[] = {
      {15, 0.95, 0, 0},    // near +Z, just past +X
      {105, -0.95, 7, 3},  // near -Z, just past +Y
      {195, 0.1, 3, 6},    // the equator from above, just past -X
      {285, -0.1, 4, 9},   // the equator from below, just past -Y
      {350, 0.3, 2, 11},
  };
  for (const Case& c : cases) {
    const double a = c.azimuthDegrees * 3.14159265358979 / 180.0;
    const double r = std::sqrt(1.0 - c.z * c.z);
    DirectionCoverage coverage;
    const int cell = CoverageCell(r * std::cos(a), r * std::sin(a), c.z);
    ASSERT_GE(cell, 0);
    // The coverage is new for each case, so exactly one map cell may be lit. The assertion above
    // keeps a negative cell from becoming a huge index.
    coverage.cells[static_cast<std::size_t>(cell)] = true;
    for (int row = 0; row < kMapRows; ++row) {
      for (int column = 0; column < kMapColumns; ++column) {
        EXPECT_EQ(MapCellCovered(coverage, row, column), row == c.row && column == c.column)
            << c.azimuthDegrees << " degrees, z " << c.z << ": row " << row << " column " << column;
      }
    }
    // Positions outside the map count as not covered.
    EXPECT_FALSE(MapCellCovered(coverage, -1, 0));
    EXPECT_FALSE(MapCellCovered(coverage, 0, kMapColumns));
  }
}

TEST(Guidance, RefinedPaletteKeepsThreeBandsInColoursNoOtherCloudUses) {
  ScenePoints refined;
  refined.palette = RefinedCloudPalette();
  const Rgba bands[] = {kInsideColour, kOnSphereColour, kOutsideColour};
  const Rgba others[] = {kInsideColour, kOnSphereColour, kOutsideColour, kInputColour,
                         kCaptureColour};
  std::vector<Rgba> drawn;
  for (const Rgba& band : bands) {
    const Rgba colour = refined.DrawnColour(band);
    for (const Rgba& other : others) EXPECT_NE(colour, other);
    // The three replacement colours must also differ from each other, or two bands would merge.
    for (const Rgba& earlier : drawn) EXPECT_NE(colour, earlier);
    drawn.push_back(colour);
  }
  // Any other colour is drawn as it is.
  EXPECT_EQ(refined.DrawnColour(kInputColour), kInputColour);
}

}  // namespace
}  // namespace ahrs::presentation
