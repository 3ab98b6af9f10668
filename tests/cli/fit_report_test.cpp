// ahrscope-cli fit and report, run as a user runs them.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "maths/calibration.h"
#include "workflow/sample_file.h"

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program` with `args` and no display, stdout and stderr captured separately, LC_ALL as
// given.
// With fileSizeLimit, the program may write no file beyond that many bytes (as under
// `ulimit -f`). A program that hangs is ended after a minute.
CliRun RunProgram(const char* program, const std::vector<std::string>& args,
                  const char* locale = "C", rlim_t fileSizeLimit = RLIM_INFINITY) {
  const fs::path folder = fs::temp_directory_path();
  const fs::path outFile = folder / ("ahrscope-cli-out-" + std::to_string(::getpid()));
  const fs::path errFile = folder / ("ahrscope-cli-err-" + std::to_string(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen(outFile.c_str(), "w", stdout);
    std::freopen(errFile.c_str(), "w", stderr);
    ::setenv("LC_ALL", locale, 1);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::alarm(60);
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      ::unsetenv(display);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  CliRun run;
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = Slurp(outFile);
  run.err = Slurp(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

CliRun Cli(const std::vector<std::string>& args, const char* locale = "C") {
  return RunProgram(AHRSCOPE_CLI, args, locale);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

double JsonValue(const std::string& json, const std::string& pattern) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(json, m, std::regex(pattern))) << pattern << " in " << json;
  return m.empty() ? 0.0 : std::stod(m[1].str());
}

const std::string kRealCapture = AHRSCOPE_TEST_DATA "/real-1587.float";

TEST(CliFit, JsonHoldsBothCalibrationsAndTheRatios) {
  const CliRun run = Cli({"fit", kRealCapture, "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string number = R"((-?\d+(?:\.\d+)?(?:e[-+]\d+)?))";
  const std::string triple = "\\[" + number + ", " + number + ", " + number + "\\]";
  const std::regex shape(
      "\\{\"samples\": 1587, \"status\": \"\", \"standard\": \\{\"min\": " + triple +
      ", \"max\": " + triple + ", \"offset\": " + triple + ", \"scale\": " + triple +
      "\\}, \"extended\": \\{\"center\": " + triple + ", \"transform\": \\[" + triple + ", " +
      triple + ", " + triple + "\\]\\}, \"ratio\": \\{\"input\": " + number +
      ", \"standard\": " + number + ", \"extended\": " + number +
      "\\}, \"refined\": \\{\"status\": \"\", \"center\": " + triple + ", \"transform\": \\[" +
      triple + ", " + triple + ", " + triple + "\\], \"ratio\": " + number +
      "\\}, \"quality\": \\{\"coverage\": " + number + ", \"spread\": " + number +
      ", \"shape\": " + number +
      ", \"verdict\": \"good\", \"advice\": \"\"\\}, \"model\": \\{\"chosen\": \"refined\", .*\\}, "
      "\"field_change\": null\\}\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.out, m, shape)) << run.out;
  // Numbers carry at most 9 significant digits.
  for (std::size_t k = 1; k < m.size(); ++k) {
    std::string digits = std::regex_replace(m[k].str(), std::regex(R"(e.*|[-.])"), "");
    digits.erase(0, digits.find_first_not_of('0'));
    EXPECT_LE(digits.size(), 9u) << m[k].str();
  }
  const double input = JsonValue(run.out, R"("input": ([^,}]+))");
  const double extended = JsonValue(run.out, R"("ratio": \{[^}]*"extended": ([^,}]+))");
  EXPECT_LT(extended, input - 0.3);  // a real calibration brings the ratio well down
}

// The whole output on real captures, stored once: any change to a rounding, a tie rule or
// the order of a sum in the filter, the fits or the ratios shows up here.
TEST(CliFit, JsonOfRealCapturesMatchesTheStoredOutput) {
  for (const char* name : {"real-347", "real-1587"}) {
    for (const bool filter : {false, true}) {
      std::vector<std::string> args = {"fit", AHRSCOPE_TEST_DATA "/" + std::string(name) + ".float",
                                       "--json"};
      if (filter) args.push_back("--filter");
      const CliRun run = Cli(args);
      EXPECT_EQ(run.status, 0) << run.err;
      const std::string golden =
          std::string(AHRSCOPE_GOLDEN "/") + name + (filter ? "-filter" : "") + ".json";
      EXPECT_EQ(run.out, Slurp(golden)) << golden;
    }
  }
}

TEST(CliFit, RequireExitsThreeWhenTheVerdictIsWorse) {
  const std::string glitchy = AHRSCOPE_EXAMPLES "/glitchy-1500.float";  // poor without filter
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"fit", glitchy, "--require", "fair"}, 3},
      {{"fit", glitchy, "--require=good", "--json"}, 3},
      {{"fit", glitchy, "--filter", "--require", "good"}, 0},
      {{"fit", kRealCapture, "--require", "good"}, 0},
      {{"fit", kRealCapture, "--require", "perfect"}, 2},
      {{"fit", kRealCapture, "--require"}, 2},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[2] << " " << c.args.back() << ": " << run.err;
    if (c.status == 3) {
      EXPECT_NE(run.out, "");  // the result is still printed
      EXPECT_EQ(run.err, "ahrscope-cli fit: the capture is poor, not " +
                             std::string(c.args.back() == "fair" ? "fair" : "good") + "\n");
    }
  }
  const CliRun text = Cli({"fit", glitchy});
  EXPECT_NE(text.out.find("verdict:            poor: the field strength varies by"),
            std::string::npos)
      << text.out;
}

TEST(CliFit, ExampleFilesCalibrate) {
  for (const char* name : {"tumble-2000.float", "tumble-10000.float", "glitchy-1500.float"}) {
    const CliRun run =
        Cli({"fit", std::string(AHRSCOPE_EXAMPLES "/") + name, "--filter", "--json"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_LT(JsonValue(run.out, R"("ratio": \{[^}]*"extended": ([^,}]+))"), 1.1) << name;
  }
}

TEST(CliFit, RefusedFitPrintsTheStatusWithNullCalibrationsAndFails) {
  const fs::path file = fs::temp_directory_path() / "ahrscope-cli-five.float";
  const ahrs::MagSample five[5] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {3, 1, 2}, {5, 5, 1}};
  ASSERT_TRUE(ahrs::WriteSampleFile(file, five, 5).succeeded());
  const CliRun json = Cli({"fit", file.string(), "--json"});
  const CliRun text = Cli({"fit", file.string()});
  fs::remove(file);

  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find(std::string("\"status\": \"") + ahrs::kTooFewSamplesMessage + "\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"center\": [null, null, null]"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(R"("refined": {"status": "no extended calibration to refine", )"
                          R"("center": [null, null, null])"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(R"("verdict": "poor")"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("nan"), std::string::npos);
  EXPECT_EQ(json.err, std::string("ahrscope-cli fit: ") + ahrs::kTooFewSamplesMessage + "\n");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, std::string("ahrscope-cli fit: ") + ahrs::kTooFewSamplesMessage + "\n");
}

TEST(CliFit, UsageAndFileErrorsExitTwoWithOneLine) {
  const fs::path empty = fs::temp_directory_path() / "ahrscope-cli-empty.float";
  std::ofstream{empty};
  const std::vector<std::vector<std::string>> cases = {
      {"fit"},
      {"fit", kRealCapture, "--bogus"},
      {"fit", kRealCapture, kRealCapture},
      {"fit", "/no/such/file.float"},
      {"fit", empty.string()},
      {"report", kRealCapture},
      {"report", kRealCapture, "--extended", "--standard"},
      {"report", kRealCapture, "--refined", "--extended"},
      {"report", "/no/such/file.float", "--standard"},
  };
  for (const auto& args : cases) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Cli({"fit", empty.string()}).err, "ahrscope-cli fit: the file holds no samples\n");
  // A missing file is what report says first, in fit's words, whether a set is chosen or not.
  for (const char* missing : {"/no/such/file.float", "/no/such/file.csv"}) {
    const std::string fitSays =
        Cli({"fit", missing}).err.substr(std::string("ahrscope-cli fit").size());
    EXPECT_EQ(Cli({"report", missing}).err, "ahrscope-cli report" + fitSays);
  }
  // A mistyped option is reported as one, not looked for as a file.
  EXPECT_TRUE(
      Cli({"fit", kRealCapture, "-j"}).err.starts_with("ahrscope-cli fit: unknown option '-j'"));
  fs::remove(empty);
}

// A capture file from another tool: columns found by their names, the frames timed from
// --rate when it has no times; a refusal names the file once.
TEST(CliFit, ReadsCaptureFilesOfOtherToolsAndNamesARefusedFileOnce) {
  const fs::path folder =
      fs::temp_directory_path() / ("ahrscope-cli-csv-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<ahrs::MagSample> samples;
  ASSERT_TRUE(ahrs::ReadSampleFile(kRealCapture, samples).succeeded());
  const fs::path noTimes = folder / "other.csv";
  {
    std::ofstream out(noTimes);
    out << "\xEF\xBB\xBFMZ, my ,mx,az,ay,ax,gz,gy,gx,Temp\r\n";
    for (const ahrs::MagSample& m : samples) {
      out << m.z << "," << m.y << "," << m.x << ",250,1,2,0.5,0.25,-1,21\r\n";
    }
  }
  const CliRun refused = Cli({"fit", noTimes.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "ahrscope-cli fit: other.csv, line 1: no column t: the frames' times are "
            "unknown without the frame rate: give it with --rate HZ\n");
  const CliRun timed = Cli({"fit", noTimes.string(), "--rate", "50", "--json"});
  EXPECT_EQ(timed.status, 0) << timed.err;
  EXPECT_EQ(JsonValue(timed.out, R"("samples": ([0-9]+))"), 1587.0);
  EXPECT_NE(timed.err.find("note: no column t: the frames are timed at 50 Hz\n"), std::string::npos)
      << timed.err;
  EXPECT_NE(timed.err.find("note: 1 column skipped: \"Temp\"\n"), std::string::npos) << timed.err;
  EXPECT_EQ(Cli({"fit", noTimes.string(), "--rate=0"}).status, 2);

  const fs::path noHeader = folder / "nohdr.csv";
  std::ofstream(noHeader) << "0,1,2,3,4,5,6,7,8,9\n";
  const CliRun headless = Cli({"fit", noHeader.string()});
  EXPECT_EQ(headless.status, 2);
  EXPECT_TRUE(headless.err.starts_with("ahrscope-cli fit: nohdr.csv, line 1: no header"))
      << headless.err;
  EXPECT_EQ(headless.err.find("nohdr.csv"), headless.err.rfind("nohdr.csv")) << headless.err;

  const fs::path renamed = folder / "renamed.csv";
  fs::copy_file(kRealCapture, renamed);
  EXPECT_EQ(Cli({"report", renamed.string(), "--standard"}).err,
            "ahrscope-cli report: renamed.csv: this looks like a magnetometer sample file "
            "(*.float), not a capture CSV: give it a .float name to load it\n");
  fs::remove_all(folder);
}

// A real six-face capture without a magnetometer (its columns are 0): the accelerometer and
// the gyroscope are calibrated and written all the same, and the refusal is told.
const std::string kSixFaceCapture = AHRSCOPE_TEST_DATA "/imu-6face-bmi160.csv";

TEST(CliFit, EachSensorOfAFrameLogStandsOnItsOwn) {
  const CliRun text = Cli({"fit", kSixFaceCapture});
  EXPECT_EQ(text.status, 0) << text.err;
  // Its magnetometer columns are zero: refused as a sensor that never changes, not as a shape,
  // and not "calibrated from a part of its frames".
  EXPECT_NE(text.out.find("magnetometer:       not calibrated: the magnetometer's readings never "
                          "change"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.err.find("evenly spaced"), std::string::npos) << text.err;
  EXPECT_NE(text.out.find("accel verdict:      good"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("gyro verdict:       good"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("fit: magnetometer not calibrated: "), std::string::npos) << text.err;

  const CliRun json = Cli({"fit", kSixFaceCapture, "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NEAR(
      JsonValue(json.out, R"("accelerometer": \{"status": "", [^}]*?"offset": \[([-0-9.e]+))"),
      -14.017, 0.3);
  EXPECT_NEAR(JsonValue(json.out, R"("gyroscope": \{"status": "", "offset": \[([-0-9.e]+))"),
              -8.620, 0.3);

  // Every sensor must reach --require: the refused magnetometer's verdict is poor.
  const CliRun fair = Cli({"fit", kSixFaceCapture, "--require", "fair"});
  EXPECT_EQ(fair.status, 3);
  EXPECT_NE(fair.err.find("magnetometer poor"), std::string::npos) << fair.err;

  const CliRun report = Cli({"report", kSixFaceCapture, "--extended"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("Magnetometer: not calibrated: "), std::string::npos) << report.out;
  for (const char* name : {"ACCEL_X_MIN", "ACCEL_Z_MAX", "GYRO_AVERAGE_OFFSET_X"}) {
    EXPECT_NE(report.out.find(name), std::string::npos) << name << "\n" << report.out;
  }
}

// Writes the six-face capture with its accelerometer columns multiplied by `factor`.
fs::path RescaledCapture(const std::string& name, float factor) {
  const fs::path path = fs::temp_directory_path() / (name + std::to_string(::getpid()) + ".csv");
  std::ifstream in(kSixFaceCapture);
  std::ofstream out(path);
  std::string line;
  std::getline(in, line);
  out << line << "\n";
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    for (std::size_t k = 1; k <= 3; ++k) fields[k] = std::to_string(std::stof(fields[k]) * factor);
    for (std::size_t k = 0; k < fields.size(); ++k) out << (k ? "," : "") << fields[k];
    out << "\n";
  }
  return path;
}

TEST(CliFit, OtherSensorsCountsAndUnusableLogsStillPrintTheObject) {
  // A BMI160's native 2048 counts per g: the same calibration in those counts, with one line
  // naming the counts found.
  const fs::path native = RescaledCapture("native-counts-", 8.0f);
  const CliRun scaled = Cli({"fit", native.string(), "--json"});
  EXPECT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_NEAR(JsonValue(scaled.out, R"("counts_per_g": ([0-9.e]+))"), 2048.0, 250.0);
  EXPECT_NEAR(
      JsonValue(scaled.out, R"("accelerometer": \{"status": "", [^}]*?"offset": \[([-0-9.e]+))"),
      8 * -14.017, 8 * 0.3);
  EXPECT_NE(
      scaled.err.find("counts per g, not the board's 256: its calibration is in those counts"),
      std::string::npos)
      << scaled.err;
  EXPECT_EQ(scaled.err.find("dropped"), std::string::npos) << scaled.err;
  fs::remove(native);

  // Every frame beyond any sensor's range: no usable frame, and the object all the same.
  const fs::path broken = RescaledCapture("no-usable-frames-", 1e6f);
  const CliRun none = Cli({"fit", broken.string(), "--json"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out.front(), '{') << none.out;
  EXPECT_NE(none.out.find(R"("accelerometer": {"status": "no usable frames")"), std::string::npos)
      << none.out;
  EXPECT_NE(none.err.find("no sensor could be calibrated"), std::string::npos) << none.err;
  fs::remove(broken);
}

TEST(CliFit, PlotDrawsTheTimelineAsPngOrSvg) {
  const fs::path folder = fs::temp_directory_path();
  const fs::path png = folder / ("timeline-" + std::to_string(::getpid()) + ".png");
  const fs::path svg = folder / ("timeline-" + std::to_string(::getpid()) + ".svg");
  const CliRun drawn = Cli({"fit", kSixFaceCapture, "--plot", png.string()});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(Slurp(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(Cli({"fit", kSixFaceCapture, "--json", "--plot", svg.string()}).status, 0);
  const std::string text = Slurp(svg);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  for (const char* face : {">+x<", ">-x<", ">+y<", ">-y<", ">+z<", ">-z<", ">moving<"}) {
    EXPECT_NE(text.find(face), std::string::npos) << face;
  }
  fs::remove(png);
  fs::remove(svg);
  // Only a frame log has a timeline; a picture of another kind is refused.
  EXPECT_EQ(Cli({"fit", kRealCapture, "--plot", png.string()}).status, 2);
  const CliRun gif = Cli({"fit", kSixFaceCapture, "--plot", (folder / "timeline.gif").string()});
  EXPECT_EQ(gif.status, 2);
  EXPECT_NE(gif.err.find("must end in .png or .svg"), std::string::npos) << gif.err;
}

// A picture that cannot be written is told with its cause after the calibrations are
// printed (the JSON object holds it too), and an existing picture is left as it was.
TEST(CliFit, APictureThatCannotBeWrittenLosesNothing) {
  const fs::path folder = fs::temp_directory_path() / ("plot-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path fifo = folder / "pipe.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path picture;
    rlim_t fileSizeLimit;
    const char* cause;
  } cases[] = {
      {"file-size limit, png", folder / "timeline.png", 16384, "File too large"},
      {"file-size limit, svg", folder / "timeline.svg", 16384, "File too large"},
      {"missing folder", folder / "missing" / "timeline.png", RLIM_INFINITY,
       "No such file or directory"},
      {"named pipe", fifo, RLIM_INFINITY, "a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before;
    if (c.fileSizeLimit != RLIM_INFINITY) {
      ASSERT_EQ(Cli({"fit", kSixFaceCapture, "--plot", c.picture.string()}).status, 0);
      before = Slurp(c.picture);
      ASSERT_GT(before.size(), c.fileSizeLimit);
    }
    const std::string message = "cannot write " + c.picture.string() + ": " + c.cause;
    const CliRun text = RunProgram(
        AHRSCOPE_CLI, {"fit", kSixFaceCapture, "--plot", c.picture.string()}, "C", c.fileSizeLimit);
    EXPECT_EQ(text.status, 2) << text.err;
    EXPECT_NE(text.out.find("\naccel verdict:      good\n"), std::string::npos) << text.out;
    EXPECT_TRUE(text.err.ends_with("ahrscope-cli fit: " + message + "\n")) << text.err;
    const CliRun json =
        RunProgram(AHRSCOPE_CLI, {"fit", kSixFaceCapture, "--json", "--plot", c.picture.string()},
                   "C", c.fileSizeLimit);
    EXPECT_EQ(json.status, 2) << json.err;
    EXPECT_TRUE(json.out.starts_with("{\"samples\": ")) << json.out;
    EXPECT_TRUE(json.out.ends_with(", \"plot\": {\"file\": \"" + c.picture.string() +
                                   "\", \"status\": \"" + message + "\"}}\n"))
        << json.out;
    if (!before.empty()) {
      EXPECT_EQ(Slurp(c.picture), before);
    }
  }
  // Nothing is left behind in the folder: the pictures and the pipe only.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"pipe.svg", "timeline.png", "timeline.svg"}));
  fs::remove_all(folder);
}

// A program installed without its picture module prints the object all the same.
TEST(CliFit, WithoutThePictureModuleJsonStillPrintsItsObject) {
  const fs::path folder = fs::temp_directory_path() / ("bare-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path program = folder / "ahrscope-cli";
  fs::copy_file(AHRSCOPE_CLI, program);
  const fs::path picture = folder / "timeline.png";
  const CliRun run =
      RunProgram(program.c_str(), {"fit", kSixFaceCapture, "--json", "--plot", picture.string()});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(std::regex_search(
      run.out,
      std::regex(R"(^\{"samples": .*, "plot": \{"file": "[^"]*timeline.png", )"
                 R"("status": "cannot draw [^"]*: the picture module [^"]* is missing"\}\}\n$)")))
      << run.out;
  EXPECT_NE(run.err.find("the picture module"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(picture));
  fs::remove_all(folder);
}

TEST(CliReport, PrintsTheMemoLinesOfTheChosenCalibration) {
  const CliRun extended = Cli({"report", kRealCapture, "--extended"});
  EXPECT_EQ(extended.status, 0) << extended.err;
  const std::vector<std::string> lines = Lines(extended.out);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "Extended Calibration");
  EXPECT_EQ(lines[9], "#define CALIBRATION__MAGN_USE_EXTENDED true");
  EXPECT_TRUE(std::regex_match(lines[11],
                               std::regex(R"(\t\{ -?\d+\.\d{6}, -?\d+\.\d{6}, -?\d+\.\d{6} \};)")))
      << lines[11];

  const CliRun standard = Cli({"report", kRealCapture, "--standard", "--filter"});
  EXPECT_EQ(standard.status, 0) << standard.err;
  const std::vector<std::string> standardLines = Lines(standard.out);
  ASSERT_EQ(standardLines.size(), 16u);
  EXPECT_EQ(standardLines[0], "Standart Calibration");
  EXPECT_TRUE(std::regex_match(standardLines[1], std::regex(R"(Input  Rmax/Rmin = \d+\.\d{3})")));
  EXPECT_TRUE(standardLines[9].starts_with("#define MAGN_X_MIN ((float) -"));

  // The refined report: the extended report's lines under its own heading and numbers.
  const CliRun refined = Cli({"report", kRealCapture, "--refined"});
  EXPECT_EQ(refined.status, 0) << refined.err;
  const std::vector<std::string> refinedLines = Lines(refined.out);
  ASSERT_EQ(refinedLines.size(), 17u);
  EXPECT_EQ(refinedLines[0], "Refined Calibration");
  for (std::size_t i = 3; i < 17; ++i) {
    if (i == 11 || (i >= 13 && i <= 15)) {
      EXPECT_NE(refinedLines[i], lines[i]) << "line " << i;  // its own numbers
    } else {
      EXPECT_EQ(refinedLines[i], lines[i]) << "line " << i;
    }
  }
}

// Lines for a poor capture are written all the same, with the verdict and its advice on
// stderr; the advice names the command line's option, not the window's check box.
TEST(CliReport, WarnsOnStderrAboutAPoorCapture) {
  const std::string glitchy = AHRSCOPE_EXAMPLES "/glitchy-1500.float";  // poor without filter
  const CliRun poor = Cli({"report", glitchy, "--extended"});
  EXPECT_EQ(poor.status, 0) << poor.err;
  EXPECT_EQ(Lines(poor.out).size(), 17u);
  EXPECT_TRUE(
      poor.err.starts_with("ahrscope-cli report: the capture is poor: the field strength "
                           "varies by"))
      << poor.err;
  EXPECT_NE(poor.err.find("try --filter"), std::string::npos) << poor.err;
  EXPECT_EQ(poor.err.find("Filter all"), std::string::npos) << poor.err;
  EXPECT_EQ(std::count(poor.err.begin(), poor.err.end(), '\n'), 1);

  EXPECT_EQ(Cli({"report", glitchy, "--extended", "--filter"}).err, "");
  EXPECT_EQ(Cli({"report", kRealCapture, "--extended"}).err, "");
  const CliRun fit = Cli({"fit", glitchy, "--json"});
  EXPECT_NE(fit.out.find("try --filter"), std::string::npos) << fit.out;
}

// Every option takes its value either after "=" or as the next argument, anywhere on the line.
TEST(CliOptions, TakeTheirValueAfterAnEqualsSignOrAsTheNextArgument) {
  const std::vector<std::string> spellings[][2] = {
      {{"fit", kRealCapture, "--require=good", "--json"},
       {"fit", "--json", "--require", "good", kRealCapture}},
      {{"fit", kRealCapture, "--filter", "--require=fair"},
       {"fit", "--require", "fair", "--filter", kRealCapture}},
      {{"report", kRealCapture, "--refined"}, {"report", "--refined", "--", kRealCapture}},
  };
  for (const auto& [first, second] : spellings) {
    const CliRun a = Cli(first);
    const CliRun b = Cli(second);
    EXPECT_EQ(a.status, 0) << first.back() << ": " << a.err;
    EXPECT_NE(a.out, "");
    EXPECT_EQ(b.status, a.status) << second.back() << ": " << b.err;
    EXPECT_EQ(b.out, a.out);
  }
}

TEST(CliOptions, MistakesExitTwoWithOneLineThatNamesThem) {
  const std::string fitUsage = " (try: ahrscope-cli fit --help)\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"fit", kRealCapture, "--require"}, "ahrscope-cli fit: --require needs a value" + fitUsage},
      {{"fit", kRealCapture, "--require="}, "ahrscope-cli fit: --require needs a value" + fitUsage},
      {{"fit", kRealCapture, "--require=best"},
       "ahrscope-cli fit: --require takes good or fair, not 'best'" + fitUsage},
      {{"fit", kRealCapture, "--json=yes"}, "ahrscope-cli fit: --json takes no value" + fitUsage},
      {{"fit", kRealCapture, "--bogus=1"}, "ahrscope-cli fit: unknown option '--bogus'" + fitUsage},
      {{"fit", "-x", kRealCapture}, "ahrscope-cli fit: unknown option '-x'" + fitUsage},
      {{"report", kRealCapture, "--json"},
       "ahrscope-cli report: unknown option '--json' (try: ahrscope-cli report --help)\n"},
      {{"simulate", "--rate"},
       "ahrscope-cli simulate: --rate needs a value (try: ahrscope-cli simulate --help)\n"},
      {{"fits", kRealCapture}, "ahrscope-cli: unknown command 'fits' (try --help)\n"},
      {{"--bogus", "fit", kRealCapture}, "ahrscope-cli: unknown option '--bogus' (try --help)\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CliHelp, ListsTheCommandsInOrderAndIsAnsweredDespiteOtherMistakes) {
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  std::size_t last = 0;
  for (const char* command :
       {"\n  fit ", "\n  report ", "\n  capture ", "\n  watch ", "\n  simulate "}) {
    const std::size_t at = help.out.find(command);
    ASSERT_NE(at, std::string::npos) << command << " in " << help.out;
    EXPECT_GT(at, last) << command;
    last = at;
  }
  EXPECT_EQ(Cli({}).err, help.out);  // no command: the same text, on stderr
  EXPECT_EQ(Cli({}).status, 2);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"fit", "--help"}, {"fit", "--bogus", "-h"}, {"report", "--help", "a", "b"}}) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, 0) << args.back();
    EXPECT_TRUE(run.out.starts_with("Usage: ahrscope-cli " + args[0] + " FILE.float")) << run.out;
    EXPECT_NE(run.out.find("\n  --filter "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The man page's synopsis of each command and its entry under COMMANDS show every option
// the command's --help lists; the top-level --help lists every exit status.
TEST(CliHelp, TheManPageShowsEveryOptionOfEachCommand) {
  std::ifstream file(AHRSCOPE_CLI_MAN);
  std::string man((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(man.empty());
  man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
  const std::string commands = man.substr(man.find("\n.SH COMMANDS\n"));
  const auto shows = [](const std::string& text, const std::string& option) {
    return std::regex_search(text, std::regex(option + "(?![a-z-])"));
  };
  for (const char* command : {"fit", "report", "capture", "watch", "check", "send", "simulate"}) {
    SCOPED_TRACE(command);
    const std::size_t from = man.find("\n.B ahrscope-cli " + std::string(command) + "\n");
    ASSERT_NE(from, std::string::npos);
    const std::string synopsis = man.substr(from, man.find("\n.br\n", from) - from);
    const std::regex heading("\n\\.TP\n\\.BI? " + std::string(command) + "[ \n]");
    std::smatch at;
    ASSERT_TRUE(std::regex_search(commands, at, heading));
    const std::string rest = at.suffix().str();
    const std::size_t end =
        std::regex_search(rest, at, std::regex(R"(\n\.TP\n\.BI? [a-z]+[ \n]|\n\.SH )"))
            ? static_cast<std::size_t>(at.position(0))
            : rest.size();
    const std::string entry = rest.substr(0, end);
    const std::string help = Cli({command, "--help"}).out;
    const std::regex option(R"(\n  (?:-[a-z], )?(--[a-z-]+))");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1].str();
      if (name == "--help") continue;
      ++options;
      EXPECT_TRUE(shows(synopsis, name)) << name << " in the synopsis:\n" << synopsis;
      EXPECT_TRUE(shows(entry, R"(\n\.B[IR]? [^\n]*)" + name)) << name << " under COMMANDS";
    }
    EXPECT_GT(options, 0);
  }
  EXPECT_NE(Cli({"--help"}).out.find("130 interrupted"), std::string::npos);
}

// The window reads its options before it needs a display, so every outcome but running shows
// here: a line the window would run with stops at the missing display (status 1).
TEST(WindowOptions, AreReadBeforeTheDisplayIsNeeded) {
  const std::string noDisplay = "ahrscope: no display to open the window on";
  const std::string needsDevice = "ahrscope: --port needs a device, e.g. --port /dev/ttyUSB0\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // how stdout starts
    std::string err;  // how stderr starts
  } cases[] = {
      {{"--port=/dev/null"}, 1, "", noDisplay},
      {{"--port", "/dev/null", "--port=/dev/zero"}, 1, "", noDisplay},
      {{"--demo"}, 1, "", noDisplay},
      {{"--port=/dev/null", "--help"}, 0, "Usage: ahrscope [--port DEVICE]... [--demo]\n", ""},
      {{"--bogus", "-h"}, 0, "Usage: ahrscope ", ""},
      {{"--version"}, 0, "ahrscope " AHRSCOPE_VERSION "\n", ""},
      {{"--port"}, 2, "", needsDevice},
      {{"--port="}, 2, "", needsDevice},
      {{"--demo=yes"}, 2, "", "ahrscope: --demo takes no value\n"},
      {{"--bogus"}, 2, "", "ahrscope: unknown option '--bogus'\n\nUsage: ahrscope "},
      {{"/dev/ttyUSB0"}, 2, "", "ahrscope: unexpected argument '/dev/ttyUSB0'\n\nUsage: "},
      {{"--demo", "--port=/dev/null"},
       2,
       "",
       "ahrscope: --demo and --port cannot be used together\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunProgram(AHRSCOPE_APP, c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out)) << c.args.back() << ": " << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err)) << c.args.back() << ": " << run.err;
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "") << c.args.back();
    }
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "") << c.args.back();
    }
  }
}

}  // namespace
