// A real capture with optical truth (the BROAD benchmark's trial 33: a magnet fixed 2 cm from
// the board for part of it), read from the shared data folder beside the repository. The
// heading the lines give is measured against the optical truth as the firmware computes it:
// tilt from the true gravity, one constant offset per calibration removed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "maths/alignment.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

std::filesystem::path SharedData() {
  if (const char* override = std::getenv("AHRSCOPE_SHARED_DATA")) return override;
  return AHRSCOPE_SHARED_DATA;
}

struct TruthRow {
  bool known = false;  // the cameras saw the board
  double q[4] = {1, 0, 0, 0};
  bool moving = false;
  bool magnet = false;
};

std::vector<TruthRow> ReadTruth(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<TruthRow> rows;
  std::string line;
  std::getline(in, line);  // t,qw,qx,qy,qz,movement,magnet
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string cell[7];
    for (std::string& c : cell) std::getline(fields, c, ',');
    TruthRow row;
    row.known = !cell[1].empty();
    for (int k = 0; k < 4 && row.known; ++k) row.q[k] = std::stod(cell[1 + k]);
    row.moving = cell[5] == "1";
    row.magnet = cell[6] == "1";
    rows.push_back(row);
  }
  return rows;
}

// The truth's rotation (sensor frame to east-north-up) as a matrix.
void RotationOf(const double q[4], double r[3][3]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = m[i][j];
}

// RMS heading error (degrees) of `c` over the frames at `judged` times that move, see the
// board and have no magnet, one constant offset removed.
double HeadingError(const FrameLog& frames, const std::vector<TruthRow>& truth,
                    const ExtendedCalibration& c, const std::function<bool(double)>& judged) {
  std::vector<double> errors;
  for (std::size_t i = 0; i < frames.size() && i < truth.size(); ++i) {
    const TruthRow& row = truth[i];
    if (!judged(frames[i].t) || !row.known || !row.moving || row.magnet) {
      continue;
    }
    double r[3][3];
    RotationOf(row.q, r);
    // Gravity (down, ENU -z) in the board's frame, and the board's yaw from north.
    std::array<float, 3> accel{};
    // The truth's frame is the sensor's (Y left, Z up): the board's Y and Z are its negatives.
    accel[0] = static_cast<float>(-r[2][0] * 256.0);
    accel[1] = static_cast<float>(r[2][1] * 256.0);
    accel[2] = static_cast<float>(r[2][2] * 256.0);
    const double yaw = std::atan2(r[0][0], r[1][0]);
    const MagSample corrected = CalibrationSession::CorrectEllipsoid(
        c, {frames[i].magn[0], frames[i].magn[1], frames[i].magn[2]});
    const float heading = FirmwareHeading(accel, {corrected.x, corrected.y, corrected.z});
    errors.push_back(static_cast<double>(HeadingDifference(heading, yaw)));
  }
  if (errors.empty()) return NAN;
  double s = 0.0, co = 0.0;
  for (double e : errors) {
    s += std::sin(e);
    co += std::cos(e);
  }
  const double offset = std::atan2(s, co);
  double sumSq = 0.0;
  for (double e : errors) {
    const double d = static_cast<double>(HeadingDifference(e, offset));
    sumSq += d * d;
  }
  return std::sqrt(sumSq / static_cast<double>(errors.size())) * 180.0 / std::numbers::pi;
}

TEST(BroadCaptureTest, ChosenLinesHoldTheHeadingAndTheMagnetIsTold) {
  const std::filesystem::path capture = SharedData() / "broad-33-magnet-2cm.csv";
  const std::filesystem::path truthFile = SharedData() / "broad-33-magnet-2cm.truth.csv";
  for (const auto& file : {capture, truthFile}) {
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "missing " << file.string();
  }
  FrameLog frames;
  ASSERT_TRUE(ReadFrameFile(capture, frames).ok);
  const std::vector<TruthRow> truth = ReadTruth(truthFile);
  ASSERT_EQ(truth.size(), frames.size());

  // The whole capture: the magnet is told with its times, the lines fitted where it was off.
  CalibrationSession whole(nullptr, FitThreads::kOne);
  ASSERT_TRUE(whole.LoadFrames(frames, nullptr));
  ASSERT_TRUE(whole.fieldChange());
  const FieldChange& change = *whole.fieldChange();
  ASSERT_TRUE(change.startSeconds && change.endSeconds);
  EXPECT_NEAR(*change.startSeconds, 43.26, 2.5) << change.Summary();
  EXPECT_NEAR(*change.endSeconds, 97.66, 2.5) << change.Summary();
  EXPECT_TRUE(change.calibratedOnPart) << change.Summary();
  EXPECT_EQ(change.Summary().find("turn"), std::string::npos) << change.Summary();
  ASSERT_TRUE(whole.hasRefinedCalibration()) << whole.refinedFit().status;

  // The other half: the motion without the magnet (97.7 s to 136.2 s) is cut into blocks of
  // 2 s; the lines fitted to the capture without every other block are judged on those
  // blocks. Half of that motion does not determine an ellipsoid, so the extended fit of such
  // a capture is refused; the whole capture's lines are judged on the blocks instead, which
  // still tells a calibration that holds only where it was fitted.
  const double motionFrom = 97.68, motionTo = 136.3, block = 2.0;
  auto heldOut = [&](double t) {
    return t >= motionFrom && t < motionTo &&
           static_cast<int>(std::floor((t - motionFrom) / block)) % 2 == 1;
  };
  FrameLog firstPart;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!truth[i].magnet && !heldOut(frames[i].t)) firstPart.push_back(frames[i]);
  }
  CalibrationSession half(nullptr, FitThreads::kOne);
  ASSERT_TRUE(half.LoadFrames(firstPart, nullptr));
  const CalibrationSession& judgedOnHalf = half.hasCalibration() ? half : whole;

  struct Judged {
    const char* what;
    const CalibrationSession* session;
    std::function<bool(double)> judged;
  };
  for (const Judged& j : {Judged{"in-sample", &whole, [](double) { return true; }},
                          Judged{"other half", &judgedOnHalf, heldOut}}) {
    const double chosen =
        HeadingError(frames, truth, j.session->refinedFit().calibration, j.judged);
    const double extended = HeadingError(frames, truth, j.session->extendedCalibration(), j.judged);
    std::printf("%s: chosen %s %.2f deg RMS, extended %.2f deg RMS\n", j.what,
                MagnetometerModelName(j.session->modelChoice()->chosen), chosen, extended);
    for (const ModelFigures& f : j.session->modelChoice()->models) {
      if (f.available) {
        std::printf("  held-out %.4f heading %.2f\n", f.heldOut,
                    HeadingError(frames, truth, f.calibration, j.judged));
      }
    }
    EXPECT_LE(chosen, 1.1 * extended) << j.what << ": " << j.session->modelChoice()->why;
  }
}

}  // namespace
}  // namespace ahrs
