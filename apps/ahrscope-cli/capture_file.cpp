#include "capture_file.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "workflow/frame_log.h"

namespace ahrs::cli {
namespace {

std::optional<int> LoadFrameLog(const char* command, const Arguments& args,
                                std::optional<double> rate, CalibrationSession& session,
                                std::optional<BoardCalibration>& board) {
  FrameLog log;
  const FrameFileResult read = ReadFrameFile(args.Operand(), log, rate);
  // The reader's message names the file.
  if (!read.ok) {
    return Fail(command, kExitUsage,
                read.error + (read.needsRate ? ": give it with --rate HZ" : ""));
  }
  for (const std::string& note : read.notes) PrintMessage(command, "note: " + note);
  // What cleaning drops, told before the session takes the log; counted without a copy of
  // the frames, which on a long capture would double the memory the fit takes.
  const DropReport drops = ReportDrops(log);
  for (const std::string& note : drops.Notes()) PrintMessage(command, "note: " + note);
  if (!drops.boardAccelCounts()) PrintMessage(command, "note: " + AccelCountsNote(drops));
  // The magnetometer gets at most kMaxSamples of the usable frames, evenly spaced.
  const auto usable = static_cast<std::size_t>(drops.kept);
  const std::size_t used = std::min(usable, static_cast<std::size_t>(kMaxSamples));
  // A magnetometer that never changes is refused, not calibrated from a part of its frames.
  if (used < usable && !drops.sensorFrozen(Sensor::kMagnetometer)) {
    PrintMessage(command, "note: the magnetometer is calibrated from " + std::to_string(used) +
                              " of " + std::to_string(usable) + " frames, evenly spaced");
  }
  if (usable == 0) {
    // A log without a usable frame still gives every sensor's refusal: no early exit here.
    session.LoadSamples(std::span<const MagSample>());
    board = CalibrateBoard(log);
    PrintMessage(command, "no usable frames in " + args.Operand());
    return std::nullopt;
  }
  // The session keeps the frames (the heading analysis needs them with the magnetometer's
  // calibrations): the log is handed over, not copied.
  session.LoadFrames(std::move(log), nullptr);
  board = session.boardCalibration();
  return std::nullopt;
}

}  // namespace

bool IsFrameLogName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".csv";
}

std::optional<int> LoadAndCalibrate(const char* command, const Arguments& args,
                                    CalibrationSession& session,
                                    std::optional<BoardCalibration>& board) {
  session.SetFilter(args.Has("filter"));
  if (args.Has("dip")) {
    const std::optional<double> dip = ParseNumber(args.Value("dip"));
    if (!dip || *dip < -90.0 || *dip > 90.0) {
      return args.UsageError("--dip must be the local dip in degrees, from -90 to 90");
    }
    session.SetLocalDip(dip);
  }
  board.reset();
  std::optional<double> rate;
  if (args.Has("rate")) {
    rate = ParseNumber(args.Value("rate"));
    if (!rate || *rate < kMinFrameRate || *rate > kMaxFrameRate) {
      return args.UsageError(
          "--rate must be the frames per second of the file, from 0.01 to 10000");
    }
  }
  if (IsFrameLogName(args.Operand())) return LoadFrameLog(command, args, rate, session, board);
  if (rate) PrintMessage(command, "note: --rate is unused: a sample file holds no times");
  const SampleFileResult result = session.LoadSamples(args.Operand());
  if (!result.succeeded()) return Fail(command, kExitUsage, result.message);
  if (!result.message.empty()) PrintMessage(command, "warning: " + result.message);
  return std::nullopt;
}

}  // namespace ahrs::cli
