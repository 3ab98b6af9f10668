// ahrscope-cli simulate: a simulated board on a pseudo-terminal, for trying the program
// (and scripts) without hardware. Prints the device path and serves it until the time is
// up, the board is unplugged by a fault option, or SIGINT/SIGTERM arrives.

#include <signal.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "sim/board_simulator.h"

namespace ahrs::cli {
namespace {

constexpr const char* kUsage =
    "simulate [--link PATH] [--seconds S] [--rate HZ] [--speed X] [--record FILE.float]\n"
    "          [--seed N]"
    " [--garbage-before-sync N] [--no-sync] [--silence-after S]\n"
    "          [--junk N [--junk-after S]] [--unplug-after S]";

constexpr const char* kOptionHelp =
    "  --link PATH              also reach the device through this symbolic link\n"
    "  --seconds S              stop after S seconds (default: until interrupted)\n"
    "  --rate HZ                binary frames per second, 1 up to the line's limit\n"
    "                           (480 angle frames, 160 raw frames at 57600 baud); default 50\n"
    "  --speed X                tumble X times as fast (above 0, at most 15); default 1\n"
    "  --record FILE.float      write every magnetometer triple sent (big-endian floats)\n"
    "  --seed N                 seed of the sensor noise\n"
    "Faults:\n"
    "  --garbage-before-sync N  send N garbage bytes before every synchronisation answer\n"
    "  --no-sync                never answer a synchronisation request\n"
    "  --silence-after S        stop sending anything S seconds after the start\n"
    "  --junk N                 insert N junk bytes once, misaligning the frames\n"
    "  --junk-after S           when to insert the junk (default 5 seconds)\n"
    "  --unplug-after S         make the device disappear S seconds after the start\n";

// At speed 1 the field turns by at most about 93 degrees a second in the board's frame.
// Much beyond 15 a reading can turn by more than 90 degrees between two 50 ms ticks of
// the program, which it rightly takes for a broken stream.
constexpr double kHighestSpeed = 15.0;

int Fail(int status, const std::string& message) {
  std::cerr << "ahrscope-cli simulate: " << message << "\n";
  return status;
}

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<long long> ParseWhole(const std::string& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

struct SimulateArguments {
  sim::SimulatorOptions options;
  double seconds = -1;  // until interrupted
  bool help = false;
};

// Fills arguments from the command line; answers the complaint, or nothing when all is well.
std::optional<std::string> Parse(const std::vector<std::string>& args, SimulateArguments& out) {
  sim::SimulatorOptions& options = out.options;
  bool junkTimeGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      return std::nullopt;
    }
    if (arg == "--no-sync") {
      options.neverAnswerSync = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      return arg.starts_with("--") ? arg + " needs a value" : "unexpected argument '" + arg + "'";
    }
    const std::string& value = args[++i];
    const auto seconds = [&](double& target) -> std::optional<std::string> {
      const auto number = ParseNumber(value);
      if (!number || *number < 0) return arg + " must be a number of seconds, 0 or more";
      target = *number;
      return std::nullopt;
    };
    const auto count = [&](int& target, long long highest) -> std::optional<std::string> {
      const auto number = ParseWhole(value);
      if (!number || *number < 0 || *number > highest) {
        return arg + " must be a whole number from 0 to " + std::to_string(highest);
      }
      target = static_cast<int>(*number);
      return std::nullopt;
    };
    std::optional<std::string> complaint;
    if (arg == "--link") {
      if (value.empty()) return "--link needs a path";
      options.linkPath = value;
    } else if (arg == "--record") {
      if (value.empty()) return "--record needs a file name";
      options.recordPath = value;
    } else if (arg == "--seconds") {
      const auto number = ParseNumber(value);
      if (!number || *number <= 0) return "--seconds must be a number of seconds above 0";
      out.seconds = *number;
    } else if (arg == "--rate") {
      const auto number = ParseNumber(value);
      const double highest = sim::LineLimitFrameRate(sim::kAngleFrameBytes);
      if (!number || *number < 1 || *number > highest) {
        return "--rate must be a number of frames per second from 1 to " +
               std::to_string(static_cast<int>(highest));
      }
      options.frameRateHz = *number;
    } else if (arg == "--speed") {
      const auto number = ParseNumber(value);
      if (!number || *number <= 0 || *number > kHighestSpeed) {
        return "--speed must be a number above 0 and at most " +
               std::to_string(static_cast<int>(kHighestSpeed));
      }
      options.motionSpeed = *number;
    } else if (arg == "--seed") {
      const auto number = ParseWhole(value);
      if (!number || *number < 0 || *number > 0xFFFFFFFFll) return "--seed must be a whole number";
      options.seed = static_cast<std::uint32_t>(*number);
    } else if (arg == "--garbage-before-sync") {
      complaint = count(options.garbageBeforeSync, 4096);
    } else if (arg == "--junk") {
      complaint = count(options.junkBytes, 4096);
    } else if (arg == "--junk-after") {
      complaint = seconds(options.junkAfterSeconds);
      junkTimeGiven = true;
    } else if (arg == "--silence-after") {
      complaint = seconds(options.silenceAfterSeconds);
    } else if (arg == "--unplug-after") {
      complaint = seconds(options.unplugAfterSeconds);
    } else {
      return "unknown option '" + arg + "'";
    }
    if (complaint) return complaint;
  }
  if (options.junkBytes > 0 && !junkTimeGiven) {
    options.junkAfterSeconds = 5.0;
  }
  if (junkTimeGiven && options.junkBytes == 0) {
    return "--junk-after needs --junk N";
  }
  return std::nullopt;
}

int RunSimulate(const std::vector<std::string>& args) {
  SimulateArguments arguments;
  if (const auto complaint = Parse(args, arguments)) {
    return Fail(kExitUsage, *complaint + " (try: ahrscope-cli simulate --help)");
  }
  if (arguments.help) {
    std::cout << "Usage: ahrscope-cli " << kUsage << "\n\n"
              << "Runs a simulated board on a pseudo-terminal and prints its device path.\n"
              << kOptionHelp;
    return kExitOk;
  }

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
    return Fail(kExitUsage, board.LastError());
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

const CommandRegistration kSimulate({"simulate", kUsage,
                                     "run a simulated board on a pseudo-terminal", RunSimulate});

}  // namespace
}  // namespace ahrs::cli
