#include "workflow/capture_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/synthetic_samples.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

constexpr double kPi = 3.14159265358979323846;

testing::DistortedField Board() {
  return {.center = {120, -80, 35},
          .semiAxes = {420, 500, 560},
          .tilt = {0.3, -0.2, 0.7},
          .noise = 3.0,
          .integerReadings = true};
}

// Readings of the board for the directions a hand gives it, in order.
std::vector<MagSample> Readings(const std::vector<std::array<double, 3>>& directions,
                                std::uint32_t seed = 1) {
  const testing::DistortedField field = Board();
  testing::SampleWalker walker(seed);
  std::vector<MagSample> samples;
  for (const auto& u : directions) {
    double p[3];
    testing::DistortDirection(field, u.data(), p);
    samples.push_back({static_cast<float>(std::round(p[0] + field.noise * walker.Normal())),
                       static_cast<float>(std::round(p[1] + field.noise * walker.Normal())),
                       static_cast<float>(std::round(p[2] + field.noise * walker.Normal()))});
  }
  return samples;
}

// `count` directions on a spiral from height zFrom to zTo (unit sphere), `turns` times round.
std::vector<std::array<double, 3>> Spiral(int count, double zFrom, double zTo, double turns) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < count; ++i) {
    const double t = (i + 0.5) / count;
    const double z = zFrom + (zTo - zFrom) * t;
    const double r = std::sqrt(1.0 - z * z);
    const double a = 2.0 * kPi * turns * t;
    out.push_back({r * std::cos(a), r * std::sin(a), z});
  }
  return out;
}

CaptureQuality Calibrated(const std::vector<MagSample>& samples, bool filter = false) {
  CalibrationSession session;
  session.SetFilter(filter);
  session.LoadSamples(samples);
  return session.quality();
}

// However round a capture looks after the fit, it is good only when it covered the sphere.
TEST(CaptureVerdict, OnlyAWellCoveredCaptureIsGood) {
  struct Case {
    const char* name;
    std::vector<MagSample> samples;
    bool filter;
    Verdict verdict;
    const char* adviceStart;
  } cases[] = {
      {"full sphere", Readings(Spiral(1500, -1, 1, 40)), false, Verdict::kGood, ""},
      {"tumbling by hand", testing::TumblingSamples(Board(), 3000, 4), false, Verdict::kGood, ""},
      {"upper half", Readings(Spiral(1000, 0.02, 1, 25)), false, Verdict::kPoor,
       "no samples with the board upside down"},
      {"belt round the equator", Readings(Spiral(1000, -0.3, 0.3, 25)), false, Verdict::kPoor,
       "the samples form a belt"},
      {"flat ring", Readings(Spiral(500, 0, 0, 5)), false, Verdict::kPoor,
       "the samples lie near one plane"},
      {"short arc", Readings(Spiral(100, 0.1, 0.3, 0.15)), true, Verdict::kPoor, "only "},
  };
  for (const Case& c : cases) {
    const CaptureQuality q = Calibrated(c.samples, c.filter);
    EXPECT_EQ(q.verdict, c.verdict) << c.name << ": " << q.advice << " (coverage " << q.coverage
                                    << ", spread " << q.spread << ", shape " << q.shape << ")";
    EXPECT_TRUE(q.advice.starts_with(c.adviceStart)) << c.name << ": " << q.advice;
    EXPECT_EQ(q.advice.empty(), q.verdict == Verdict::kGood) << c.name;
  }
}

TEST(CaptureVerdict, NoisyFieldIsNotGoodAndSaysSo) {
  testing::DistortedField field = Board();
  field.noise = 30;  // about 6 % of the field
  const CaptureQuality q = Calibrated(testing::TumblingSamples(field, 3000, 4));
  EXPECT_NE(q.verdict, Verdict::kGood);
  EXPECT_TRUE(q.advice.starts_with("the field strength varies by ")) << q.advice;
  EXPECT_GT(q.spread, 0.03);
}

TEST(CoverageCells, CellsHaveEqualAreas) {
  // A Fibonacci lattice samples the sphere evenly: every cell gets its share.
  constexpr int kPoints = 96000;
  std::vector<int> counts(kCoverageCells, 0);
  for (int i = 0; i < kPoints; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / kPoints;
    const double r = std::sqrt(1.0 - z * z);
    const double a = kPi * (3.0 - std::sqrt(5.0)) * i;
    const int cell = CoverageCell(r * std::cos(a), r * std::sin(a), z);
    ASSERT_GE(cell, 0);
    ASSERT_LT(cell, kCoverageCells);
    ++counts[static_cast<std::size_t>(cell)];
  }
  for (int cell = 0; cell < kCoverageCells; ++cell) {
    EXPECT_NEAR(counts[static_cast<std::size_t>(cell)], kPoints / kCoverageCells, 20) << cell;
  }
  EXPECT_EQ(CoverageCell(0, 0, 0), -1);
  EXPECT_EQ(CoverageCell(NAN, 1, 0), -1);
}

TEST(RawCaptureQuality, CoverageGrowsAsTheCaptureGoesOn) {
  // Live: the first quarter of a tumbling capture covers less than the whole of it, and the
  // raw judgement of a half sphere sees only half, although per-axis ranges would fill it.
  const std::vector<MagSample> whole = testing::TumblingSamples(Board(), 4000, 9);
  const CaptureQuality quarter = AssessRawCapture(whole.data(), 300);
  const CaptureQuality all = AssessRawCapture(whole.data(), 4000);
  EXPECT_LT(quarter.coverage, all.coverage);
  EXPECT_GT(all.coverage, 0.9);
  const std::vector<MagSample> half = Readings(Spiral(1000, 0.02, 1, 25));
  EXPECT_LT(AssessRawCapture(half.data(), 1000).coverage, 0.7);
  EXPECT_EQ(AssessRawCapture(whole.data(), 0).verdict, Verdict::kPoor);
}

// A board lying still gives noise around one direction: that covers no direction, however
// the noise scatters around a centre fitted in its midst; once it turns, coverage grows.
TEST(RawCaptureQuality, ABoardLyingStillCoversNothing) {
  const std::vector<std::array<double, 3>> still(300, {0.2, -0.3, 0.93});
  const std::vector<MagSample> samples = Readings(still);
  for (int count : {20, 100, 300}) {
    EXPECT_EQ(AssessRawCapture(samples.data(), count).coverage, 0.0) << count;
  }
  std::vector<MagSample> thenTurned = samples;
  const std::vector<MagSample> turning = testing::TumblingSamples(Board(), 1000, 9);
  thenTurned.insert(thenTurned.end(), turning.begin(), turning.end());
  EXPECT_GT(AssessRawCapture(thenTurned.data(), static_cast<int>(thenTurned.size())).coverage, 0.5);
}

// One glitch (a line error, a sensor overflow) among a thousand good readings must not make
// a capture that covered the sphere look like one corner of it; the advice names it.
TEST(CaptureVerdict, AFewGlitchesAreNamedAndDoNotHideTheCoverage) {
  const std::vector<MagSample> good = testing::TumblingSamples(Board(), 1000, 4);
  struct Case {
    const char* name;
    std::vector<MagSample> glitches;
    const char* advice;
  } cases[] = {
      {"1e30", {{1e30f, 1e30f, 1e30f}}, "1 sample lies far from the rest: try Filter all"},
      {"overflow", {{-4096, -4096, -4096}}, "1 sample lies far from the rest: try Filter all"},
      {"three",
       {{1e30f, 0, 0}, {0, -1e25f, 0}, {9000, 9000, -9000}},
       "3 samples lie far from the rest: try Filter all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MagSample> samples = good;
    for (std::size_t i = 0; i < c.glitches.size(); ++i) {
      samples.insert(samples.begin() + 100 + 300 * static_cast<long>(i), c.glitches[i]);
    }
    for (const CaptureQuality& q :
         {AssessRawCapture(samples.data(), static_cast<int>(samples.size())),
          Calibrated(samples)}) {
      EXPECT_GT(q.coverage, 0.9);
      EXPECT_EQ(q.farSamples, static_cast<int>(c.glitches.size()));
      EXPECT_NE(q.verdict, Verdict::kGood);
      EXPECT_EQ(q.advice, c.advice);
    }
    // Filter all removes single glitches, and the capture is good again.
    EXPECT_EQ(Calibrated(samples, true).verdict, Verdict::kGood);
  }
  // Readings spread over a wide range are no glitches: nothing is set aside.
  EXPECT_EQ(AssessRawCapture(good.data(), 1000).farSamples, 0);
}

// A magnet set on the board halfway through moves the whole field: no filter removes that,
// and with the filter on the advice must not send the operator back to it.
TEST(CaptureVerdict, AMagnetHalfwayIsNotAdvisedTheFilterItHasOn) {
  std::vector<MagSample> samples = testing::TumblingSamples(Board(), 4000, 4);
  for (std::size_t i = samples.size() / 2; i < samples.size(); ++i) {
    samples[i].x += 90.0f;
    samples[i].y -= 60.0f;
    samples[i].z += 40.0f;
  }
  for (const bool filter : {false, true}) {
    const CaptureQuality q = Calibrated(samples, filter);
    EXPECT_NE(q.verdict, Verdict::kGood) << filter;
    EXPECT_EQ(q.advice.find("Filter all") == std::string::npos, filter) << q.advice;
    EXPECT_NE(q.advice.find("magnets"), std::string::npos) << q.advice;
  }
}

// The sensor's axis gains are the calibration's business: a capture of every direction by a
// sensor whose axes differ 2.2 : 1 is as good as the same capture after its calibration.
TEST(CaptureVerdict, AxisGainsDoNotChangeTheVerdict) {
  const testing::DistortedField gains{
      .center = {300, -50, 80}, .semiAxes = {400, 880, 560}, .noise = 3.0, .integerReadings = true};
  const std::vector<MagSample> raw = testing::TumblingSamples(gains, 5000, 4);

  CalibrationSession session;
  session.LoadSamples(raw);
  ASSERT_EQ(session.phase(), CalibrationPhase::kCalibrated);
  const CaptureQuality before = session.quality();
  std::vector<MagSample> corrected(session.store().refinedSamples.begin(),
                                   session.store().refinedSamples.begin() + 5000);
  const CaptureQuality after = Calibrated(corrected);

  EXPECT_EQ(before.verdict, Verdict::kGood) << before.advice << " (shape " << before.shape << ")";
  EXPECT_EQ(after.verdict, before.verdict) << after.advice;
  EXPECT_NEAR(before.shape, after.shape, 0.05);
  // While capturing, before any calibration, the directions are whole as well.
  EXPECT_EQ(AssessRawCapture(raw.data(), 5000).shape > 0.5, true);
}

}  // namespace
}  // namespace ahrs
