#include "workflow/calibration_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "support/calibration_recorder.h"
#include "support/synthetic_board.h"
#include "support/synthetic_samples.h"

namespace ahrs {
namespace {

using Phase = CalibrationPhase;
using Transition = testing::CalibrationRecorder::Transition;

testing::DistortedField TypicalBoard() {
  return {.center = {120, -80, 35},
          .semiAxes = {420, 500, 560},
          .tilt = {0.3, -0.2, 0.7},
          .noise = 3.0};
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { session.SetObserver(&recorder); }
  void LoadBoardSamples(int count, std::uint32_t seed = 7) {
    session.LoadSamples(testing::TumblingSamples(TypicalBoard(), count, seed));
  }
  void Capture(const std::vector<MagSample>& samples) {
    session.StartCapture();
    for (const MagSample& s : samples) session.AppendSample(s);
  }

  CalibrationSession session;
  testing::CalibrationRecorder recorder{session};
};

TEST_F(SessionTest, CaptureStopsOnTheFrameAfterTheStoreIsFullAndCalibrates) {
  const std::vector<MagSample> samples = testing::TumblingSamples(TypicalBoard(), kMaxSamples, 3);
  session.StartCapture();
  ASSERT_EQ(session.phase(), Phase::kCapturing);
  for (const MagSample& s : samples) ASSERT_TRUE(session.AppendSample(s));
  EXPECT_EQ(session.sampleCount(), kMaxSamples);
  EXPECT_TRUE(session.capturing());  // still running: the store is merely full
  EXPECT_EQ(recorder.samplesCaptured, kMaxSamples);

  EXPECT_FALSE(session.AppendSample({1, 2, 3}));  // the next frame stops the capture
  EXPECT_EQ(session.phase(), Phase::kCalibrated);
  EXPECT_EQ(session.sampleCount(), kMaxSamples);
  EXPECT_EQ(recorder.runs, 1);
  EXPECT_EQ(recorder.transitions,
            (std::vector<Transition>{{Phase::kEmpty, Phase::kCapturing},
                                     {Phase::kCapturing, Phase::kCalibrated}}));

  EXPECT_FALSE(session.AppendSample({1, 2, 3}));  // later frames are dropped
  EXPECT_EQ(session.sampleCount(), kMaxSamples);
}

TEST_F(SessionTest, ACaptureLimitEndsItOnTheFrameAfterTheLastSample) {
  const std::vector<MagSample> samples = testing::TumblingSamples(TypicalBoard(), 400, 3);
  session.StartCapture(300);
  for (const MagSample& s : samples) session.AppendSample(s);
  EXPECT_EQ(session.phase(), Phase::kCalibrated);
  EXPECT_EQ(session.sampleCount(), 300);
  EXPECT_EQ(session.store().rawSamples[299].x, samples[299].x);
}

TEST_F(SessionTest, CaptureStartEmptiesTheStoreForgetsTheCalibrationAndShowsTheInput) {
  LoadBoardSamples(500);
  ASSERT_TRUE(session.hasCalibration());
  session.SetShowInput(false);
  recorder.optionsChanges = 0;

  session.StartCapture();
  EXPECT_EQ(session.phase(), Phase::kCapturing);
  EXPECT_EQ(session.sampleCount(), 0);
  EXPECT_FALSE(session.hasCalibration());
  EXPECT_EQ(session.SelectedCorrectedSet(), nullptr);
  EXPECT_EQ(session.extendedCalibration().center[0], 0.0f);
  EXPECT_TRUE(session.options().showInput);
  EXPECT_EQ(recorder.optionsChanges, 1);
}

// How each way out of a capture leaves the store, and what a verb does in a phase that has
// no use for it: nothing.
TEST_F(SessionTest, EveryWayOutOfACaptureLeavesItsOwnPhase) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 200, 5);
  struct Case {
    const char* name;
    std::vector<MagSample> samples;
    void (*end)(CalibrationSession&);
    Phase phase;
    int count;
  } cases[] = {
      {"finished", board, [](CalibrationSession& s) { s.FinishCapture(); }, Phase::kCalibrated,
       200},
      {"finished empty", {}, [](CalibrationSession& s) { s.FinishCapture(); }, Phase::kEmpty, 0},
      {"board lost", board,
       [](CalibrationSession& s) { s.AbortCapture(CaptureAbortReason::kBoardLost); },
       Phase::kEndedUncalibrated, 200},
      {"stream broken", board,
       [](CalibrationSession& s) { s.AbortCapture(CaptureAbortReason::kStreamBroken); },
       Phase::kEndedUncalibrated, 200},
  };
  for (const Case& c : cases) {
    CalibrationSession fresh;
    testing::CalibrationRecorder seen(fresh);
    fresh.SetObserver(&seen);
    fresh.StartCapture();
    for (const MagSample& s : c.samples) fresh.AppendSample(s);
    c.end(fresh);
    EXPECT_EQ(fresh.phase(), c.phase) << c.name;
    EXPECT_EQ(fresh.sampleCount(), c.count) << c.name;
    EXPECT_EQ(fresh.hasCalibration(), c.phase == Phase::kCalibrated) << c.name;
    EXPECT_EQ(seen.runs, c.phase == Phase::kCalibrated ? 1 : 0) << c.name;
    EXPECT_TRUE(seen.refusals.empty()) << c.name;  // an empty store is never fitted
    EXPECT_EQ(seen.transitions.size(), 2u) << c.name;

    // Verbs with nothing to act on change nothing and tell nothing.
    const std::size_t told = seen.transitions.size();
    fresh.FinishCapture();
    fresh.AbortCapture(CaptureAbortReason::kBoardLost);
    EXPECT_FALSE(fresh.AppendSample({1, 2, 3}));
    EXPECT_EQ(fresh.phase(), c.phase) << c.name;
    EXPECT_EQ(fresh.sampleCount(), c.count) << c.name;
    EXPECT_EQ(seen.transitions.size(), told) << c.name;
  }
}

// Frames the stream could not vouch for go back out of a running capture; a point taken
// before the capture began stands for its start.
TEST_F(SessionTest, RollBackDropsWhatCameAfterTheCheckpoint) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 30, 5);
  const CaptureCheckpoint beforeCapture = session.Checkpoint();
  session.StartCapture();
  auto frameOf = [](const MagSample& m) {
    RawFrame f;
    f.magn = {m.x, m.y, m.z};
    return f;
  };
  for (int i = 0; i < 20; ++i) session.AppendFrame(frameOf(board[std::size_t(i)]));
  const CaptureCheckpoint confirmed = session.Checkpoint();
  for (int i = 20; i < 30; ++i) session.AppendFrame(frameOf(board[std::size_t(i)]));
  session.RollBackTo(confirmed);
  EXPECT_EQ(session.sampleCount(), 20);
  EXPECT_EQ(session.frames().size(), 20u);
  EXPECT_EQ(session.store().rawSamples[19].x, board[19].x);
  session.RollBackTo(beforeCapture);
  EXPECT_EQ(session.sampleCount(), 0);
  EXPECT_TRUE(session.frames().empty());
  EXPECT_TRUE(session.capturing());
}

TEST_F(SessionTest, NothingLoadsOrRunsWhileACaptureIsRunning) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "ahrscope-session-busy.float";
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 300, 2);
  ASSERT_TRUE(WriteSampleFile(file, board.data(), 300).succeeded());
  Capture({{1, 2, 3}, {4, 5, 6}});
  EXPECT_FALSE(session.LoadSamples(file).succeeded());
  session.LoadSamples(board);
  session.SetFilter(true);  // kept for the end of the capture, not run on half of it
  EXPECT_EQ(session.phase(), Phase::kCapturing);
  EXPECT_EQ(session.sampleCount(), 2);
  EXPECT_EQ(recorder.runs, 0);
  EXPECT_TRUE(session.options().filter);
  std::filesystem::remove(file);
}

TEST_F(SessionTest, CorrectionsMapTheSamplesOntoSpheres) {
  // noise-free, tilted: 400/500/600 about (40, -25, 60)
  const testing::DistortedField field{
      .center = {40, -25, 60}, .semiAxes = {400, 500, 600}, .tilt = {0.3, 0.5, 0.9}};
  session.LoadSamples(testing::TumblingSamples(field, 3000, 17));
  ASSERT_EQ(session.phase(), Phase::kCalibrated);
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

TEST_F(SessionTest, RefusedFitLeavesNothingOfTheEarlierRun) {
  LoadBoardSamples(300);
  ASSERT_TRUE(session.hasCalibration());

  session.LoadSamples(
      std::vector<MagSample>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}});
  EXPECT_EQ(session.phase(), Phase::kFitRefused);
  EXPECT_EQ(recorder.refusals, std::vector<std::string>{kTooFewSamplesMessage});
  EXPECT_EQ(session.fitRefusal(), kTooFewSamplesMessage);
  EXPECT_FALSE(session.hasCalibration());
  EXPECT_FALSE(session.hasRefinedCalibration());
  EXPECT_EQ(session.SelectedCorrectedSet(), nullptr);
  EXPECT_EQ(session.extendedCalibration().center[0], 0.0f);
  EXPECT_EQ(session.standardCalibration().scaleX, 0.0f);
  EXPECT_EQ(session.quality().verdict, Verdict::kPoor);
  // Switching the selection keeps the refusal.
  session.SelectCalibration(SelectedCalibration::kStandard);
  EXPECT_EQ(session.phase(), Phase::kFitRefused);

  // A later good load brings everything back.
  LoadBoardSamples(300);
  EXPECT_EQ(session.phase(), Phase::kCalibrated);
  EXPECT_EQ(session.fitRefusal(), "");
  EXPECT_EQ(session.SelectedCorrectedSet(), &session.store().standardSamples);
}

TEST_F(SessionTest, CaptureDropsReadingsThatAreNotNumbersAndSaysHowMany) {
  const std::vector<MagSample> board = testing::TumblingSamples(TypicalBoard(), 200, 5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  session.ToggleCapture();
  for (std::size_t i = 0; i < board.size(); ++i) {
    EXPECT_TRUE(session.AppendSample(board[i]));
    if (i == 50) {
      EXPECT_FALSE(session.AppendSample({nan, 1, 2}));
    } else if (i == 80) {
      EXPECT_FALSE(session.AppendSample({3, -inf, 2}));
      EXPECT_FALSE(session.AppendSample({3, 4, inf}));
    }
  }
  EXPECT_EQ(session.droppedReadings(), 3);
  EXPECT_TRUE(recorder.notes.empty());  // said once, when the capture ends
  session.ToggleCapture();
  EXPECT_EQ(session.store().sampleCount, 200);
  ASSERT_EQ(recorder.notes.size(), 1u);
  EXPECT_EQ(recorder.notes[0], "3 readings were not a finite number and dropped");
  EXPECT_EQ(session.phase(), Phase::kCalibrated);

  // What was kept saves and loads back bit for bit.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "ahrscope-session-dropped.float";
  ASSERT_TRUE(session.SaveSamples(file).succeeded());
  CalibrationSession other;
  ASSERT_EQ(other.LoadSamples(file).status, SampleFileStatus::kOk);
  std::filesystem::remove(file);
  ASSERT_EQ(other.store().sampleCount, 200);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(std::memcmp(&other.store().rawSamples[i], &board[i], sizeof(MagSample)), 0) << i;
  }

  session.ToggleCapture();  // a new capture starts counting afresh
  EXPECT_EQ(session.droppedReadings(), 0);
}

TEST_F(SessionTest, RefinedCalibrationIsFittedCorrectedAndSelectable) {
  LoadBoardSamples(1500);
  ASSERT_TRUE(session.hasRefinedCalibration()) << session.refinedFit().status;
  const SampleStore& store = session.store();
  const ExtendedCalibration& refined = session.refinedFit().calibration;
  EXPECT_EQ(store.refinedSamples[7].x,
            CalibrationSession::CorrectEllipsoid(refined, store.inputSamples[7]).x);
  EXPECT_EQ(session.quality().verdict, Verdict::kGood);
  EXPECT_LE(session.quality().spread,
            static_cast<double>(
                CorrectedSpread(store.inputSamples.data(), 1500, session.extendedCalibration())));

  session.SelectCalibration(SelectedCalibration::kRefined);
  EXPECT_FALSE(session.options().showExtended);
  EXPECT_FALSE(session.options().showStandard);
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kRefined);
  EXPECT_EQ(session.SelectedCorrectedSet(), &store.refinedSamples);
  session.SelectCalibration(SelectedCalibration::kStandard);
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
  EXPECT_GT(recorder.optionsChanges, 0);
  session.SelectCalibration(SelectedCalibration::kExtended);  // the operator switches back
  session.SetFilter(true);  // a rerun of the same samples keeps the choice
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kExtended);

  session.SelectCalibration(SelectedCalibration::kRefined);
  // The refined fit of these runs off; the capture determines a simpler model, which the
  // refined calibration then is, and says so.
  session.LoadSamples(cap);
  ASSERT_TRUE(session.hasCalibration());
  ASSERT_TRUE(session.modelChoice());
  EXPECT_NE(session.modelChoice()->chosen, MagnetometerModel::kRefined);
  EXPECT_FALSE(session.modelChoice()->figures(MagnetometerModel::kRefined).available);
  EXPECT_TRUE(session.hasRefinedCalibration());
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kRefined);
  EXPECT_NE(session.CalibrationChoiceText().find("no refined fit"), std::string::npos)
      << session.CalibrationChoiceText();
  std::filesystem::remove(good);
  std::filesystem::remove(cap);
}

TEST_F(SessionTest, FilterSwitchedTwiceRestoresTheCorrectedSets) {
  testing::DistortedField field = TypicalBoard();
  field.spikeChance = 0.05;
  field.spikeSize = 1.5;
  session.LoadSamples(testing::TumblingSamples(field, 1000, 11));
  const SampleStore& store = session.store();
  const std::vector<MagSample> extendedBefore(store.extendedSamples.begin(),
                                              store.extendedSamples.begin() + 1000);
  const float ratioBefore = session.MeasureRatio(store.extendedSamples).ratio;

  session.SetFilter(true);
  EXPECT_EQ(recorder.runs, 2);
  EXPECT_LT(session.MeasureRatio(store.extendedSamples).ratio, ratioBefore);  // glitches gone

  session.SetFilter(false);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(std::memcmp(&store.extendedSamples[i], &extendedBefore[i], sizeof(MagSample)), 0);
  }
  session.SetFilter(false);  // no change, no run
  EXPECT_EQ(recorder.runs, 3);
}

TEST_F(SessionTest, RadiusRatioMeasuresTheInnerSamplesOnly) {
  struct Case {
    std::vector<MagSample> samples;
    float ratio;
    int shortest, longest;
  } cases[] = {
      {{}, 1.0f, -1, -1},
      {{{3, 0, 0}}, 0.0f, -1, -1},
      {{{3, 0, 0}, {0, 4, 0}}, 0.0f, -1, -1},
      {{{3, 0, 0}, {0, 4, 0}, {0, 0, 5}}, 1.0f, 1, 1},  // both ends on the middle sample
      // The first sample is the shortest and the last the longest of all: ignored.
      {{{0, 0, 1}, {2, 0, 0}, {0, 5, 0}, {0, 0, 4}, {0, 0, 100}}, 2.5f, 1, 2},
      {{{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 1.0f, 1, -1},  // a zero length rates 1: no longest
      // Equal lengths: the earliest sample keeps each end.
      {{{9, 9, 9}, {0, 3, 0}, {3, 0, 0}, {0, 0, 6}, {6, 0, 0}, {9, 9, 9}}, 2.0f, 1, 3},
  };
  for (const Case& c : cases) {
    CalibrationSession fresh;
    fresh.LoadSamples(c.samples);
    const RadiusRange r = fresh.MeasureRatio(fresh.store().rawSamples);
    EXPECT_EQ(r.ratio, c.ratio) << c.samples.size() << " samples";
    EXPECT_EQ(r.shortest, c.shortest) << c.samples.size() << " samples";
    EXPECT_EQ(r.longest, c.longest) << c.samples.size() << " samples";
  }
}

TEST_F(SessionTest, SelectionsExcludeEachOtherAndMayAllBeCleared) {
  LoadBoardSamples(1000);
  const SampleStore& store = session.store();
  EXPECT_EQ(session.SelectedCorrectedSet(), &store.extendedSamples);
  session.SetCalibrationShown(SelectedCalibration::kStandard, true);
  EXPECT_EQ(session.options(), (CalibrationOptions{.showStandard = true, .showExtended = false}));
  EXPECT_EQ(session.SelectedCorrectedSet(), &store.standardSamples);
  session.SetCalibrationShown(SelectedCalibration::kStandard, false);  // the only one checked
  EXPECT_EQ(session.selectedCalibration(), SelectedCalibration::kNone);
  EXPECT_EQ(session.SelectedCorrectedSet(), nullptr);

  // Remembered options never select two at once.
  session.RestoreOptions({.showStandard = true, .showExtended = true, .showRefined = true});
  EXPECT_EQ(session.options(), (CalibrationOptions{.showStandard = false, .showExtended = true}));
}

// A capture that sets the board down on every face: the session calibrates the whole
// board when it ends, forgets that result with the samples, and a frame log saved from it
// loads back to the same result.
TEST_F(SessionTest, WholeBoardCaptureIsCalibratedOnFinishSavedAndLoadedBack) {
  const FrameLog frames = testing::MakeBoardFrames(testing::SyntheticBoard{});
  session.StartCapture();
  for (const RawFrame& f : frames) session.AppendFrame(f);
  EXPECT_FALSE(session.boardCalibration()) << "nothing before the capture ends";
  session.FinishCapture();
  ASSERT_TRUE(session.boardCalibration());
  const BoardCalibration& board = *session.boardCalibration();
  EXPECT_TRUE(board.accelerometer.usable()) << board.accelerometer.status;
  EXPECT_EQ(board.accelerometer.verdict, Verdict::kGood) << board.accelerometer.advice;
  EXPECT_TRUE(board.gyroscope.usable()) << board.gyroscope.status;

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "ahrscope-session-board.csv";
  ASSERT_TRUE(session.SaveFrames(path).ok);
  CalibrationSession loaded;
  testing::CalibrationRecorder loadedRecorder{loaded};
  loaded.SetObserver(&loadedRecorder);
  std::vector<std::string> notes;
  const FrameFileResult read = loaded.LoadFrames(path, &notes);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(loaded.frames().size(), frames.size());
  EXPECT_EQ(loaded.sampleCount(), static_cast<int>(frames.size()));
  ASSERT_TRUE(loaded.boardCalibration());
  EXPECT_EQ(loaded.boardCalibration()->accelerometer.intervals, board.accelerometer.intervals);
  EXPECT_EQ(loaded.boardCalibration()->gyroscope.verdict, board.gyroscope.verdict);
  EXPECT_FALSE(loadedRecorder.transitions.empty()) << "the load is a calibration run";

  // A file that cannot be read changes nothing; sample files have no whole-board result.
  EXPECT_FALSE(loaded.LoadFrames(path.string() + ".missing", nullptr).ok);
  EXPECT_TRUE(loaded.boardCalibration());
  LoadBoardSamples(300);
  EXPECT_FALSE(session.boardCalibration());
  session.StartCapture();
  EXPECT_FALSE(session.LoadFrames(path, nullptr).ok) << "not into a running capture";
  EXPECT_EQ(session.sampleCount(), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace ahrs
