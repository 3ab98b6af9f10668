#pragma once
// Every raw frame of a capture, kept whole: the arrival time and the nine readings of the
// accelerometer, magnetometer and gyroscope exactly as the board sent them. The frame log
// is what the accelerometer and gyroscope calibrations are computed from; it is saved and
// loaded as CSV (header `t,ax,ay,az,mx,my,mz,gx,gy,gz`, t in seconds from the first frame,
// 9 significant digits, always a point).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maths/calibration.h"

namespace ahrs {

struct RawFrame {
  double t = 0.0;  // arrival time, seconds
  std::array<float, 3> accel{};
  std::array<float, 3> magn{};
  std::array<float, 3> gyro{};
};

// A capture's frames in arrival order. Callers reserve for the expected length, so a
// capture allocates nothing per frame beyond the vector's growth.
using FrameLog = std::vector<RawFrame>;

// Sensor limits: the accelerometer saturates at ±512 counts (ADXL345, ±2 g at full
// resolution) and the magnetometer reports an overflow as -4096. A gyroscope never reads
// beyond a 16-bit sensor's full range (the ITG-3200's ±2000 deg/s are ±28750 counts; in
// rad/s any real rate is far below); nor does an accelerometer that sends another sensor's
// native counts (16384 or 2048 counts per g), which is range-checked there instead.
inline constexpr float kAccelLimit = 512.0f;
inline constexpr float kMagnLimit = 4096.0f;
inline constexpr float kSixteenBitLimit = 32768.0f;
// An accelerometer whose still readings lie within this range of counts per g sends the
// board's counts (256 per g on the classic boards, 250 on the newer ones), and its limit is
// the board's kAccelLimit.
inline constexpr double kBoardCountsPerGLow = 200.0;
inline constexpr double kBoardCountsPerGHigh = 320.0;

enum class Sensor { kAccelerometer, kMagnetometer, kGyroscope };
const char* SensorName(Sensor sensor);  // "accelerometer", ...

// What cleaning a log dropped, and which sensors never changed.
struct DropReport {
  int frames = 0;           // frames in the log
  int kept = 0;             // frames left for the calibrations
  int notFinite = 0;        // a reading is NaN or infinite
  int accelAtLimit = 0;     // an accelerometer reading at |v| >= accelLimit
  int magnAtLimit = 0;      // a magnetometer reading at |v| >= 4096
  int gyroBeyondRange = 0;  // a gyroscope reading at |v| >= 32768
  // The accelerometer's counts per g (the median |a| of the finite frames: a calibration
  // capture lies still most of the time) and the limit that applied: the board's 512 when
  // the counts are the board's, else a 16-bit sensor's full range.
  double accelCountsPerG = 0.0;
  float accelLimit = kAccelLimit;
  // Per sensor (indexed by Sensor): true when its readings are the same in every kept frame,
  // which means it is not connected, not started or stuck.
  std::array<bool, 3> frozen{};

  bool sensorFrozen(Sensor s) const { return frozen[static_cast<int>(s)]; }
  bool boardAccelCounts() const { return accelLimit == kAccelLimit; }
  // One line per fact worth telling ("12 frames dropped: accelerometer at its limit
  // (|v| >= 512)", "the gyroscope never changes: ..."); empty when nothing was dropped.
  std::vector<std::string> Notes() const;
};

// False for a frame with a reading that is not finite or at its sensor's limit (the
// accelerometer's taken as `accelLimit`).
bool UsableFrame(const RawFrame& frame, float accelLimit = kAccelLimit);

// The accelerometer's range check for a log: kAccelLimit when its counts per g are the
// board's, else kSixteenBitLimit; `countsPerG` receives the median |a| of the finite frames.
float AccelLimitFor(const FrameLog& log, double* countsPerG = nullptr);

// The frames fit for calibration: non-finite and saturated frames removed (each counted
// once, under the first reason that applies: not finite, accelerometer, magnetometer,
// gyroscope), the accelerometer's limit chosen by AccelLimitFor.
FrameLog KeepUsableFrames(const FrameLog& log, DropReport& report);
// The report KeepUsableFrames gives, without a copy of the frames: when it keeps them all,
// the log itself is the frames fit for calibration.
DropReport ReportDrops(const FrameLog& log);
// The positions in `log` of the frames KeepUsableFrames keeps, with its report: the same
// choice at 8 bytes a frame instead of a copy of the frames.
std::vector<std::size_t> UsableFrameIndices(const FrameLog& log, DropReport& report);

// The kept frames' magnetometer readings, for the magnetometer calibration.
std::vector<MagSample> MagnetometerSamples(const FrameLog& frames);
// At most `limit` of `samples`, evenly spaced over all of them, so a long capture still
// gives the fit every direction it turned through rather than only its beginning.
std::vector<MagSample> EvenlySpaced(const std::vector<MagSample>& samples, std::size_t limit);

// CSV files. Reading either loads the whole file or nothing: `frames` is replaced only on
// success, and `error` is one line saying where and what is wrong ("line 7: 9 fields, 10
// expected"). The first line names the columns: t, ax, ay, az, mx, my, mz, gx, gy, gz in any
// order, any case, with spaces around them; other columns are skipped. Without a column t the
// frames are timed from a frame rate given by the caller.
struct FrameFileResult {
  bool ok = false;
  int frameCount = 0;
  std::string error;
  // What was read otherwise than from a file ahrscope wrote (columns skipped, the times made
  // from the frame rate), one sentence each.
  std::vector<std::string> notes;
  // Refused because the file has no column t and no frame rate was given.
  bool needsRate = false;
};

inline constexpr const char* kFrameCsvHeader = "t,ax,ay,az,mx,my,mz,gx,gy,gz";

// Limits on what is read, so that no file can make the reader hold more than its frames:
// a line longer than any frame line is refused as soon as it passes the limit, a file with
// more frames than any capture is refused at the frame past the limit, and a file larger than
// those two allow is refused before a byte of it is read.
inline constexpr std::size_t kMaxFrameLineBytes = 1024;
inline constexpr int kMaxFrameLogFrames = 1000000;
inline constexpr std::uint64_t kMaxFrameFileBytes =
    (std::uint64_t{kMaxFrameLogFrames} + 1) * kMaxFrameLineBytes;
// The frame rates a file without times may be read at.
inline constexpr double kMinFrameRate = 0.01;
inline constexpr double kMaxFrameRate = 10000.0;

// The CSV text of a log (t relative to the first frame), independent of any locale.
std::string FormatFrameCsv(const FrameLog& frames);
// Parses CSV text; on failure `frames` is left unchanged. `rateHz` times the frames of a file
// without a column t (frame i at i / rateHz seconds).
FrameFileResult ParseFrameCsv(std::string_view text, FrameLog& frames,
                              std::optional<double> rateHz = std::nullopt);

// Writes through a temporary file in the same folder that is renamed over the target, so
// a failed write leaves an existing file as it was.
FrameFileResult WriteFrameFile(const std::filesystem::path& path, const FrameLog& frames);
// Reads the file as a stream through a buffer of a fixed size, under the limits above.
FrameFileResult ReadFrameFile(const std::filesystem::path& path, FrameLog& frames,
                              std::optional<double> rateHz = std::nullopt);

}  // namespace ahrs
