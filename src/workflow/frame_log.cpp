#include "workflow/frame_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "workflow/file_access.h"

namespace ahrs {
namespace {

constexpr int kFields = 10;
constexpr const char* kColumnNames[kFields] = {"t",  "ax", "ay", "az", "mx",
                                               "my", "mz", "gx", "gy", "gz"};
// 9 significant digits bring every float back bit for bit.
constexpr int kDigits = 9;

void AppendNumber(std::string& out, double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kDigits);
  out.append(buffer, result.ptr);
}

void AppendNumber(std::string& out, float value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kDigits);
  out.append(buffer, result.ptr);
}

FrameFileResult Failure(std::string error) {
  FrameFileResult result;
  result.error = std::move(error);
  return result;
}

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

// Parses a whole field as a number; from_chars takes no locale and no leading '+'.
// A leading zero before another digit ("02") is refused: this writer never makes one, and a
// file written with a decimal comma would otherwise split "0,02" into two plausible fields.
template <typename T>
bool ParseNumber(std::string_view field, T& value) {
  if (field.empty()) return false;
  const std::size_t digits = field.front() == '-' ? 1 : 0;
  if (field.size() > digits + 1 && field[digits] == '0' && field[digits + 1] >= '0' &&
      field[digits + 1] <= '9') {
    return false;
  }
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool AllFinite(const RawFrame& f) {
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(f.accel[k]) || !std::isfinite(f.magn[k]) || !std::isfinite(f.gyro[k])) {
      return false;
    }
  }
  return std::isfinite(f.t);
}

bool AnyAtLimit(const std::array<float, 3>& v, float limit) {
  return std::fabs(v[0]) >= limit || std::fabs(v[1]) >= limit || std::fabs(v[2]) >= limit;
}

}  // namespace

const char* SensorName(Sensor sensor) {
  switch (sensor) {
    case Sensor::kAccelerometer:
      return "accelerometer";
    case Sensor::kMagnetometer:
      return "magnetometer";
    case Sensor::kGyroscope:
      return "gyroscope";
  }
  return "sensor";
}

std::vector<std::string> DropReport::Notes() const {
  std::vector<std::string> notes;
  auto dropped = [&notes](int count, const char* reason) {
    if (count == 0) return;
    notes.push_back(std::to_string(count) + (count == 1 ? " frame" : " frames") +
                    " dropped: " + reason);
  };
  dropped(notFinite, "a reading is not a finite number");
  const std::string accelReason =
      "accelerometer at its limit (|v| >= " + std::to_string(std::lround(accelLimit)) + ")";
  dropped(accelAtLimit, accelReason.c_str());
  dropped(magnAtLimit, "magnetometer at its limit (|v| >= 4096)");
  dropped(gyroBeyondRange, "gyroscope beyond any sensor's range (|v| >= 32768)");
  for (Sensor s : {Sensor::kAccelerometer, Sensor::kMagnetometer, Sensor::kGyroscope}) {
    if (sensorFrozen(s)) {
      notes.push_back(std::string("the ") + SensorName(s) +
                      " never changes: it is not connected or not working");
    }
  }
  return notes;
}

bool UsableFrame(const RawFrame& f, float accelLimit) {
  return AllFinite(f) && !AnyAtLimit(f.accel, accelLimit) && !AnyAtLimit(f.magn, kMagnLimit) &&
         !AnyAtLimit(f.gyro, kSixteenBitLimit);
}

float AccelLimitFor(const FrameLog& log, double* countsPerG) {
  // Every fourth frame is plenty for a median and keeps the cost of a long capture small.
  std::vector<double> lengths;
  lengths.reserve(log.size() / 4 + 1);
  for (std::size_t i = 0; i < log.size(); i += 4) {
    const std::array<float, 3>& a = log[i].accel;
    const double length =
        std::sqrt(static_cast<double>(a[0]) * a[0] + static_cast<double>(a[1]) * a[1] +
                  static_cast<double>(a[2]) * a[2]);
    if (std::isfinite(length)) lengths.push_back(length);
  }
  double median = 0.0;
  if (!lengths.empty()) {
    const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    median = *middle;
  }
  if (countsPerG) *countsPerG = median;
  // An empty or silent log is judged by the board's limit, as before any scale was known.
  const bool boardCounts =
      median == 0.0 || (median >= kBoardCountsPerGLow && median <= kBoardCountsPerGHigh);
  return boardCounts ? kAccelLimit : kSixteenBitLimit;
}

FrameLog KeepUsableFrames(const FrameLog& log, DropReport& report) {
  report = DropReport{};
  report.frames = static_cast<int>(log.size());
  report.accelLimit = AccelLimitFor(log, &report.accelCountsPerG);
  FrameLog kept;
  kept.reserve(log.size());
  for (const RawFrame& f : log) {
    if (!AllFinite(f)) {
      ++report.notFinite;
    } else if (AnyAtLimit(f.accel, report.accelLimit)) {
      ++report.accelAtLimit;
    } else if (AnyAtLimit(f.magn, kMagnLimit)) {
      ++report.magnAtLimit;
    } else if (AnyAtLimit(f.gyro, kSixteenBitLimit)) {
      ++report.gyroBeyondRange;
    } else {
      kept.push_back(f);
    }
  }
  report.kept = static_cast<int>(kept.size());
  // A sensor is frozen when every kept frame repeats the first one's readings; a log of
  // fewer than two frames shows nothing either way.
  if (kept.size() >= 2) {
    std::array<bool, 3> same = {true, true, true};
    const RawFrame& first = kept.front();
    for (const RawFrame& f : kept) {
      same[0] = same[0] && f.accel == first.accel;
      same[1] = same[1] && f.magn == first.magn;
      same[2] = same[2] && f.gyro == first.gyro;
    }
    report.frozen = same;
  }
  return kept;
}

std::vector<MagSample> EvenlySpaced(const std::vector<MagSample>& samples, std::size_t limit) {
  if (samples.size() <= limit) return samples;
  std::vector<MagSample> subset;
  subset.reserve(limit);
  for (std::size_t k = 0; k < limit; ++k) subset.push_back(samples[k * samples.size() / limit]);
  return subset;
}

std::vector<MagSample> MagnetometerSamples(const FrameLog& frames) {
  std::vector<MagSample> samples;
  samples.reserve(frames.size());
  for (const RawFrame& f : frames) samples.push_back({f.magn[0], f.magn[1], f.magn[2]});
  return samples;
}

std::string FormatFrameCsv(const FrameLog& frames) {
  std::string text;
  text.reserve(32 + frames.size() * 112);
  text += kFrameCsvHeader;
  text += '\n';
  const double t0 = frames.empty() ? 0.0 : frames.front().t;
  for (const RawFrame& f : frames) {
    AppendNumber(text, f.t - t0);
    for (const std::array<float, 3>* sensor : {&f.accel, &f.magn, &f.gyro}) {
      for (float v : *sensor) {
        text += ',';
        AppendNumber(text, v);
      }
    }
    text += '\n';
  }
  return text;
}

FrameFileResult ParseFrameCsv(std::string_view text, FrameLog& frames) {
  FrameLog parsed;
  // Every frame line is at least 20 characters: reserve once for the whole file.
  parsed.reserve(text.size() / 20 + 1);
  int lineNumber = 0;
  std::size_t pos = 0;
  bool sawHeader = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
    if (!sawHeader) {
      if (line != kFrameCsvHeader) {
        return Failure(LinePrefix(lineNumber) + "the header is not \"" + kFrameCsvHeader + "\"");
      }
      sawHeader = true;
      continue;
    }
    if (line.empty()) {
      if (lastLine || pos >= text.size()) break;  // the newline that ends the last line
      return Failure(LinePrefix(lineNumber) + "empty line");
    }
    std::string_view fields[kFields];
    int count = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      const std::string_view field = line.substr(
          start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (count < kFields) fields[count] = field;
      ++count;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (count != kFields) {
      return Failure(LinePrefix(lineNumber) + std::to_string(count) + " fields, " +
                     std::to_string(kFields) + " expected");
    }
    RawFrame frame;
    float* values[9] = {&frame.accel[0], &frame.accel[1], &frame.accel[2],
                        &frame.magn[0],  &frame.magn[1],  &frame.magn[2],
                        &frame.gyro[0],  &frame.gyro[1],  &frame.gyro[2]};
    auto notANumber = [&](int column) {
      return Failure(LinePrefix(lineNumber) + kColumnNames[column] + " \"" +
                     std::string(fields[column].substr(0, 40)) + "\" is not a number");
    };
    if (!ParseNumber(fields[0], frame.t) || !std::isfinite(frame.t)) return notANumber(0);
    // Readings may be NaN or infinite as the board sent them: the calibration drops and
    // counts those frames, the file keeps them.
    for (int k = 0; k < 9; ++k) {
      if (!ParseNumber(fields[k + 1], *values[k])) return notANumber(k + 1);
    }
    if (!parsed.empty() && frame.t < parsed.back().t) {
      return Failure(LinePrefix(lineNumber) + "t goes back in time");
    }
    parsed.push_back(frame);
  }
  if (!sawHeader) return Failure("line 1: the file is empty");
  if (parsed.empty()) return Failure("the file holds no frames");
  FrameFileResult result;
  result.ok = true;
  result.frameCount = static_cast<int>(parsed.size());
  frames = std::move(parsed);
  return result;
}

FrameFileResult WriteFrameFile(const std::filesystem::path& path, const FrameLog& frames) {
  std::string reason;
  if (!ReplaceFileContents(path, FormatFrameCsv(frames), reason)) {
    return Failure("Cannot write " + PathText(path) + ": " + reason);
  }
  FrameFileResult result;
  result.ok = true;
  result.frameCount = static_cast<int>(frames.size());
  return result;
}

FrameFileResult ReadFrameFile(const std::filesystem::path& path, FrameLog& frames) {
  std::string text;
  std::string reason;
  if (!ReadWholeFile(path, text, reason)) {
    return Failure("Cannot read " + PathText(path) + ": " + reason);
  }
  FrameFileResult result = ParseFrameCsv(text, frames);
  if (!result.ok) result.error = PathText(path.filename()) + ", " + result.error;
  return result;
}

}  // namespace ahrs
