// ahrscope-cli simulate: a simulated board on a pseudo-terminal, for trying the program
// (and scripts) without hardware. Prints the device path and serves it until the time is
// up, the board is unplugged by a fault option, or SIGINT/SIGTERM arrives.

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_support.h"
#include "sim/board_simulator.h"

namespace ahrs::cli {
namespace {

// At speed 1 the field turns by at most about 93 degrees a second in the board's frame.
// Much beyond 15 a reading can turn by more than 90 degrees between two 50 ms ticks of
// the program, which it rightly takes for a broken stream.
constexpr double kHighestSpeed = 15.0;

// Three numbers separated by commas, as "x,y,z".
std::optional<sim::Vec3> ParseTriple(std::string_view text) {
  sim::Vec3 values{};
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = i < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto number = ParseNumber(text.substr(0, comma));
    if (!number) return std::nullopt;
    values[i] = *number;
    text.remove_prefix(std::min(text.size(), comma + 1));
  }
  return values;
}

// "yx-z": the board's axes read the chip's y, x and inverted z.
std::optional<sim::AxisWiring> ParseAxisWiring(const std::string& text) {
  sim::AxisWiring wiring;
  std::size_t axis = 0;
  bool seen[3] = {false, false, false};
  for (std::size_t i = 0; i < text.size(); ++i) {
    int sign = 1;
    if (text[i] == '-' && i + 1 < text.size()) {
      sign = -1;
      ++i;
    }
    const int chip = text[i] - 'x';
    if (axis >= 3 || chip < 0 || chip > 2 || seen[chip]) return std::nullopt;
    seen[chip] = true;
    wiring.axis[axis] = chip;
    wiring.sign[axis] = sign;
    ++axis;
  }
  if (axis != 3) return std::nullopt;
  return wiring;
}

struct SimulateArguments {
  sim::SimulatorOptions options;
  double seconds = -1;  // until interrupted
};

// The simulator's options from the command line; answers the complaint, or nothing when all
// is well.
std::optional<std::string> ReadOptions(const Arguments& args, SimulateArguments& out) {
  sim::SimulatorOptions& options = out.options;
  options.neverAnswerSync = args.Has("no-sync");
  if (args.Has("link")) options.linkPath = args.Value("link");
  if (args.Has("record")) options.recordPath = args.Value("record");
  if (args.Has("seconds")) {
    const auto seconds = ParseSeconds(args.Value("seconds"));
    if (!seconds) return "--seconds must be a number of seconds above 0";
    out.seconds = *seconds;
  }
  if (args.Has("rate")) {
    const auto number = ParseNumber(args.Value("rate"));
    const double highest = sim::LineLimitFrameRate(sim::kAngleFrameBytes);
    if (!number || *number < 1 || *number > highest) {
      return "--rate must be a number of frames per second from 1 to " +
             std::to_string(static_cast<int>(highest));
    }
    options.frameRateHz = *number;
  }
  if (args.Has("speed")) {
    const auto number = ParseNumber(args.Value("speed"));
    if (!number || *number <= 0 || *number > kHighestSpeed) {
      return "--speed must be a number above 0 and at most " +
             std::to_string(static_cast<int>(kHighestSpeed));
    }
    options.motionSpeed = *number;
  }
  if (args.Has("seed")) {
    const auto number = ParseWhole(args.Value("seed"));
    if (!number || *number < 0 || *number > 0xFFFFFFFFll) return "--seed must be a whole number";
    options.seed = static_cast<std::uint32_t>(*number);
  }
  const auto count = [&args](const char* name, int& target) -> std::optional<std::string> {
    if (!args.Has(name)) return std::nullopt;
    constexpr long long kMostBytes = 4096;
    const auto number = ParseWhole(args.Value(name));
    if (!number || *number < 0 || *number > kMostBytes) {
      return std::string("--") + name + " must be a whole number from 0 to " +
             std::to_string(kMostBytes);
    }
    target = static_cast<int>(*number);
    return std::nullopt;
  };
  const auto seconds = [&args](const char* name, double& target) -> std::optional<std::string> {
    if (!args.Has(name)) return std::nullopt;
    const auto number = ParseNumber(args.Value(name));
    if (!number || *number < 0) {
      return std::string("--") + name + " must be a number of seconds, 0 or more";
    }
    target = *number;
    return std::nullopt;
  };
  if (args.Has("motion")) {
    const std::string motion = args.Value("motion");
    if (motion == "tumble") {
      options.motion = sim::MotionKind::kTumble;
    } else if (motion == "held") {
      options.motion = sim::MotionKind::kHeldPoses;
    } else if (motion == "check") {
      // The heading check's poses along an edge 40 degrees east of north, 10 s each (the
      // yaw needs about 5 to 8 s to settle after a turn), the first 15 s.
      options.motion = sim::MotionKind::kPoseSequence;
      options.poseSequence = sim::HeadingCheckPoses(40.0, 10.0, 15.0);
    } else {
      return "--motion must be tumble, held or check";
    }
  }
  options.resetOnOpen = !args.Has("keep-state");
  options.idealAngles = args.Has("ideal-angles");
  if (args.Has("firmware")) {
    const std::string firmware = args.Value("firmware");
    if (firmware == "1.4") {
      options.firmware = sim::FirmwareVersion::k1_4;
    } else if (firmware == "1.6") {
      options.firmware = sim::FirmwareVersion::k1_6;
    } else {
      return "--firmware must be 1.4 or 1.6";
    }
  }
  const auto triple = [&args](const char* name, sim::Vec3& target) -> std::optional<std::string> {
    if (!args.Has(name)) return std::nullopt;
    const auto values = ParseTriple(args.Value(name));
    if (!values) return std::string("--") + name + " must be three numbers as x,y,z";
    target = *values;
    return std::nullopt;
  };
  if (auto complaint = triple("accel-offset", options.accelerometer.offset)) return complaint;
  if (auto complaint = triple("accel-gain", options.accelerometer.countsPerG)) return complaint;
  if (auto complaint = triple("gyro-offset", options.gyroscope.offset)) return complaint;
  for (double gain : options.accelerometer.countsPerG) {
    if (gain <= 0) return "--accel-gain must be three counts per g above 0";
  }
  // A number, optionally followed by a second one after a comma.
  const auto oneOrTwo = [&args](const char* name, double& first, double& second,
                                const char* complaint) -> std::optional<std::string> {
    if (!args.Has(name)) return std::nullopt;
    const std::string value = args.Value(name);
    const std::size_t comma = value.find(',');
    const auto a = ParseNumber(value.substr(0, comma));
    const auto b = comma == std::string::npos ? std::optional<double>(second)
                                              : ParseNumber(value.substr(comma + 1));
    if (!a || !b || *a < 0 || *b < 0) return std::string("--") + name + " " + complaint;
    first = *a;
    second = *b;
    return std::nullopt;
  };
  if (auto complaint = oneOrTwo("hand-tremor", options.handTremorDegreesPerSecond,
                                options.handTremorG, "must be DEG/S or DEG/S,G, not negative")) {
    return complaint;
  }
  if (args.Has("gyro-gsens")) {
    const auto perG = ParseNumber(args.Value("gyro-gsens"));
    if (!perG || std::abs(*perG) > 10) return "--gyro-gsens must be deg/s per g from -10 to 10";
    for (int axis = 0; axis < 3; ++axis) options.gyroscope.gSensitivity[axis][axis] = *perG;
  }
  double warmUp = 0.0;
  if (auto complaint = oneOrTwo("gyro-warmup", warmUp, options.gyroscope.warmUpSeconds,
                                "must be DEG/S or DEG/S,SECONDS, not negative")) {
    return complaint;
  }
  if (options.gyroscope.warmUpSeconds <= 0) return "--gyro-warmup's time constant must be above 0";
  options.gyroscope.warmUpDegreesPerSecond = {warmUp, warmUp, warmUp};
  if (args.Has("magn-chip")) {
    const auto degrees = ParseNumber(args.Value("magn-chip"));
    if (!degrees || *degrees < 0 || *degrees > 45) {
      return "--magn-chip must be a number of degrees from 0 to 45";
    }
    options.magnetometer = sim::MagnetometerTruth::OnBoard(*degrees);
  }
  if (args.Has("magn-axes")) {
    const auto wiring = ParseAxisWiring(args.Value("magn-axes"));
    if (!wiring) return "--magn-axes must name x, y and z once each, any signed with -, as -yxz";
    options.magnetometer.wiring = *wiring;
  }
  if (auto complaint = count("garbage-before-sync", options.garbageBeforeSync)) return complaint;
  if (auto complaint = count("junk", options.junkBytes)) return complaint;
  if (auto complaint = seconds("junk-after", options.junkAfterSeconds)) return complaint;
  if (auto complaint = seconds("silence-after", options.silenceAfterSeconds)) return complaint;
  if (auto complaint = seconds("unplug-after", options.unplugAfterSeconds)) return complaint;
  if (auto complaint = count("slip-drop", options.slipDropBytes)) return complaint;
  if (auto complaint = count("slip-insert", options.slipInsertBytes)) return complaint;
  if (auto complaint = seconds("slip-after", options.slipAfterSeconds)) return complaint;
  if (auto complaint = seconds("reset-after", options.resetAfterSeconds)) return complaint;
  if (auto complaint = seconds("block-writes-after", options.blockWritesAfterSeconds)) {
    return complaint;
  }
  if (args.Has("junk-after") && options.junkBytes == 0) return "--junk-after needs --junk N";
  if (options.junkBytes > 0 && !args.Has("junk-after")) options.junkAfterSeconds = 5.0;
  const bool slips = options.slipDropBytes > 0 || options.slipInsertBytes > 0;
  if (args.Has("slip-after") && !slips)
    return "--slip-after needs --slip-drop N or --slip-insert N";
  if (slips && !args.Has("slip-after")) options.slipAfterSeconds = 5.0;
  return std::nullopt;
}

int RunSimulate(const Arguments& args) {
  SimulateArguments arguments;
  if (const auto complaint = ReadOptions(args, arguments)) return args.UsageError(*complaint);

  // Block the stop signals before the board's thread starts, so that it inherits the mask
  // and only this thread takes them, from sigtimedwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sim::BoardSimulator board(arguments.options);
  const std::string device = board.Start();
  if (device.empty()) {
    return Fail("simulate", kExitUsage, board.LastError());
  }
  std::cout << device << std::endl;
  std::cerr << "simulated board on " << device;
  if (!arguments.options.linkPath.empty()) {
    std::cerr << " (also " << arguments.options.linkPath << ")";
  }
  std::cerr << "; stop with Ctrl+C" << std::endl;

  using Clock = std::chrono::steady_clock;
  const auto end = arguments.seconds > 0
                       ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(arguments.seconds))
                       : Clock::time_point::max();
  // Wake a few times a second to notice an unplug fault; otherwise sleep in sigtimedwait.
  constexpr auto kSlice = std::chrono::milliseconds(200);
  int signal = 0;
  while (signal <= 0 && !board.IsUnplugged()) {
    const auto now = Clock::now();
    if (now >= end) {
      break;
    }
    const auto wait = std::min<Clock::duration>(kSlice, end - now);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    signal = sigtimedwait(&stopSignals, nullptr, &timeout);
  }
  board.Stop();
  if (board.IsUnplugged()) {
    std::cerr << "the simulated board was unplugged" << std::endl;
  }
  const sim::SimulatorStats stats = board.Stats();
  std::cerr << stats.framesSent << " frames sent, " << stats.syncAnswers
            << " synchronisation answers" << std::endl;
  return kExitOk;
}

constexpr Option kSimulateOptions[] = {
    {"link", "PATH", "also reach the device through this symbolic link"},
    {"seconds", "S", "stop after S seconds (default: until interrupted)"},
    {"rate", "HZ",
     "binary frames per second, 1 up to the line's limit\n"
     "(480 angle frames, 160 raw frames at 57600 baud); default 50"},
    {"speed", "X", "move X times as fast (above 0, at most 15); default 1"},
    {"motion", "tumble|held|check",
     "tumble: turn smoothly through every orientation (default);\n"
     "held: hold still 3 s, then set down on each face in turn\n"
     "and hold 2 s, with a jerk of the hand between (for the\n"
     "accelerometer and gyroscope calibration; keep speed 1);\n"
     "check: the heading check's poses, X north first (15 s),\n"
     "then along an edge 40 degrees east of north, 10 s each"},
    {"firmware", "1.4|1.6",
     "the firmware generation: 1.6 prints its calibration on #p\n"
     "and takes #c values until reset; default 1.4, the\n"
     "older generation (ahrscope --demo runs 1.6, so that\n"
     "Send to board and Check board can be tried)"},
    {"keep-state", "",
     "the board keeps its output mode, stream and #c values\n"
     "when a program opens the port (native USB, Bluetooth);\n"
     "default: it restarts on every open, as behind a USB\n"
     "serial adapter"},
    {"ideal-angles", "",
     "send the true yaw, pitch and roll of the motion; default:\n"
     "the firmware's, computed from the sensors through the\n"
     "calibration the board holds, as a real board does"},
    {"accel-offset", "X,Y,Z", "the accelerometer's true offsets in counts"},
    {"accel-gain", "X,Y,Z", "the accelerometer's true counts per g per axis"},
    {"gyro-offset", "X,Y,Z", "the gyroscope's true offsets in counts"},
    {"magn-chip", "DEG",
     "the magnetometer on a real board: soft iron that turns the\n"
     "field by about a degree, the chip mounted DEG off the\n"
     "accelerometer's axes"},
    {"magn-axes", "AXES",
     "the magnetometer's axes as wired, e.g. yxz (x and y swapped)\n"
     "or xy-z (z inverted); default xyz"},
    {"hand-tremor", "DEG/S[,G]",
     "a hand holds the board in the held script's holds: the\n"
     "rotation trembles by DEG/S (about 7 Hz), the acceleration\n"
     "by G (default 0: the accelerometer stays still)"},
    {"gyro-gsens", "DEG/S/G",
     "each gyroscope axis reads DEG/S/G more per g of gravity\n"
     "along it (MEMS gyroscopes: up to 0.15)"},
    {"gyro-warmup", "DEG/S[,S]",
     "the gyroscope's offsets drift by DEG/S from power-on, with\n"
     "a time constant of S seconds (default 120)"},
    {"record", "FILE.float", "write every magnetometer triple sent (big-endian floats)"},
    {"seed", "N", "seed of the sensor noise"},
    {"garbage-before-sync", "N", "send N garbage bytes before every synchronisation answer",
     "Faults"},
    {"no-sync", "", "never answer a synchronisation request"},
    {"silence-after", "S", "stop sending anything S seconds after the start"},
    {"junk", "N", "insert N junk bytes once, misaligning the frames"},
    {"junk-after", "S", "when to insert the junk (default 5 seconds)"},
    {"unplug-after", "S", "make the device disappear S seconds after the start"},
    {"slip-drop", "N", "lose N bytes of the stream once, shifting the frames"},
    {"slip-insert", "N", "put N junk bytes inside one frame once"},
    {"slip-after", "S", "when to slip (default 5 seconds)"},
    {"reset-after", "S", "restart the board S seconds after the start, as on power-up"},
    {"block-writes-after", "S", "the port takes no more bytes from the program after S seconds"},
};

}  // namespace

const Command kSimulateCommand = {
    "simulate",
    "simulate [--link PATH] [--seconds S] [--rate HZ]\n"
    "[--speed X] [--record FILE.float] [--seed N]\n"
    "[--motion tumble|held|check] [--firmware 1.4|1.6] [--keep-state]\n"
    "[--ideal-angles]\n"
    "[--accel-offset X,Y,Z] [--accel-gain X,Y,Z]\n"
    "[--gyro-offset X,Y,Z] [--gyro-gsens DEG/S/G]\n"
    "[--gyro-warmup DEG/S[,S]] [--hand-tremor DEG/S[,G]]\n"
    "[--garbage-before-sync N] [--no-sync]\n"
    "[--silence-after S] [--junk N [--junk-after S]]\n"
    "[--unplug-after S] [--slip-drop N] [--slip-insert N]\n"
    "[--slip-after S] [--reset-after S]\n"
    "[--block-writes-after S]",
    "run a simulated board on a pseudo-terminal",
    "Runs a simulated board on a pseudo-terminal and prints its device path.",
    nullptr,
    kSimulateOptions,
    RunSimulate,
};

}  // namespace ahrs::cli
