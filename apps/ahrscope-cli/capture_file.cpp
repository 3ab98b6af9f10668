#include "capture_file.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli_support.h"
#include "workflow/frame_log.h"

namespace ahrs::cli {
namespace {

std::optional<int> LoadFrameLog(const char* command, const Arguments& args,
                                CalibrationSession& session,
                                std::optional<BoardCalibration>& board) {
  FrameLog log;
  const FrameFileResult read = ReadFrameFile(args.Operand(), log);
  if (!read.ok) return Fail(command, kExitUsage, args.Operand() + ": " + read.error);
  DropReport drops;
  const FrameLog kept = KeepUsableFrames(log, drops);
  for (const std::string& note : drops.Notes()) PrintMessage(command, "note: " + note);
  if (kept.empty()) return Fail(command, kExitJobFailed, "no usable frames in " + args.Operand());
  const std::vector<MagSample> all = MagnetometerSamples(kept);
  const std::vector<MagSample> samples = EvenlySpaced(all, static_cast<std::size_t>(kMaxSamples));
  if (samples.size() < all.size()) {
    PrintMessage(command, "note: the magnetometer is calibrated from " +
                              std::to_string(samples.size()) + " of " + std::to_string(all.size()) +
                              " frames, evenly spaced");
  }
  // The session keeps the frames: the heading analysis needs them with the magnetometer's
  // calibrations.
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
  board.reset();
  if (IsFrameLogName(args.Operand())) return LoadFrameLog(command, args, session, board);
  const SampleFileResult result = session.LoadSamples(args.Operand());
  if (!result.succeeded()) return Fail(command, kExitUsage, result.message);
  if (!result.message.empty()) PrintMessage(command, "warning: " + result.message);
  return std::nullopt;
}

}  // namespace ahrs::cli
