#include "presentation/capture_guidance.h"

#include <gtest/gtest.h>

namespace ahrs::presentation {
namespace {

constexpr std::array<bool, kFaces> kNone{};
constexpr std::array<bool, kFaces> kAll = {true, true, true, true, true, true};
constexpr std::array<bool, kFaces> kZDown = {false, false, false, false, true, false};
constexpr std::array<bool, kFaces> kFive = {true, true, true, true, true, false};

CaptureGuide Live(bool stillNow, double stillFor, std::array<bool, kFaces> faces, int intervals,
                  double stillSeconds) {
  CaptureGuide g;
  g.stillNow = stillNow;
  g.stillFor = stillFor;
  g.faces = faces;
  g.intervals = intervals;
  g.stillSeconds = stillSeconds;
  return g;
}

// The prompt of a running capture: phase x faces x still state.
TEST(CaptureGuidanceTest, PromptFollowsHoldsFacesAndStillness) {
  struct Case {
    const char* what;
    CaptureGuide live;
    GuidePrompt prompt;
    std::vector<int> missing;
  };
  const Case cases[] = {
      {"start, moving", Live(false, 0, kNone, 0, 0), GuidePrompt::kHoldFirst, {}},
      {"first hold under way", Live(true, 1.0, kNone, 0, 0), GuidePrompt::kHolding, {}},
      // The first hold is kept at 1.4 s but asked for 3 s, so the noise is measured on it.
      {"first hold kept, short", Live(true, 2.0, kZDown, 1, 1.6), GuidePrompt::kHolding, {}},
      {"first hold done",
       Live(true, 3.1, kZDown, 1, 2.7),
       GuidePrompt::kTurnToNextFace,
       {0, 1, 2, 3, 5}},
      {"turning", Live(false, 0, kZDown, 1, 2.7), GuidePrompt::kTurnToNextFace, {0, 1, 2, 3, 5}},
      {"set down on a face",
       Live(true, 0.8, kZDown, 1, 2.7),
       GuidePrompt::kHolding,
       {0, 1, 2, 3, 5}},
      {"that face kept, 2 s", Live(true, 2.1, kFive, 5, 9.0), GuidePrompt::kTurnToNextFace, {5}},
      {"all faces, few holds", Live(false, 0, kAll, 6, 10.5), GuidePrompt::kMorePoses, {}},
      {"enough holds, short of still time",
       Live(false, 0, kAll, 9, 8.0),
       GuidePrompt::kMorePoses,
       {}},
      {"enough of both", Live(false, 0, kAll, 9, 14.0), GuidePrompt::kEnough, {}},
      {"enough, holding again", Live(true, 2.5, kAll, 10, 15.0), GuidePrompt::kEnough, {}},
      // Held still after that: no "Hold the board still" between the stops.
      {"enough, set down again", Live(true, 0.4, kAll, 10, 15.0), GuidePrompt::kEnough, {}},
      {"no hold ever (magnetometer alone)",
       Live(false, 0, kNone, 0, 0),
       GuidePrompt::kHoldFirst,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuideFacts facts;
    facts.calibrationMode = true;
    facts.capturing = true;
    facts.live = c.live;
    facts.coverage = 0.9;  // the map as full as a good verdict wants; no rate known yet
    const GuidePresentation p = PresentGuide(facts);
    EXPECT_TRUE(p.promptVisible);
    EXPECT_FALSE(p.secondsLeft);
    EXPECT_EQ(p.prompt, c.prompt);
    EXPECT_EQ(p.missingFaces, c.missing);
    EXPECT_TRUE(p.indicatorVisible);
    EXPECT_EQ(p.faces, c.live.faces);
    EXPECT_EQ(p.intervals, c.live.intervals);
    EXPECT_EQ(p.stillSeconds, c.live.stillSeconds);
  }
}

// The prompt asks only for what the capture left can give, and says how much is left.
TEST(CaptureGuidanceTest, PromptAsksOnlyForWhatTheCaptureLeftCanGive) {
  struct Case {
    const char* what;
    CaptureGuide live;
    int samplesLeft;  // at 100 frames a second
    double coverage;
    GuidePrompt prompt;
  };
  const Case cases[] = {
      {"five faces missing, a minute left", Live(false, 0, kZDown, 1, 2.7), 6000, 0.3,
       GuidePrompt::kTurnToNextFace},
      {"five faces missing, 20 s left", Live(false, 0, kZDown, 1, 2.7), 2000, 0.3,
       GuidePrompt::kTooLittleLeft},
      {"one face missing, 6 s left", Live(false, 0, kFive, 5, 9.0), 600, 0.6,
       GuidePrompt::kTurnToNextFace},
      {"one face missing, 3 s left", Live(false, 0, kFive, 5, 9.0), 300, 0.6,
       GuidePrompt::kTooLittleLeft},
      {"nothing held, 20 s left", Live(false, 0, kNone, 0, 0), 2000, 0.1,
       GuidePrompt::kTooLittleLeft},
      {"all faces, few holds, 3 s left", Live(false, 0, kAll, 6, 10.5), 300, 0.9,
       GuidePrompt::kEnding},
      {"enough holds, map not full, 30 s left", Live(false, 0, kAll, 9, 14.0), 3000, 0.7,
       GuidePrompt::kFillMap},
      {"enough holds, map not full, 3 s left", Live(false, 0, kAll, 9, 14.0), 300, 0.7,
       GuidePrompt::kEnough},
      {"enough holds, map full enough", Live(false, 0, kAll, 9, 14.0), 3000, 0.9,
       GuidePrompt::kEnough},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuideFacts facts;
    facts.calibrationMode = true;
    facts.capturing = true;
    facts.live = c.live;
    facts.samplesLeft = c.samplesLeft;
    facts.framesPerSecond = 100.0;
    facts.coverage = c.coverage;
    const GuidePresentation p = PresentGuide(facts);
    EXPECT_EQ(p.prompt, c.prompt);
    ASSERT_TRUE(p.secondsLeft);
    EXPECT_DOUBLE_EQ(*p.secondsLeft, c.samplesLeft / 100.0);
  }
}

// Out of a capture the prompt is gone; the indicator shows the last whole-board result's
// faces, and nothing at all in mode Test or without frames.
TEST(CaptureGuidanceTest, OutOfACaptureTheIndicatorShowsTheResultsFaces) {
  BoardCalibration board;
  StillInterval onZ;
  onZ.start = 0.2;
  onZ.end = 2.8;
  onZ.accelMean = {0, 0, 256};
  StillInterval onX = onZ;
  onX.start = 5.2;
  onX.end = 6.8;
  onX.accelMean = {250, 10, -5};
  board.still.intervals = {onZ, onX};

  GuideFacts facts;
  facts.calibrationMode = true;
  facts.board = &board;
  GuidePresentation p = PresentGuide(facts);
  EXPECT_FALSE(p.promptVisible);
  EXPECT_TRUE(p.indicatorVisible);
  EXPECT_EQ(p.faces, (std::array<bool, kFaces>{true, false, false, false, true, false}));
  EXPECT_EQ(p.intervals, 2);
  EXPECT_DOUBLE_EQ(p.stillSeconds, 4.2);

  facts.board = nullptr;
  EXPECT_FALSE(PresentGuide(facts).indicatorVisible);
  facts.board = &board;
  facts.calibrationMode = false;
  p = PresentGuide(facts);
  EXPECT_FALSE(p.indicatorVisible);
  EXPECT_FALSE(p.promptVisible);
  facts.capturing = true;  // a capture never runs in mode Test; nothing shows if it did
  EXPECT_FALSE(PresentGuide(facts).promptVisible);
}

TEST(CaptureGuidanceTest, VerdictRowsOnlyForACaptureWithHolds) {
  CaptureQuality magnetometer;
  magnetometer.verdict = Verdict::kFair;
  magnetometer.coverage = 0.8;
  magnetometer.advice = "turn the board through the missing directions";

  EXPECT_TRUE(PresentVerdictRows(magnetometer, nullptr).empty()) << "a sample file";
  BoardCalibration noHolds;
  noHolds.accelerometer.status = "no still moments";
  noHolds.accelerometer.advice = "no still moments: set the board down and hold it for 2 s";
  EXPECT_TRUE(PresentVerdictRows(magnetometer, &noHolds).empty())
      << "a capture for the magnetometer alone keeps its one verdict";

  BoardCalibration board;
  board.still.intervals.resize(4);
  for (std::size_t i = 0; i < 4; ++i) board.still.intervals[i] = {double(i), double(i) + 1.5};
  board.accelerometer.status = "only 2 of the 6 faces were held still";
  board.accelerometer.advice = "the faces X up, Y down are missing";
  board.accelerometer.verdict = Verdict::kGood;  // a refusal is poor whatever it says
  board.accelerometer.intervals = 4;
  board.accelerometer.faces = {true, false, false, true, false, false};
  board.gyroscope.verdict = Verdict::kGood;
  const std::vector<VerdictRow> rows = PresentVerdictRows(magnetometer, &board);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].sensor, Sensor::kMagnetometer);
  EXPECT_EQ(rows[0].verdict, Verdict::kFair);
  EXPECT_EQ(rows[0].advice, "Turn the board through the missing directions.");
  EXPECT_DOUBLE_EQ(rows[0].coverage, 0.8);
  EXPECT_EQ(rows[1].sensor, Sensor::kAccelerometer);
  EXPECT_EQ(rows[1].verdict, Verdict::kPoor);
  EXPECT_EQ(rows[1].advice, "The faces X up, Y down are missing.");
  EXPECT_EQ(rows[1].intervals, 4);
  EXPECT_EQ(rows[1].faces, 2);
  EXPECT_TRUE(rows[1].seeTimeline) << "a poor accelerometer: the timeline shows why";
  EXPECT_EQ(rows[2].sensor, Sensor::kGyroscope);
  EXPECT_EQ(rows[2].verdict, Verdict::kGood);
  EXPECT_EQ(rows[2].advice, "");
  EXPECT_DOUBLE_EQ(rows[2].stillSeconds, 6.0);
  EXPECT_FALSE(rows[2].seeTimeline);
  board.gyroscope.verdict = Verdict::kFair;
  EXPECT_FALSE(PresentVerdictRows(magnetometer, &board)[2].seeTimeline)
      << "the accelerometer's row already points to the timeline";

  // A capture the board ended before any calibration run: no magnetometer row.
  EXPECT_EQ(PresentVerdictRows(std::nullopt, &board).size(), 2u);

  // With a heading analysis its row comes last.
  HeadingAnalysis heading;
  heading.verdict = Verdict::kFair;
  const std::vector<VerdictRow> withHeading = PresentVerdictRows(magnetometer, &board, &heading);
  ASSERT_EQ(withHeading.size(), 4u);
  EXPECT_FALSE(withHeading[2].heading.has_value());
  ASSERT_TRUE(withHeading[3].heading.has_value());
  EXPECT_EQ(withHeading[3].verdict, Verdict::kFair);
  EXPECT_FALSE(withHeading[0].seeHeading);
  EXPECT_FALSE(withHeading[0].advice.empty());
  // Crossed axes are the heading row's to tell; the magnetometer's row points to it.
  heading.axesOk = false;
  const VerdictRow crossed = PresentVerdictRows(magnetometer, &board, &heading)[0];
  EXPECT_TRUE(crossed.seeHeading);
  EXPECT_EQ(crossed.advice, "");
}

// The heading row's figures: the calibration written (refined, else extended), the alignment
// it holds, the selected lines' own error when they leave more, and crossed axes named.
TEST(CaptureGuidanceTest, HeadingRowFigures) {
  auto analysis = [](std::optional<double> refined, bool folded) {
    HeadingAnalysis h;
    h.intervals = 12;
    h.verdict = Verdict::kGood;
    h.finding = HeadingFinding::kGood;
    h.dipDegrees = 64.0;
    h.dipSpreadDegrees = 0.1;
    h.alignmentDegrees = folded ? 2.1 : 14.0;
    h.alignmentFolded = folded;
    h.standard = HeadingErrorEstimate{2.6, 5.0};
    h.extended = HeadingErrorEstimate{1.7, 3.5};
    if (refined) h.refinedError = HeadingErrorEstimate{*refined, 0.4};
    return h;
  };
  HeadingAnalysis crossed = analysis(std::nullopt, false);
  crossed.axesOk = false;
  crossed.axesFound.order = {1, 0, 2};
  crossed.axesFound.sign = {1, 1, -1};
  crossed.alignmentDegrees.reset();
  crossed.standard.reset();
  crossed.extended.reset();
  crossed.finding = HeadingFinding::kAxesCrossed;
  HeadingAnalysis rotated = crossed;
  rotated.axesFound.order = {2, 0, 1};
  rotated.axesFound.sign = {1, 1, 1};

  struct Case {
    const char* what;
    HeadingAnalysis heading;
    SelectedCalibration selected;
    std::optional<double> error, aligned, turned;
    SelectedCalibration selectedShown;
    std::optional<double> selectedError;
    std::vector<int> misplaced, inverted;
  };
  using S = SelectedCalibration;
  const Case cases[] = {
      {"refined, aligned", analysis(0.2, true), S::kRefined, 0.2, 2.1, {}, S::kNone, {}, {}, {}},
      {"nothing selected", analysis(0.2, true), S::kNone, 0.2, 2.1, {}, S::kNone, {}, {}, {}},
      {"Standart cannot hold it",
       analysis(0.2, true),
       S::kStandard,
       0.2,
       2.1,
       {},
       S::kStandard,
       2.6,
       {},
       {}},
      {"Extended beside refined",
       analysis(0.2, true),
       S::kExtended,
       0.2,
       2.1,
       {},
       S::kExtended,
       1.7,
       {},
       {}},
      {"no refined: the extended is the figure",
       analysis(std::nullopt, true),
       S::kExtended,
       1.7,
       2.1,
       {},
       S::kNone,
       {},
       {},
       {}},
      {"too far to fold", analysis(1.9, false), S::kRefined, 1.9, {}, 14.0, S::kNone, {}, {}, {}},
      {"x and y swapped, z inverted", crossed, S::kRefined, {}, {}, {}, S::kNone, {}, {0, 1}, {2}},
      {"out of order", rotated, S::kRefined, {}, {}, {}, S::kNone, {}, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VerdictRow row = PresentHeadingRow(c.heading, c.selected);
    // The verdict is the selected lines': Standart's 2.6° is poor, Extended's 1.7° fair.
    const Verdict verdict = !c.selectedError         ? c.heading.verdict
                            : *c.selectedError > 2.0 ? Verdict::kPoor
                                                     : Verdict::kFair;
    EXPECT_EQ(row.verdict, verdict);
    ASSERT_TRUE(row.heading.has_value());
    const HeadingFigure& f = *row.heading;
    EXPECT_EQ(f.finding, c.heading.finding);
    EXPECT_EQ(f.errorDegrees, c.error);
    EXPECT_EQ(f.alignedDegrees, c.aligned);
    EXPECT_EQ(f.turnedDegrees, c.turned);
    EXPECT_EQ(f.selected, c.selectedShown);
    EXPECT_EQ(f.selectedErrorDegrees, c.selectedError);
    EXPECT_EQ(f.misplacedAxes, c.misplaced);
    EXPECT_EQ(f.invertedAxes, c.inverted);
    if (!c.misplaced.empty()) {
      EXPECT_EQ(f.order, c.heading.axesFound.order);
    }
  }
}

}  // namespace
}  // namespace ahrs::presentation
