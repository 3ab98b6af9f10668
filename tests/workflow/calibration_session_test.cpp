#include "workflow/calibration_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "support/synthetic_samples.h"
#include "workflow/headless_host.h"
#include "workflow/number_format.h"
#include "workflow/point_clouds.h"

namespace ahrs {
namespace {

long double Length(const Vec3f& p) {
  return std::sqrt(static_cast<long double>(p.x) * p.x + static_cast<long double>(p.y) * p.y +
                   static_cast<long double>(p.z) * p.z);
}

testing::DistortedField TypicalBoard() {
  return {.center = {120, -80, 35},
          .semiAxes = {420, 500, 560},
          .tilt = {0.3, -0.2, 0.7},
          .noise = 3.0};
}

class SessionTest : public ::testing::Test {
 protected:
  void Put(const std::vector<MagSample>& samples) {
    std::copy(samples.begin(), samples.end(), session.store().rawSamples.begin());
    session.store().sampleCount = static_cast<int>(samples.size());
  }
  void PutBoardSamples(int count, std::uint32_t seed = 7) {
    Put(testing::TumblingSamples(TypicalBoard(), count, seed));
  }

  HeadlessCalibrationHost host;
  CalibrationSession session{host};
};

TEST_F(SessionTest, CaptureStopsOnTheFrameAfterTheStoreIsFullAndCalibrates) {
  const std::vector<MagSample> samples = testing::TumblingSamples(TypicalBoard(), kMaxSamples, 3);
  session.ToggleCapture();
  ASSERT_TRUE(session.store().captureActive);
  for (const MagSample& s : samples) ASSERT_TRUE(session.AppendCapturedSample(s.x, s.y, s.z));
  EXPECT_EQ(session.store().sampleCount, kMaxSamples);
  EXPECT_TRUE(session.store().captureActive);  // still running: the store is merely full
  EXPECT_EQ(host.input.positions().size(), std::size_t(kMaxSamples));

  EXPECT_FALSE(session.AppendCapturedSample(1, 2, 3));  // the next frame stops the capture
  EXPECT_FALSE(session.store().captureActive);
  EXPECT_EQ(host.startCaption, "Start");
  EXPECT_EQ(session.store().sampleCount, kMaxSamples);
  EXPECT_EQ(session.lastFitStatus(), "");
  EXPECT_EQ(host.extended.positions().size(), std::size_t(kMaxSamples));
  EXPECT_EQ(host.input.colours().front(), kInputColour);  // rebuilt by the run

  EXPECT_FALSE(session.AppendCapturedSample(1, 2, 3));  // later frames are dropped
  EXPECT_EQ(session.store().sampleCount, kMaxSamples);
}

TEST_F(SessionTest, CaptureStartEmptiesInputAndExtendedCloudsAndResetsTheRawScale) {
  PutBoardSamples(500);
  session.RunCalibration();
  ASSERT_EQ(session.lastFitStatus(), "");
  const long double standardScale = session.store().standardDisplayScale;
  ASSERT_NE(session.store().rawDisplayScale, kInitialDisplayScale);
  session.options().showInput = false;

  session.SetCaptureState(true);
  EXPECT_EQ(session.store().sampleCount, 0);
  EXPECT_TRUE(host.input.positions().empty());
  EXPECT_TRUE(host.extended.positions().empty());
  EXPECT_EQ(host.standard.positions().size(), 500u);  // kept, hidden while capturing
  EXPECT_EQ(session.store().rawDisplayScale, kInitialDisplayScale);
  EXPECT_EQ(session.store().standardDisplayScale, standardScale);
  EXPECT_TRUE(session.options().showInput);
  EXPECT_EQ(host.startCaption, "Stop");

  // Captured points are yellow at the start-up scale, not at the last run's.
  ASSERT_TRUE(session.AppendCapturedSample(100.0f, -200.0f, 300.0f));
  EXPECT_EQ(host.input.colours().back(), kCaptureColour);
  EXPECT_EQ(host.input.positions().back(),
            (Vec3f{static_cast<float>(0.0019L * 100), static_cast<float>(0.0019L * -200),
                   static_cast<float>(0.0019L * 300)}));
}

TEST_F(SessionTest, StoppingWithoutSamplesRunsNothing) {
  session.SetCaptureState(true);
  const int refreshes = host.controlRefreshes;
  session.SetCaptureState(false);
  EXPECT_EQ(session.store().sampleCount, 0);
  EXPECT_FALSE(session.store().captureActive);
  EXPECT_TRUE(host.loadButtonShown);
  EXPECT_EQ(host.warnings, 0);  // a run would have refused 0 samples
  EXPECT_TRUE(host.input.positions().empty());
  EXPECT_TRUE(host.extended.positions().empty());
  EXPECT_EQ(host.controlRefreshes, refreshes + 1);
  EXPECT_FALSE(session.AppendCapturedSample(1, 2, 3));  // no capture, nothing stored
}

TEST_F(SessionTest, RunNormalisesTheCorrectedClouds) {
  PutBoardSamples(2000);
  session.RunCalibration();
  ASSERT_EQ(session.lastFitStatus(), "");
  const SampleStore& store = session.store();

  for (int i = 0; i < 2000; ++i) {  // no filter: the input is the raw set
    ASSERT_EQ(store.inputSamples[std::size_t(i)].x, store.rawSamples[std::size_t(i)].x);
  }
  long double sum = 0;
  for (const Vec3f& p : host.extended.positions()) sum += Length(p);
  EXPECT_NEAR(static_cast<double>(sum / 2000), 1.0, 1e-6);

  long double shortest = 1e9, longest = 0;
  for (const Vec3f& p : host.standard.positions()) {
    shortest = std::min(shortest, Length(p));
    longest = std::max(longest, Length(p));
  }
  EXPECT_NEAR(static_cast<double>(shortest + longest), 2.0, 1e-6);

  // The raw points are drawn at the extended cloud's scale, in one colour.
  ASSERT_EQ(host.input.positions().size(), 2000u);
  EXPECT_EQ(host.input.positions()[5],
            ScaledPosition(store.inputSamples[5], store.rawDisplayScale));
  EXPECT_EQ(host.input.colours().size(), 2000u);
  EXPECT_EQ(host.repaints, 1);
  // A good fit of a noisy ellipsoid: most corrected points on the sphere band.
  int onSphere = 0;
  for (const Rgba& c : host.extended.colours()) onSphere += c == kOnSphereColour;
  EXPECT_GT(onSphere, 1500);
  EXPECT_EQ(host.resultText.substr(0, 20), "2000 p\r\nRmax/Rmin: 1");
}

TEST_F(SessionTest, CorrectionsMapTheSamplesOntoSpheres) {
  // noise-free, tilted: 400/500/600 about (40, -25, 60)
  const testing::DistortedField field{
      .center = {40, -25, 60}, .semiAxes = {400, 500, 600}, .tilt = {0.3, 0.5, 0.9}};
  Put(testing::TumblingSamples(field, 3000, 17));
  session.RunCalibration();
  ASSERT_EQ(session.lastFitStatus(), "");
  const SampleStore& store = session.store();
  for (int i = 0; i < 3000; ++i) {
    const MagSample& e = store.extendedSamples[std::size_t(i)];
    ASSERT_NEAR(std::hypot(e.x, e.y, e.z), 400.0, 0.01) << "sample " << i;
  }
  // Standard: each axis's observed range becomes -100..+100.
  float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
  for (int i = 0; i < 3000; ++i) {
    const MagSample& s = store.standardSamples[std::size_t(i)];
    const float v[3] = {s.x, s.y, s.z};
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min(low[k], v[k]);
      high[k] = std::max(high[k], v[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(low[k], -100.0f, 1e-3f) << "axis " << k;
    EXPECT_NEAR(high[k], 100.0f, 1e-3f) << "axis " << k;
  }
}

TEST_F(SessionTest, RefusedFitLeavesNothingOfTheEarlierRunOnShow) {
  PutBoardSamples(300);
  session.RunCalibration();
  ASSERT_TRUE(session.hasCalibration());
  ASSERT_FALSE(host.extended.positions().empty());

  Put({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}});
  const int hides = host.lineHides;
  session.RunCalibration();
  EXPECT_EQ(host.warnings, 1);
  EXPECT_EQ(host.lastWarning, kTooFewSamplesMessage);
  EXPECT_EQ(session.lastFitStatus(), kTooFewSamplesMessage);
  EXPECT_FALSE(session.hasCalibration());
  EXPECT_FALSE(session.hasRefinedCalibration());
  // The screen shows the samples now in the store and no calibration of other samples.
  EXPECT_TRUE(host.extended.positions().empty());
  EXPECT_TRUE(host.standard.positions().empty());
  EXPECT_TRUE(host.refined.positions().empty());
  ASSERT_EQ(host.input.positions().size(), 5u);
  EXPECT_EQ(host.input.positions()[4], ScaledPosition({2, 2, 2}, kInitialDisplayScale));
  EXPECT_EQ(host.resultText, std::string("5 p\r\n") + kFitRefusedText);
  EXPECT_GT(host.lineHides, hides);
  EXPECT_EQ(session.extendedCalibration().center[0], 0.0f);
  EXPECT_EQ(session.quality().verdict, Verdict::kPoor);
  // Switching boxes keeps showing the refusal.
  session.options().showStandard = true;
  session.StandardOptionChanged();
  EXPECT_EQ(host.resultText, std::string("5 p\r\n") + kFitRefusedText);

  // A later good run brings everything back.
  PutBoardSamples(300);
  session.options().showExtended = true;
  session.ExtendedOptionChanged();
  session.RunCalibration();
  EXPECT_TRUE(session.hasCalibration());
  EXPECT_EQ(host.extended.positions().size(), 300u);
  EXPECT_EQ(host.resultText.substr(0, 18), "300 p\r\nRmax/Rmin: ");
}

TEST_F(SessionTest, CaptureDropsReadingsThatAreNotNumbersAndSaysHowMany) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 200, 5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  session.ToggleCapture();
  for (std::size_t i = 0; i < board.size(); ++i) {
    EXPECT_TRUE(session.AppendCapturedSample(board[i].x, board[i].y, board[i].z));
    if (i == 50) {
      EXPECT_FALSE(session.AppendCapturedSample(nan, 1, 2));
    } else if (i == 80) {
      EXPECT_FALSE(session.AppendCapturedSample(3, -inf, 2));
      EXPECT_FALSE(session.AppendCapturedSample(3, 4, inf));
    }
  }
  EXPECT_EQ(session.droppedReadings(), 3);
  EXPECT_TRUE(host.notes.empty());  // said once, when the capture ends
  session.ToggleCapture();
  EXPECT_EQ(session.store().sampleCount, 200);
  ASSERT_EQ(host.notes.size(), 1u);
  EXPECT_EQ(host.notes[0], "3 readings were not a finite number and dropped");
  EXPECT_EQ(session.lastFitStatus(), "");

  // What was kept saves and loads back bit for bit.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "ahrscope-session-dropped.float";
  ASSERT_TRUE(session.SaveSamples(file).succeeded());
  HeadlessCalibrationHost otherHost;
  CalibrationSession other(otherHost);
  ASSERT_EQ(other.LoadSamples(file).status, SampleFileStatus::kOk);
  std::filesystem::remove(file);
  ASSERT_EQ(other.store().sampleCount, 200);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(std::memcmp(&other.store().rawSamples[i], &board[i], sizeof(MagSample)), 0) << i;
  }

  session.ToggleCapture();  // a new capture starts counting afresh
  EXPECT_EQ(session.droppedReadings(), 0);
}

TEST_F(SessionTest, RefinedCalibrationIsFittedCorrectedDrawnAndSelectable) {
  PutBoardSamples(1500);
  session.RunCalibration();
  ASSERT_TRUE(session.hasRefinedCalibration()) << session.refinedFit().status;
  const SampleStore& store = session.store();
  const ExtendedCalibration& refined = session.refinedFit().calibration;
  EXPECT_EQ(store.refinedSamples[7].x,
            CalibrationSession::CorrectEllipsoid(refined, store.inputSamples[7]).x);
  ASSERT_EQ(host.refined.positions().size(), 1500u);
  long double sum = 0;
  for (const Vec3f& p : host.refined.positions()) sum += Length(p);
  EXPECT_NEAR(static_cast<double>(sum / 1500), 1.0, 1e-6);
  EXPECT_EQ(session.quality().verdict, Verdict::kGood);
  EXPECT_LE(session.quality().spread,
            static_cast<double>(
                CorrectedSpread(store.inputSamples.data(), 1500, session.extendedCalibration())));

  session.options().showRefined = true;
  session.RefinedOptionChanged();
  EXPECT_FALSE(session.options().showExtended);
  EXPECT_FALSE(session.options().showStandard);
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kRefined);
  const float ratio = session.RadiusRatio(store.refinedSamples);
  EXPECT_EQ(host.resultText, "1500 p\r\nRmax/Rmin: " + FormatRatio(ratio, "."));
  // The line ends sit on the refined cloud's scale.
  EXPECT_NEAR(static_cast<double>(Length(host.lineNodes[2])), 1.0, 0.05);
  session.options().showStandard = true;
  session.StandardOptionChanged();
  EXPECT_FALSE(session.options().showRefined);
}

TEST_F(SessionTest, NewSamplesShowTheRefinedCalibrationWhenAskedAndItExists) {
  const std::filesystem::path good =
      std::filesystem::temp_directory_path() / "ahrscope-session-good.float";
  const std::filesystem::path cap =
      std::filesystem::temp_directory_path() / "ahrscope-session-cap.float";
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 800, 3);
  ASSERT_TRUE(WriteSampleFile(good, board.data(), 800).succeeded());
  // A noisy upper half of a weak field: Extended fits it, the refined fit runs off and is
  // refused.
  const testing::DistortedField weak{
      .center = {300, -150, 200}, .semiAxes = {170, 160, 150}, .tilt = {0.3, 0.2, 0.1}, .noise = 6};
  std::vector<MagSample> half;
  for (const MagSample& s : testing::TumblingSamples(weak, 6000, 11)) {
    if (s.z > 200) half.push_back(s);
  }
  ASSERT_TRUE(WriteSampleFile(cap, half.data(), static_cast<int>(half.size())).succeeded());

  session.LoadSamples(good);  // not asked: the selection stays
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kExtended);

  session.SetSelectRefinedWhenFitted(true);
  session.LoadSamples(good);
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kRefined);
  EXPECT_GT(host.optionsChanges, 0);
  session.options().showExtended = true;  // the operator switches back
  session.ExtendedOptionChanged();
  session.options().filter = true;
  session.FilterOptionChanged();  // a rerun of the same samples keeps the choice
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kExtended);

  session.options().showRefined = true;
  session.RefinedOptionChanged();
  session.LoadSamples(cap);  // no refined calibration for these: Extended stands
  ASSERT_TRUE(session.hasCalibration());
  EXPECT_FALSE(session.hasRefinedCalibration());
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kExtended);
  std::filesystem::remove(good);
  std::filesystem::remove(cap);
}

TEST_F(SessionTest, FilterClickedTwiceRestoresTheClouds) {
  testing::DistortedField field = TypicalBoard();
  field.spikeChance = 0.05;
  field.spikeSize = 1.5;
  Put(testing::TumblingSamples(field, 1000, 11));
  session.RunCalibration();
  const std::vector<Vec3f> extendedBefore = host.extended.positions();
  const std::vector<Vec3f> standardBefore = host.standard.positions();
  const std::string textBefore = host.resultText;

  session.options().filter = true;
  session.FilterOptionChanged();
  EXPECT_NE(host.extended.positions(), extendedBefore);
  EXPECT_NE(host.resultText, textBefore);  // the glitches are gone: a better ratio

  session.options().filter = false;
  session.FilterOptionChanged();
  EXPECT_EQ(host.extended.positions(), extendedBefore);
  EXPECT_EQ(host.standard.positions(), standardBefore);
  EXPECT_EQ(host.resultText, textBefore);
}

TEST_F(SessionTest, RadiusRatioMeasuresTheInnerSamplesOnly) {
  struct Case {
    std::vector<MagSample> samples;
    float ratio;
    int lineMoves;
  } cases[] = {
      {{}, 1.0f, 0},
      {{{3, 0, 0}}, 0.0f, 0},
      {{{3, 0, 0}, {0, 4, 0}}, 0.0f, 0},
      {{{3, 0, 0}, {0, 4, 0}, {0, 0, 5}}, 1.0f, 2},  // both ends on the middle sample
      // The first sample is the shortest and the last the longest of all: ignored.
      {{{0, 0, 1}, {2, 0, 0}, {0, 5, 0}, {0, 0, 4}, {0, 0, 100}}, 2.5f, 2},
      {{{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 1.0f, 1},  // a zero length rates 1: no longest
      // Equal lengths: the earliest sample keeps each end.
      {{{9, 9, 9}, {0, 3, 0}, {3, 0, 0}, {0, 0, 6}, {6, 0, 0}, {9, 9, 9}}, 2.0f, 2},
  };
  session.store().rawDisplayScale = 0.5L;
  for (const Case& c : cases) {
    Put(c.samples);
    std::copy(c.samples.begin(), c.samples.end(), session.store().extendedSamples.begin());
    host.lineMoves = 0;
    host.lineNodes = {};
    EXPECT_EQ(session.RadiusRatio(session.store().extendedSamples), c.ratio)
        << c.samples.size() << " samples";
    EXPECT_EQ(host.lineMoves, c.lineMoves) << c.samples.size() << " samples";
  }
  // Node 0 on the shortest inner sample, node 2 on the longest, at the extended scale.
  Put({{0, 0, 1}, {2, 0, 0}, {0, 5, 0}, {0, 0, 4}, {0, 0, 100}});
  std::copy_n(session.store().rawSamples.begin(), 5, session.store().extendedSamples.begin());
  session.RadiusRatio(session.store().extendedSamples);
  EXPECT_EQ(host.lineNodes[0], (Vec3f{1.0f, 0, 0}));
  EXPECT_EQ(host.lineNodes[2], (Vec3f{0, 2.5f, 0}));
  Put({{9, 9, 9}, {0, 3, 0}, {3, 0, 0}, {0, 0, 6}, {6, 0, 0}, {9, 9, 9}});
  std::copy_n(session.store().rawSamples.begin(), 6, session.store().extendedSamples.begin());
  session.RadiusRatio(session.store().extendedSamples);
  EXPECT_EQ(host.lineNodes[0], (Vec3f{0, 1.5f, 0}));
  EXPECT_EQ(host.lineNodes[2], (Vec3f{0, 0, 3.0f}));
}

TEST_F(SessionTest, ResultTextShowsCountAndRatioWithTheSessionSeparator) {
  session.SetDecimalSeparator(",");
  session.UpdateResultText();
  EXPECT_EQ(host.resultText, "0 p\r\nRmax/Rmin: 1,000");
}

TEST_F(SessionTest, SelectionBoxesExcludeEachOther) {
  PutBoardSamples(1000);
  session.RunCalibration();
  const std::string extendedText = host.resultText;

  session.options().showStandard = true;  // the window stores the click, then calls us
  session.StandardOptionChanged();
  EXPECT_FALSE(session.options().showExtended);
  EXPECT_GT(host.optionsChanges, 0);
  const float standardRatio = session.RadiusRatio(session.store().standardSamples);
  EXPECT_EQ(host.resultText, "1000 p\r\nRmax/Rmin: " + FormatRatio(standardRatio, "."));
  EXPECT_NE(host.resultText, extendedText);

  session.options().showExtended = true;
  session.ExtendedOptionChanged();
  EXPECT_FALSE(session.options().showStandard);
  EXPECT_EQ(host.resultText, extendedText);

  session.options().showExtended = false;  // unchecking the only checked box
  session.ExtendedOptionChanged();
  EXPECT_EQ(host.lineHides, 1);
  EXPECT_EQ(host.resultText, "1000 p\r\nRmax/Rmin: 1.000");
}

TEST(CloudBands, LimitsBelongToTheSphereBand) {
  EXPECT_EQ(ColourForLength(1.01L), kOnSphereColour);
  EXPECT_EQ(ColourForLength(std::nextafter(1.01L, 2.0L)), kOutsideColour);
  EXPECT_EQ(ColourForLength(kSphereInnerLimit), kOnSphereColour);
  EXPECT_EQ(ColourForLength(std::nextafter(kSphereInnerLimit, 0.0L)), kInsideColour);
  EXPECT_EQ(ColourForLength(1.0L), kOnSphereColour);
}

TEST(CloudFill, PointsAreTheSamplesTimesTheScaleRoundedToFloat) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 1000, 2);
  auto set = std::make_unique<SampleStore::SampleSet>();
  std::copy(board.begin(), board.end(), set->begin());
  PointCloud cloud;
  long double scale = 0.0L;
  FillExtendedCloud(cloud, *set, 1000, scale);
  const float factor = static_cast<float>(scale);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(cloud.positions()[i],
              (Vec3f{board[i].x * factor, board[i].y * factor, board[i].z * factor}))
        << i;
  }
}

TEST(CloudFill, ZeroLengthSetsLeaveTheCloudEmptyAndTheScaleAlone) {
  auto zeros = std::make_unique<SampleStore::SampleSet>();
  PointCloud cloud;
  cloud.Append(kInputColour, {1, 1, 1});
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

}  // namespace
}  // namespace ahrs
