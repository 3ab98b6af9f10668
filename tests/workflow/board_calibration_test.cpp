#include "workflow/board_calibration.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/synthetic_board.h"

namespace ahrs {
namespace {

using testing::MakeBoardFrames;
using testing::SyntheticBoard;

// A board whose accelerometer axes differ in offset and gain, turned through twelve poses
// with the hand's jerks in between: the raw extremes miss, the fit must not.
SyntheticBoard SkewedBoard() {
  SyntheticBoard b;
  b.accelOffset = {7.3, -11.6, 4.2};
  b.accelGain = {262.0, 249.0, 255.5};
  b.accelNoise = 1.5;
  b.gyroOffset = {-42.0, 96.3, -18.4};
  b.gyroNoise = 1.2;
  b.seed = 7;
  return b;
}

TEST(BoardCalibrationTest, RecoversOffsetsAndScalesWhereTheRawExtremesMiss) {
  for (std::uint32_t seed : {7u, 8u, 9u, 10u, 11u}) {
    SCOPED_TRACE(seed);
    SyntheticBoard board = SkewedBoard();
    board.seed = seed;
    const FrameLog frames = MakeBoardFrames(board);
    const BoardCalibration result = CalibrateBoard(frames);
    const AccelerometerCalibration& a = result.accelerometer;
    ASSERT_TRUE(a.usable()) << a.status;
    EXPECT_EQ(a.verdict, Verdict::kGood) << a.advice;
    EXPECT_EQ(a.faces, (std::array<bool, 6>{true, true, true, true, true, true}));
    EXPECT_GE(a.intervals, 12);

    double worstExtremesError = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(a.offset[k], board.accelOffset[k], 0.5) << "axis " << k;
      // The firmware's calibrated value at 1 g along the axis.
      const double oneG = (board.accelOffset[k] + board.accelGain[k] - a.offset[k]) * a.scale[k];
      EXPECT_NEAR(oneG / kFirmwareGravity, 1.0, 0.003) << "axis " << k;

      float lo = frames.front().accel[k], hi = lo;
      for (const RawFrame& f : frames) {
        lo = std::min(lo, f.accel[k]);
        hi = std::max(hi, f.accel[k]);
      }
      worstExtremesError =
          std::max(worstExtremesError, std::fabs((hi - lo) / 2.0 / board.accelGain[k] - 1.0));
    }
    EXPECT_GT(worstExtremesError, 0.005) << "the jerks should push the raw extremes out";
    EXPECT_LT(a.residual, 0.002);
    // Square axes: the tilted poses determine the angles, and none stands out of its
    // uncertainty.
    EXPECT_TRUE(a.crossAxisDetermined) << a.crossAxisUncertainty;
    EXPECT_FALSE(a.crossAxisMeasured) << a.crossAxisDegrees << " +- " << a.crossAxisUncertainty;

    const GyroscopeCalibration& g = result.gyroscope;
    ASSERT_TRUE(g.usable()) << g.status;
    EXPECT_EQ(g.verdict, Verdict::kGood) << g.advice;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(g.offset[k], board.gyroOffset[k], 0.5);
    EXPECT_GE(g.stillSeconds, 15.0);
    EXPECT_LT(g.spread, 0.5);
  }
}

TEST(BoardCalibrationTest, FramesStampedInBatchesAsASerialReadDeliversThem) {
  // A program that reads the line every 50 ms may give each read's frames one arrival time:
  // most gaps between frames are then 0, and the still moments must be found all the same.
  const FrameLog frames = MakeBoardFrames(SkewedBoard());
  FrameLog batched = frames;
  for (RawFrame& f : batched) f.t = std::floor(f.t / 0.05) * 0.05;
  const BoardCalibration exact = CalibrateBoard(frames);
  const BoardCalibration result = CalibrateBoard(batched);
  ASSERT_TRUE(result.accelerometer.usable()) << result.accelerometer.status;
  ASSERT_TRUE(result.gyroscope.usable()) << result.gyroscope.status;
  EXPECT_EQ(result.accelerometer.verdict, Verdict::kGood) << result.accelerometer.advice;
  EXPECT_EQ(result.accelerometer.faces, exact.accelerometer.faces);
  EXPECT_NEAR(result.gyroscope.stillSeconds, exact.gyroscope.stillSeconds, 1.0);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(result.accelerometer.offset[k], exact.accelerometer.offset[k], 0.3);
    EXPECT_NEAR(result.gyroscope.offset[k], exact.gyroscope.offset[k], 0.3);
  }
}

TEST(BoardCalibrationTest, NoCrossAxisAngleFromTheSixFacesAlone) {
  // Gravity only along the axes leaves the angles between them free: the full fit then
  // converges on any angle, and none may be reported.
  SyntheticBoard board = SkewedBoard();
  board.poses = testing::SixFaces();
  board.poses.insert(board.poses.end(), board.poses.begin(), board.poses.end());
  const AccelerometerCalibration a = CalibrateBoard(MakeBoardFrames(board)).accelerometer;
  ASSERT_TRUE(a.usable()) << a.status;
  EXPECT_FALSE(a.crossAxisDetermined) << a.crossAxisDegrees << " +- " << a.crossAxisUncertainty;
  EXPECT_FALSE(a.crossAxisMeasured);
}

TEST(BoardCalibrationTest, NewerBoardsInRadiansAndTwoHundredFiftyCountsPerG) {
  SyntheticBoard b = SkewedBoard();
  b.accelGain = {250.0, 247.0, 253.0};
  b.gyroPerDegree = 3.14159265358979 / 180.0;
  b.gyroOffset = {0.012, -0.031, 0.004};
  b.gyroNoise = 0.0015;
  b.wholeCounts = false;
  const BoardCalibration result = CalibrateBoard(MakeBoardFrames(b));
  EXPECT_TRUE(result.still.units.gyroInRadians);
  EXPECT_NEAR(result.still.units.countsPerG, 250.0, 10.0);  // |a| of the first hold
  ASSERT_TRUE(result.accelerometer.usable()) << result.accelerometer.status;
  EXPECT_EQ(result.accelerometer.verdict, Verdict::kGood) << result.accelerometer.advice;
  ASSERT_TRUE(result.gyroscope.usable()) << result.gyroscope.status;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(result.gyroscope.offset[k], b.gyroOffset[k], 0.0005);
  }
}

// Verdicts and advice for the ways a capture goes wrong.
struct VerdictCase {
  const char* name;
  void (*shape)(SyntheticBoard&);
  Verdict accelerometer;
  const char* accelAdvice;  // a part of the advice
  Verdict gyroscope;
  const char* gyroAdvice;
};

class BoardVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BoardVerdictTest, VerdictAndAdvice) {
  const VerdictCase& c = GetParam();
  SyntheticBoard b = SkewedBoard();
  c.shape(b);
  const BoardCalibration result = CalibrateBoard(MakeBoardFrames(b));
  EXPECT_EQ(result.accelerometer.verdict, c.accelerometer)
      << result.accelerometer.status << " / " << result.accelerometer.advice;
  EXPECT_NE(result.accelerometer.advice.find(c.accelAdvice), std::string::npos)
      << result.accelerometer.advice;
  EXPECT_EQ(result.gyroscope.verdict, c.gyroscope)
      << result.gyroscope.status << " / " << result.gyroscope.advice;
  EXPECT_NE(result.gyroscope.advice.find(c.gyroAdvice), std::string::npos)
      << result.gyroscope.advice;
  // A refusal never carries numbers the report could print.
  if (!result.accelerometer.usable()) {
    EXPECT_EQ(result.accelerometer.max[0], 0.0f);
  }
}

const VerdictCase kVerdictCases[] = {
    {"GoodHeldCapture", [](SyntheticBoard&) {}, Verdict::kGood, "", Verdict::kGood, ""},
    {"ContinuousTumble",
     [](SyntheticBoard& b) {
       b.firstHold = 0.0;
       b.hold = 0.0;
     },
     Verdict::kPoor, "no still moments: set the board down and hold it for 2 s", Verdict::kPoor,
     "no still moments"},
    {"MissingFace",
     [](SyntheticBoard& b) {
       b.poses = {{0, 0, 1},  {1, 0, 0},     {0, 1, 0},     {-1, 0, 0},
                  {0, -1, 0}, {0.7, 0, 0.7}, {0, 0.7, 0.7}, {-0.7, 0, 0.7}};
     },
     Verdict::kPoor, "never held upside down (Z up): lay the board upside down", Verdict::kGood,
     ""},
    {"Tremor",
     [](SyntheticBoard& b) {
       b.firstHold = 0.0;
       b.tremor = 0.03;
     },
     Verdict::kPoor, "the board trembled: rest it on the table", Verdict::kPoor, "trembled"},
    {"FewPoses",
     [](SyntheticBoard& b) {
       b.poses = testing::SixFaces();
       b.hold = 3.0;
     },
     Verdict::kFair, "hold a few more poses", Verdict::kGood, ""},
    {"WarmUpDrift", [](SyntheticBoard& b) { b.gyroDriftPerSecond = 0.6 * 14.375 / 50.0; },
     Verdict::kGood, "", Verdict::kFair, "let the board warm up for five minutes"},
};

INSTANTIATE_TEST_SUITE_P(Captures, BoardVerdictTest, ::testing::ValuesIn(kVerdictCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BoardCalibrationTest, ShortStillnessRefusesTheGyroscopeWithTheReason) {
  SyntheticBoard b = SkewedBoard();
  b.poses = testing::SixFaces();
  b.firstHold = 1.5;
  b.hold = 1.6;
  const BoardCalibration result = CalibrateBoard(MakeBoardFrames(b));
  EXPECT_FALSE(result.gyroscope.usable());
  EXPECT_NE(result.gyroscope.status.find("s at rest, 10 s needed"), std::string::npos)
      << result.gyroscope.status;
  EXPECT_EQ(result.gyroscope.offset[0], 0.0f);
}

TEST(BoardCalibrationTest, SaturatedAndBrokenFramesAreDroppedAndAFrozenSensorNamed) {
  FrameLog frames = MakeBoardFrames(SkewedBoard());
  frames[10].accel[0] = 512.0f;
  frames[11].accel[2] = -512.0f;
  frames[12].magn[1] = -4096.0f;
  frames[13].gyro[1] = std::nanf("");
  frames[14].accel[1] = 600.0f;
  for (RawFrame& f : frames) f.gyro = {3.0f, 3.0f, 3.0f};
  const BoardCalibration result = CalibrateBoard(frames);
  EXPECT_EQ(result.drops.accelAtLimit, 3);
  EXPECT_EQ(result.drops.magnAtLimit, 1);
  EXPECT_EQ(result.drops.notFinite, 0);  // the gyroscope was overwritten above
  EXPECT_EQ(result.drops.kept, static_cast<int>(frames.size()) - 4);
  EXPECT_TRUE(result.drops.sensorFrozen(Sensor::kGyroscope));
  EXPECT_FALSE(result.drops.sensorFrozen(Sensor::kAccelerometer));
  EXPECT_FALSE(result.gyroscope.usable());
  EXPECT_TRUE(result.accelerometer.usable()) << result.accelerometer.status;
  const std::vector<std::string> notes = result.drops.Notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "3 frames dropped: accelerometer at its limit (|v| >= 512)");
  EXPECT_EQ(notes[1], "1 frame dropped: magnetometer at its limit (|v| >= 4096)");
  EXPECT_EQ(notes[2], "the gyroscope never changes: it is not connected or not working");
}

// Dropped frames are left out of the analysis as if never captured; a log with none is
// analysed as it stands.
TEST(BoardCalibrationTest, DroppedFramesLeaveTheAnalysisOfTheOthers) {
  const FrameLog clean = MakeBoardFrames(SkewedBoard());
  FrameLog withBroken = clean;
  for (const std::size_t at : {std::size_t{400}, std::size_t{200}}) {
    RawFrame broken = clean[at];
    broken.t = (clean[at - 1].t + clean[at].t) / 2.0;
    broken.accel[0] = 512.0f;
    withBroken.insert(withBroken.begin() + static_cast<std::ptrdiff_t>(at), broken);
  }
  const BoardCalibration expected = CalibrateBoard(clean);
  const BoardCalibration result = CalibrateBoard(withBroken);
  EXPECT_EQ(expected.drops.kept, expected.drops.frames);
  EXPECT_EQ(result.drops.kept, expected.drops.frames);
  ASSERT_FALSE(expected.still.intervals.empty());
  ASSERT_EQ(result.still.intervals.size(), expected.still.intervals.size());
  for (std::size_t i = 0; i < expected.still.intervals.size(); ++i) {
    EXPECT_EQ(result.still.intervals[i].frames, expected.still.intervals[i].frames);
    EXPECT_EQ(result.still.intervals[i].accelMean, expected.still.intervals[i].accelMean);
    EXPECT_EQ(result.still.intervals[i].accelLagCovariance,
              expected.still.intervals[i].accelLagCovariance);
  }
  EXPECT_EQ(result.accelerometer.offset, expected.accelerometer.offset);
}

}  // namespace
}  // namespace ahrs

namespace ahrs {
namespace {

// A real capture: a BMI160 set down on its six faces on a table (13 holds), converted to the
// board's units, against another multi-position calibration tool's own fit of it.
TEST(BoardCalibrationTest, RealSixFaceCaptureMatchesAnIndependentReference) {
  FrameLog frames;
  const FrameFileResult read =
      ReadFrameFile(std::string(AHRSCOPE_TEST_DATA) + "/imu-6face-bmi160.csv", frames);
  ASSERT_TRUE(read.ok) << read.error;
  const BoardCalibration result = CalibrateBoard(frames);
  const AccelerometerCalibration& a = result.accelerometer;
  ASSERT_TRUE(a.usable()) << a.status;
  EXPECT_EQ(a.verdict, Verdict::kGood) << a.advice;
  const std::array<double, 3> offsets = {-14.017, -16.080, 10.409};
  const std::array<double, 3> scales = {1.00326, 0.99757, 0.97714};
  const std::array<double, 3> gyroOffsets = {-8.620, 5.316, -0.845};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(a.offset[k], offsets[k], 0.3) << "axis " << k;
    EXPECT_NEAR(a.scale[k] / scales[k], 1.0, 0.001) << "axis " << k;
  }
  const GyroscopeCalibration& g = result.gyroscope;
  ASSERT_TRUE(g.usable()) << g.status;
  EXPECT_EQ(g.verdict, Verdict::kGood) << g.advice;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(g.offset[k], gyroOffsets[k], 0.3) << k;

  // The same capture in the sensor's native counts (2048 per g): nothing is dropped as
  // beyond the board's limit, and the calibration is the same, in those counts.
  FrameLog native = frames;
  for (RawFrame& f : native) {
    for (float& v : f.accel) v *= 8.0f;
  }
  const BoardCalibration scaled = CalibrateBoard(native);
  EXPECT_EQ(scaled.drops.accelAtLimit, 0);
  EXPECT_FALSE(scaled.drops.boardAccelCounts());
  EXPECT_NEAR(scaled.drops.accelCountsPerG, 2048.0, 0.1 * 2048.0);
  ASSERT_TRUE(scaled.accelerometer.usable()) << scaled.accelerometer.status;
  EXPECT_FALSE(scaled.accelerometer.boardCounts);
  EXPECT_EQ(scaled.accelerometer.verdict, Verdict::kGood) << scaled.accelerometer.advice;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(scaled.accelerometer.offset[k] / 8.0, a.offset[k], 0.05) << k;
    EXPECT_NEAR(scaled.accelerometer.scale[k] * 8.0 / a.scale[k], 1.0, 1e-4) << k;
  }
  EXPECT_NE(AccelCountsNote(scaled.drops).find("counts per g, not the board's 256"),
            std::string::npos);
}

// Held by hand: the accelerometer as still as on a table, the rotation shaking with a
// tremor of 0.4-1.4 deg/s. The accelerometer's holds count; the gyroscope, which needs the
// board at rest, says that the hand trembled.
TEST(BoardCalibrationTest, HandHeldHoldsCalibrateTheAccelerometer) {
  for (double tremor : {0.4, 0.9, 1.4}) {
    SCOPED_TRACE(tremor);
    SyntheticBoard board = SkewedBoard();
    board.gyroTremor = tremor;
    board.firstHoldOnTable = true;
    const BoardCalibration result = CalibrateBoard(MakeBoardFrames(board));
    const AccelerometerCalibration& a = result.accelerometer;
    ASSERT_TRUE(a.usable()) << a.status << " / " << a.advice;
    EXPECT_EQ(a.verdict, Verdict::kGood) << a.advice;
    EXPECT_EQ(a.faces, (std::array<bool, 6>{true, true, true, true, true, true}));
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(a.offset[k], board.accelOffset[k], 0.5) << "axis " << k;
      const double oneG = (board.accelOffset[k] + board.accelGain[k] - a.offset[k]) * a.scale[k];
      EXPECT_NEAR(oneG / kFirmwareGravity, 1.0, 0.003) << "axis " << k;
    }
    const GyroscopeCalibration& g = result.gyroscope;
    EXPECT_FALSE(g.usable()) << g.stillSeconds << " " << g.offset[0] << " " << g.advice;
    EXPECT_NE(g.advice.find("the board trembled: rest it on the table"), std::string::npos)
        << g.status << " / " << g.advice;
  }
}

// Why the gyroscope's interval means disagree, each cause with its own advice.
TEST(BoardCalibrationTest, GyroscopeDisagreementToldByItsCause) {
  struct Case {
    const char* name;
    void (*shape)(SyntheticBoard&);
    GyroDisagreement cause;
    Verdict verdict;
    const char* advice;
  };
  const Case cases[] = {
      {"warm-up", [](SyntheticBoard& b) { b.gyroDriftPerSecond = 0.6 * 14.375 / 50.0; },
       GyroDisagreement::kWarmUp, Verdict::kFair, "let the board warm up for five minutes"},
      {"g-sensitivity",
       [](SyntheticBoard& b) {
         b.gyroGSensitivity = {{{0.12, 0.0, 0.03}, {-0.02, 0.1, 0.0}, {0.0, 0.04, 0.09}}};
       },
       GyroDisagreement::kGSensitivity, Verdict::kGood, "deg/s per g (g-sensitivity"},
      {"scatter", [](SyntheticBoard& b) { b.holdTurn = 0.4; }, GyroDisagreement::kScatter,
       Verdict::kFair, "the board moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticBoard board = SkewedBoard();
    c.shape(board);
    const GyroscopeCalibration g = CalibrateBoard(MakeBoardFrames(board)).gyroscope;
    ASSERT_TRUE(g.usable()) << g.status;
    EXPECT_EQ(g.disagreement, c.cause) << g.advice;
    EXPECT_EQ(g.verdict, c.verdict) << g.advice;
    EXPECT_NE(g.advice.find(c.advice), std::string::npos) << g.advice;
    if (c.cause == GyroDisagreement::kGSensitivity) {
      // The offset over all poses alike is the offset at zero g.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(g.offset[k], board.gyroOffset[k], 0.3);
      EXPECT_NEAR(g.gSensitivity, 0.124, 0.03);
      EXPECT_NEAR(g.flatYawRate, 0.09, 0.03);
    }
    if (c.cause == GyroDisagreement::kWarmUp) {
      EXPECT_NEAR(g.driftPerMinute, 0.6 * 60 / 50, 0.1);
    }
  }
}

// A hand's tremor of 0.01 g in the holds bends the fit; it may not pass as good.
TEST(BoardCalibrationTest, TremorInTheHoldsIsNotGood) {
  for (double tremor : {0.008, 0.01}) {
    SCOPED_TRACE(tremor);
    SyntheticBoard board = SkewedBoard();
    board.tremor = tremor;
    const AccelerometerCalibration a = CalibrateBoard(MakeBoardFrames(board)).accelerometer;
    ASSERT_TRUE(a.usable()) << a.status;
    EXPECT_NE(a.verdict, Verdict::kGood) << a.holdTremor << " " << a.residual;
    EXPECT_NE(a.advice.find("the board trembled by"), std::string::npos) << a.advice;
  }
  SyntheticBoard steady = SkewedBoard();
  steady.tremor = 0.002;
  EXPECT_EQ(CalibrateBoard(MakeBoardFrames(steady)).accelerometer.verdict, Verdict::kGood);
}

// Axes 1.2 degrees off square, and one pair of them seen from a single tilted pose: the
// angle is determined all the same, and reported with its uncertainty.
TEST(BoardCalibrationTest, CrossAxisAngleFromFewTiltedPosesWithItsUncertainty) {
  const double h = std::sqrt(0.5);
  const double off = 1.2 * 3.14159265358979 / 180.0;
  SyntheticBoard board = SkewedBoard();
  board.accelCrossAxis = {{{1, std::sin(off), 0}, {0, 1, 0}, {0, 0, 1}}};
  board.poses = {{0, 0, 1},  {1, 0, 0},  {h, h, 0},  {0, 1, 0},   {0, h, h},  {-1, 0, 0},
                 {-h, h, 0}, {0, -1, 0}, {0, 0, -1}, {0, -h, -h}, {h, 0, h},  {h, -h, 0},
                 {0, 0, 1},  {-1, 0, 0}, {0, 1, 0},  {1, 0, 0},   {0, -1, 0}, {0, 0, -1}};
  const AccelerometerCalibration a = CalibrateBoard(MakeBoardFrames(board)).accelerometer;
  ASSERT_TRUE(a.usable()) << a.status;
  EXPECT_TRUE(a.crossAxisDetermined) << a.crossAxisUncertainty;
  EXPECT_TRUE(a.crossAxisMeasured) << a.crossAxisDegrees << " +- " << a.crossAxisUncertainty;
  EXPECT_NEAR(a.crossAxisDegrees, 1.2, std::max(0.15, 3.0 * a.crossAxisUncertainty));
  EXPECT_LT(a.crossAxisUncertainty, 0.3);
}

// A gyroscope reading of 1e30 every 50th frame: those frames are dropped and counted, and
// the rest calibrate as if they had never come.
TEST(BoardCalibrationTest, GyroscopeReadingsBeyondAnySensorAreDropped) {
  FrameLog frames = MakeBoardFrames(SkewedBoard());
  int spoilt = 0;
  for (std::size_t i = 0; i < frames.size(); i += 50, ++spoilt) frames[i].gyro[1] = 1e30f;
  const BoardCalibration result = CalibrateBoard(frames);
  EXPECT_EQ(result.drops.gyroBeyondRange, spoilt);
  EXPECT_EQ(result.accelerometer.verdict, Verdict::kGood) << result.accelerometer.advice;
  EXPECT_EQ(result.gyroscope.verdict, Verdict::kGood) << result.gyroscope.advice;
  const std::vector<std::string> notes = result.drops.Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0], std::to_string(spoilt) +
                          " frames dropped: gyroscope beyond any sensor's range (|v| >= 32768)");
}

}  // namespace
}  // namespace ahrs
