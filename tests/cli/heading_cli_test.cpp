// ahrscope-cli on held captures of the simulated board: the refined lines `report --refined`
// writes, pasted into the firmware, must leave the heading within a fraction of a degree
// (measured against the simulator's truth), `fit --json` must say so, and a board whose
// magnetometer axes are crossed gets no magnetometer lines.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/simulated_heading.h"
#include "workflow/frame_log.h"

namespace ahrs {
namespace {

namespace fs = std::filesystem;

struct Output {
  int status = -1;
  std::string out;
};

// Runs the command line with `args` (no shell words in them), stdout captured.
Output RunCli(const std::string& args) {
  Output run;
  FILE* pipe = ::popen(("LC_ALL=C " AHRSCOPE_CLI " " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class HeldCaptureFile {
 public:
  HeldCaptureFile(const sim::MagnetometerTruth& magnetometer,
                  const sim::AccelerometerTruth& accelerometer, std::uint32_t seed)
      : path_(fs::temp_directory_path() / ("ahrscope-heading-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(seed) + ".csv")) {
    EXPECT_TRUE(WriteFrameFile(path_, testing::HeldCapture(magnetometer, accelerometer, seed)).ok);
  }
  ~HeldCaptureFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::vector<float> Numbers(const std::string& text) {
  std::vector<float> numbers;
  static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
  for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
    numbers.push_back(std::stof(it->str()));
  }
  return numbers;
}

// The accelerometer and ellipsoid lines of a report in the variable dialect, as the firmware
// derives its offsets and scales from them.
testing::BoardLines ParseLines(const std::string& report) {
  testing::BoardLines lines;
  std::smatch m;
  std::array<float, 3> min{}, max{};
  static const std::regex accel(R"(float ACCEL_([XYZ])_(MIN|MAX) = (-?[0-9.]+);)");
  for (std::sregex_iterator it(report.begin(), report.end(), accel), end; it != end; ++it) {
    const auto axis = static_cast<std::size_t>((*it)[1].str()[0] - 'X');
    ((*it)[2] == "MIN" ? min : max)[axis] = std::stof((*it)[3].str());
  }
  for (std::size_t k = 0; k < 3; ++k) {
    lines.accelOffset[k] = (min[k] + max[k]) / 2.0f;
    lines.accelScale[k] = 256.0f / (max[k] - lines.accelOffset[k]);
  }
  if (std::regex_search(report, m, std::regex(R"(magn_ellipsoid_center\[3\] = ([^;]*);)"))) {
    const std::vector<float> c = Numbers(m[1].str());
    for (std::size_t k = 0; k < 3 && k < c.size(); ++k) lines.center[k] = c[k];
  }
  if (std::regex_search(report, m,
                        std::regex(R"(magn_ellipsoid_transform\[3\]\[3\] = ([^;]*);)"))) {
    const std::vector<float> t = Numbers(m[1].str());
    for (std::size_t k = 0; k < 9 && k < t.size(); ++k) lines.transform[k / 3][k % 3] = t[k];
  }
  return lines;
}

double JsonValue(const std::string& json, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex(pattern))) {
    ADD_FAILURE() << pattern << " not in " << json;
    return -1.0;
  }
  return std::stod(m[1].str());
}

TEST(HeadingCliTest, RefinedLinesOfAHeldCaptureHoldTheAlignment) {
  // A chip mounted 4 degrees off the accelerometer, whose axes are not quite square.
  const sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(4.0);
  const sim::AccelerometerTruth accel = sim::AccelerometerTruth::Typical();
  const HeldCaptureFile capture(truth, accel, 11);

  const Output report = RunCli("report " + capture.path() + " --refined --dialect variable");
  ASSERT_EQ(report.status, 0) << report.out;
  EXPECT_NE(report.out.find("the refined lines include the turn"), std::string::npos) << report.out;
  const testing::TrueHeadingError error =
      testing::TruthHeadingError(truth, accel, ParseLines(report.out));
  EXPECT_LE(error.rms, 0.25);
  std::printf("seed 11, chip 4 deg: report --refined leaves %.3f deg RMS (worst %.3f)\n", error.rms,
              error.worst);

  const Output fit = RunCli("fit " + capture.path() + " --json");
  ASSERT_EQ(fit.status, 0) << fit.out;
  const std::string refined = R"("refined": \{"rms_deg": ([0-9.]+))";
  EXPECT_NEAR(JsonValue(fit.out, refined), error.rms, 0.3);
  EXPECT_NEAR(JsonValue(fit.out, R"("alignment_deg": ([0-9.]+))"), testing::LeftTurnDegrees(truth),
              0.3);
  EXPECT_NE(fit.out.find(R"("axes": "ok")"), std::string::npos) << fit.out;
}

TEST(HeadingCliTest, CrossedMagnetometerAxesAreNamedAndGetNoLines) {
  struct Case {
    sim::AxisWiring wiring;
    const char* named;
  };
  const Case cases[] = {
      {{{1, 0, 2}, {1, 1, 1}}, "the magnetometer's x and y axes look swapped"},
      {{{0, 1, 2}, {1, 1, -1}}, "the magnetometer's z axis looks inverted"},
  };
  for (const Case& c : cases) {
    sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(1.0);
    truth.wiring = c.wiring;
    const HeldCaptureFile capture(truth, testing::SquareAccelerometer(), 5);
    const Output report = RunCli("report " + capture.path() + " --refined");
    EXPECT_EQ(report.status, 1) << c.named;
    EXPECT_EQ(report.out.find("magn_ellipsoid"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find(c.named), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("ACCEL_X_MIN"), std::string::npos) << report.out;
    const Output fit = RunCli("fit " + capture.path() + " --json");
    EXPECT_NE(fit.out.find(std::string(R"("axes": ")") + c.named), std::string::npos) << fit.out;
    EXPECT_NE(fit.out.find(R"("alignment_deg": null)"), std::string::npos) << fit.out;
  }
}

// All three axes inverted, north of the magnetic equator: the field points up, as it does in
// the south. Without the place the heading is not rated good; with the local dip the inversion
// is named and no magnetometer lines are written.
TEST(HeadingCliTest, AnInvertedMagnetometerIsToldByTheLocalDip) {
  sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(1.0);
  truth.wiring = {{0, 1, 2}, {-1, -1, -1}};
  const HeldCaptureFile capture(truth, testing::SquareAccelerometer(), 6);

  const Output fit = RunCli("fit " + capture.path());
  EXPECT_EQ(fit.status, 0) << fit.out;
  EXPECT_NE(fit.out.find("heading verdict:    fair: the field points up here"), std::string::npos)
      << fit.out;

  const Output report = RunCli("report " + capture.path() + " --refined --dip 62");
  EXPECT_EQ(report.status, 1) << report.out;
  EXPECT_EQ(report.out.find("magn_ellipsoid"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("the magnetometer's x, y and z axes look inverted"), std::string::npos)
      << report.out;
  EXPECT_EQ(report.out.find("iron"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("ACCEL_X_MIN"), std::string::npos) << report.out;
}

}  // namespace
}  // namespace ahrs
