#pragma once
// The file a calibration command works on: a magnetometer sample file (.float) or a
// whole-board frame log (.csv). A frame log's magnetometer goes through the same session
// as a sample file; its accelerometer and gyroscope are calibrated from the same frames.

#include <optional>
#include <string_view>

#include "cli_support.h"
#include "workflow/board_calibration.h"
#include "workflow/calibration_session.h"

namespace ahrs::cli {

// --rate HZ, for every command that loads a capture file.
inline constexpr Option kRateOption = {"rate", "HZ",
                                       "the frames per second of a .csv without a column t\n"
                                       "(its frames are then timed from this rate)"};

// True for a file name ending in ".csv" (any case).
bool IsFrameLogName(std::string_view name);

// Loads the command's operand into `session` (with --filter when the command has it) and
// calibrates it; for a frame log also fills `board`, timing a log without a column t from
// --rate (every command that calls this declares both options). Answers an exit status when the
// file cannot be used. Warnings and dropped frames are told on stderr.
std::optional<int> LoadAndCalibrate(const char* command, const Arguments& args,
                                    CalibrationSession& session,
                                    std::optional<BoardCalibration>& board);

}  // namespace ahrs::cli
