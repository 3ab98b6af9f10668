#pragma once
// What the board says and understands: the banner it sends once its port is opened, the
// output-mode commands, the synchronisation token and the two binary frame layouts that
// follow it (little-endian binary32 floats, no separators).

#include <string_view>

namespace ahrs::board {

// Identification: at least kBannerBytes queued within kBannerWaitMs, then kBanner must end
// within the first 50 bytes read.
inline constexpr std::string_view kBanner = "#YPR";
inline constexpr int kBannerBytes = 50;
inline constexpr int kBannerWaitMs = 2000;

// Output modes. Text output is the board's own after a reset: "#YPR=..." lines.
inline constexpr std::string_view kTextOutput = "#ot#o1";
inline constexpr std::string_view kTestOutput = "#ob#o1#oe0";  // one string
inline constexpr std::string_view kCalibrationOutput[] = {"#osrb", "#o1", "#oe0"};

// Synchronisation: the byte after the answer is the first byte of a frame.
inline constexpr std::string_view kSyncRequest = "#s00\r\n";
inline constexpr std::string_view kSyncAnswer = "#SYNCH00\r\n";
inline constexpr int kSyncBytes = 60;
inline constexpr int kSyncWaitMs = 3000;

// Mode Test: yaw, pitch, roll.
inline constexpr int kAngleFrameBytes = 12;
// Mode Calibration: three sensor triples; the middle one is the magnetometer.
inline constexpr int kRawFrameBytes = 36;
inline constexpr int kRawTripleBytes = 12;

// How long the acquisition tick waits for the rest of a frame.
inline constexpr int kFrameWaitMs = 1;

// Highest port number tried by a scan; the scan runs down to 1.
inline constexpr int kHighestPort = 255;

}  // namespace ahrs::board
