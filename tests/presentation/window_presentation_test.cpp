// The screen side's pure parts: how sample sets become clouds, and what the window shows for
// each state of the link and the session.

#include "presentation/window_presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "presentation/sample_clouds.h"
#include "support/synthetic_samples.h"

namespace ahrs::presentation {
namespace {

using Phase = CalibrationPhase;

// An ellipsoid that is off centre, tilted and unequal in its axes, so a fit has an offset as well
// as a distortion to correct.
testing::DistortedField TypicalBoard() {
  return {.center = {120, -80, 35},
          .semiAxes = {420, 500, 560},
          .tilt = {0.3, -0.2, 0.7},
          .noise = 3.0};
}

// The sphere band is closed at both ends. std::nextafter gives the closest long double beyond a
// limit, so a comparison that wrongly included or excluded the limit itself would fail here.
TEST(CloudBands, LimitsBelongToTheSphereBand) {
  EXPECT_EQ(ColourForLength(1.01L), kOnSphereColour);
  EXPECT_EQ(ColourForLength(std::nextafter(1.01L, 2.0L)), kOutsideColour);
  EXPECT_EQ(ColourForLength(kSphereInnerLimit), kOnSphereColour);
  EXPECT_EQ(ColourForLength(std::nextafter(kSphereInnerLimit, 0.0L)), kInsideColour);
  EXPECT_EQ(ColourForLength(1.0L), kOnSphereColour);
}

TEST(CloudFill, PointsAreTheSamplesTimesTheScaleRoundedToFloat) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 1000, 2);
  auto set = std::make_unique<SampleStore::SampleSet>(board.begin(), board.end());
  PointCloud cloud;
  long double scale = 0.0L;
  FillExtendedCloud(cloud, *set, 1000, scale);
  // The comparison below is exact, so the order of rounding matters: the scale is rounded to float
  // once and then multiplied. Multiplying in long double and rounding the product could differ in
  // the last bit.
  const float factor = static_cast<float>(scale);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(cloud.positions()[i],
              (Vec3f{board[i].x * factor, board[i].y * factor, board[i].z * factor}))
        << i;
  }
}

TEST(CloudFill, ZeroLengthSetsLeaveTheCloudEmptyAndTheScaleAlone) {
  auto zeros = std::make_unique<SampleStore::SampleSet>(50);
  PointCloud cloud;
  // A point left over from an earlier fill. The fill has to remove it even though it has nothing
  // to put in its place.
  cloud.Append(kInputColour, {1, 1, 1});
  // The two tests start from different scales, -1 and 0.25, so a fill that wrote any fixed
  // fallback value would be noticed in at least one of them.
  long double scale = -1.0L;
  FillExtendedCloud(cloud, *zeros, 50, scale);
  EXPECT_TRUE(cloud.positions().empty());
  EXPECT_EQ(scale, -1.0L);
  cloud.Append(kInputColour, {1, 1, 1});
  scale = 0.25L;
  FillStandardCloud(cloud, *zeros, 50, scale);
  EXPECT_TRUE(cloud.positions().empty());
  EXPECT_EQ(scale, 0.25L);
}

// Every phase of the session, with the selection and whether a refined calibration exists:
// the captions, the result text and which clouds the window shows (mode Calibration, board
// connected, the input shown).
TEST(WindowPresentation, EachPhaseAndSelectionShowsItsCaptionTextAndClouds) {
  // Extended is on by default, which is why the other three selections switch it off explicitly.
  const CalibrationOptions extended;  // the start-up selection
  const CalibrationOptions standard{.showStandard = true, .showExtended = false};
  const CalibrationOptions refined{.showExtended = false, .showRefined = true};
  const CalibrationOptions none{.showExtended = false};
  // One row gives the inputs and the expected outcome together. The defaults describe the common
  // case, 120 samples with only the input cloud shown, so a row names just what differs from it.
  // Designated initialisers have to follow the order in which the members are declared.
  struct Row {
    Phase phase;
    int samples = 120;
    CalibrationOptions options{};
    bool refinedUsable = false;
    const char* start;
    const char* result;  // null: the capture's progress stands
    bool input = true, standard = false, extended = false, refinedCloud = false, line = false;
  } rows[] = {
      {.phase = Phase::kEmpty,
       .samples = 0,
       .start = "Start",
       .result = "0 p\r\nRmax/Rmin: 1,000",
       .input = false},
      {.phase = Phase::kCapturing, .samples = 40, .start = "Stop", .result = nullptr},
      {.phase = Phase::kCapturing, .samples = 0, .start = "Stop", .result = nullptr},
      {.phase = Phase::kCalibrated,
       .options = extended,
       .start = "Start",
       .result = "120 p\r\nRmax/Rmin: 1,250",
       .extended = true,
       .line = true},
      {.phase = Phase::kCalibrated,
       .options = standard,
       .start = "Start",
       .result = "120 p\r\nRmax/Rmin: 1,250",
       .standard = true,
       .line = true},
      {.phase = Phase::kCalibrated,
       .options = refined,
       .refinedUsable = true,
       .start = "Start",
       .result = "120 p\r\nRmax/Rmin: 1,250",
       .refinedCloud = true,
       .line = true},
      // Refined chosen but these samples have none: nothing corrected, ratio 1.
      {.phase = Phase::kCalibrated,
       .options = refined,
       .start = "Start",
       .result = "120 p\r\nRmax/Rmin: 1,000"},
      {.phase = Phase::kCalibrated,
       .options = none,
       .start = "Start",
       .result = "120 p\r\nRmax/Rmin: 1,000"},
      {.phase = Phase::kFitRefused,
       .options = extended,
       .start = "Start",
       .result = "120 p\r\nFit refused"},
      {.phase = Phase::kFitRefused,
       .options = refined,
       .refinedUsable = true,
       .start = "Start",
       .result = "120 p\r\nFit refused"},
      {.phase = Phase::kEndedUncalibrated,
       .options = extended,
       .start = "Start",
       .result = "Capture stopped\r\n120 1%"},
  };
  for (const Row& row : rows) {
    // The ratio is an input of PresentWindow, not something it works out. The test passes 1.25
    // when a corrected cloud is expected and 1 otherwise, so "1,250" and "1,000" show that the
    // value passed in is printed with three decimals and the given separator.
    const bool corrected = row.standard || row.extended || row.refinedCloud;
    const WindowPresentation p = PresentWindow({.mode = OperatingMode::Calibration,
                                                .link = LinkPhase::kSynchronised,
                                                .calibration = row.phase,
                                                .samples = row.samples,
                                                .options = row.options,
                                                .refinedUsable = row.refinedUsable,
                                                .ratio = corrected ? 1.25f : 1.0f,
                                                .decimalSeparator = ","});
    const std::string name =
        std::string(PhaseName(row.phase)) + ", " + std::to_string(row.samples) + " samples";
    EXPECT_EQ(p.startCaption, row.start) << name;
    // An absent text and an empty text mean different things: without a value the window keeps
    // what it shows, so the check is on the optional itself.
    if (row.result) {
      EXPECT_EQ(p.resultText, std::optional<std::string>(row.result)) << name;
    } else {
      EXPECT_FALSE(p.resultText.has_value()) << name;
    }
    EXPECT_EQ(p.states.inputCloud, row.input) << name;
    EXPECT_EQ(p.states.standardCloud, row.standard) << name;
    EXPECT_EQ(p.states.extendedCloud, row.extended) << name;
    EXPECT_EQ(p.states.refinedCloud, row.refinedCloud) << name;
    EXPECT_EQ(p.states.minMaxLine, row.line) << name;
    // Loading is blocked during a capture only; a refused fit or a stopped capture leaves it
    // available.
    EXPECT_EQ(p.states.loadEnabled, row.phase != Phase::kCapturing) << name;
    // Whether the refined choice is offered depends on the phase as well as on the calibration.
    // The refused row with refinedUsable set covers this: the flag is true, yet the choice stays
    // disabled.
    EXPECT_EQ(p.states.refinedEnabled, row.phase == Phase::kCalibrated && row.refinedUsable)
        << name;
  }
}

TEST(WindowPresentation, TheLinkPhaseDecidesConnectCaptionChooserAndTitle) {
  // While a scan is ending the caption is already back to "Connect", but the port chooser stays
  // locked until the link is idle. This is the one row where the two do not change together.
  struct Row {
    LinkPhase link;
    const char* caption;
    bool chooser;
    bool found;
  } rows[] = {
      {LinkPhase::kIdle, "Connect", true, false},
      {LinkPhase::kScanning, "Disconnect", false, false},
      {LinkPhase::kScanEnding, "Connect", false, false},
      {LinkPhase::kConnected, "Disconnect", false, true},
      {LinkPhase::kSynchronised, "Disconnect", false, true},
  };
  for (const Row& row : rows) {
    // Both modes run through the whole table, which shows that caption and chooser follow the link
    // alone, while the title follows the mode alone. The Start button needs both: mode Calibration
    // and a board that is connected or synchronised.
    for (OperatingMode mode : {OperatingMode::Test, OperatingMode::Calibration}) {
      const WindowPresentation p = PresentWindow({.mode = mode, .link = row.link});
      EXPECT_EQ(p.connectCaption, row.caption) << PhaseName(row.link);
      EXPECT_EQ(p.portChooserEnabled, row.chooser) << PhaseName(row.link);
      EXPECT_EQ(p.title,
                mode == OperatingMode::Test ? "AHRS RAZOR test" : "AHRS RAZOR calibration");
      // Start needs a board; mode Test has no Start at all.
      EXPECT_EQ(p.states.startVisible, mode == OperatingMode::Calibration && row.found)
          << PhaseName(row.link);
    }
  }
}

}  // namespace
}  // namespace ahrs::presentation
