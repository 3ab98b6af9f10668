#include "workflow/frame_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "workflow/file_access.h"
#include "workflow/sample_file.h"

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

enum class NumberStatus { kOk, kNotANumber, kOutOfRange };

// Parses a whole field as a number; from_chars takes no locale and no leading '+'.
// A leading zero before another digit ("02") is refused: this writer never makes one, and a
// file written with a decimal comma would otherwise split "0,02" into two plausible fields.
// A number beyond the type's range (1e300 for a float) is told apart from text; one too
// small for it reads as the nearest value the type holds.
template <typename T>
NumberStatus ParseNumber(std::string_view field, T& value) {
  if (field.empty()) return NumberStatus::kNotANumber;
  const std::size_t digits = field.front() == '-' ? 1 : 0;
  if (field.size() > digits + 1 && field[digits] == '0' && field[digits + 1] >= '0' &&
      field[digits + 1] <= '9') {
    return NumberStatus::kNotANumber;
  }
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, value);
  if (result.ptr != end) return NumberStatus::kNotANumber;
  if (result.ec == std::errc()) return NumberStatus::kOk;
  if (result.ec != std::errc::result_out_of_range) return NumberStatus::kNotANumber;
  long double wide = 0;
  const auto again = std::from_chars(field.data(), end, wide);
  if (again.ec == std::errc() && std::fabs(wide) < 1) {
    value = static_cast<T>(wide);  // underflow: zero or the nearest subnormal
    return NumberStatus::kOk;
  }
  return NumberStatus::kOutOfRange;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field as a message quotes it: at most 40 characters, bytes that are no text as \xNN.
std::string Quoted(std::string_view field) {
  std::string text = "\"";
  for (unsigned char c : field.substr(0, 40)) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + (field.size() > 40 ? "...\"" : "\"");
}

bool HasControlBytes(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return true;
  }
  return false;
}

// Reads CSV text handed over in pieces of any size: the lines are cut here, each held in a
// buffer of at most kMaxFrameLineBytes, so memory grows with the frames and nothing else.
class FrameCsvParser {
 public:
  explicit FrameCsvParser(std::optional<double> rateHz) : rate_(rateHz) {}

  // The next bytes of the text; false once the text is refused.
  bool Feed(std::string_view bytes) {
    if (failed_) return false;
    if (head_.size() < kHeadBytes) {
      head_.append(bytes.substr(0, kHeadBytes - head_.size()));
    }
    while (!bytes.empty()) {
      // A line ends at LF, CR LF or a lone CR (old Mac tools), also when the CR ended the
      // bytes handed over before.
      if (std::exchange(afterCarriageReturn_, false) && bytes.front() == '\n') {
        bytes.remove_prefix(1);
        continue;
      }
      const std::size_t newline = bytes.find_first_of("\r\n");
      const std::string_view piece = bytes.substr(0, newline);
      if (pending_.size() + piece.size() > kMaxFrameLineBytes) {
        if (!sawHeader_ && RefuseBinary()) return false;
        return Refuse(lineNumber_ + 1, "longer than " + std::to_string(kMaxFrameLineBytes) +
                                           " bytes: no line of a capture file is that long");
      }
      pending_.append(piece);
      fedBytes_ += piece.size() + (newline == std::string_view::npos ? 0 : 1);
      if (newline == std::string_view::npos) break;
      afterCarriageReturn_ = bytes[newline] == '\r';
      bytes.remove_prefix(newline + 1);
      if (!TakeLine()) return false;
    }
    return true;
  }

  // The end of the text: takes its last line and hands over the frames.
  FrameFileResult Finish(FrameLog& frames) {
    if (!failed_ && !pending_.empty()) TakeLine();
    if (!failed_ && !sawHeader_) Refuse(1, "the file is empty");
    if (!failed_ && parsed_.empty()) {
      failed_ = true;
      result_.error = "the file holds no frames";
    }
    if (failed_) return result_;
    result_.ok = true;
    result_.frameCount = static_cast<int>(parsed_.size());
    frames = std::move(parsed_);
    return result_;
  }

  // Room for the frames expected, up to a long capture's: a file refused at its second line
  // should not have claimed the memory of a million frames first.
  void Reserve(std::size_t frames) { parsed_.reserve(std::min<std::size_t>(frames, 100000)); }
  // The text's whole size, when known: a log that outgrows its reserve grows to the frames
  // the rest of the text holds at the lines' length so far, not to twice its size.
  void ExpectBytes(std::uint64_t bytes) { expectedBytes_ = bytes; }

 private:
  static constexpr std::size_t kHeadBytes = 1200;  // a hundred sample records

  bool Refuse(int line, const std::string& error) {
    failed_ = true;
    result_.error = LinePrefix(line) + error;
    return false;
  }

  bool TakeLine() {
    ++lineNumber_;
    const std::string_view line = pending_;
    const bool taken = sawHeader_ ? TakeFrameLine(line) : TakeHeader(line);
    pending_.clear();
    return taken;
  }

  // Refuses a binary file, saying what it looks like; false for text. Asked only when the
  // first line is no header.
  bool RefuseBinary() {
    if (!HasControlBytes(head_)) return false;
    if (LooksLikeSampleRecords(reinterpret_cast<const unsigned char*>(head_.data()),
                               head_.size())) {
      failed_ = true;
      result_.error =
          "this looks like a magnetometer sample file (*.float), not a capture CSV: give it "
          "a .float name to load it";
      return true;
    }
    Refuse(1, "the file is not text: it is no capture CSV");
    return true;
  }

  bool TakeHeader(std::string_view line) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
    std::vector<std::string_view> names;
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      std::string_view name = Trimmed(line.substr(start, comma - start));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = Trimmed(name.substr(1, name.size() - 2));
      }
      names.push_back(name);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    column_.fill(-1);
    std::vector<std::string> skipped;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // ASCII only: a locale's case rules (a Turkish dotless i) must not rename a column.
      std::string lower(names[i]);
      for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      const auto known = std::find(std::begin(kColumnNames), std::end(kColumnNames), lower);
      if (known == std::end(kColumnNames)) {
        skipped.push_back(names[i].empty() ? "(unnamed)" : Quoted(names[i]));
        continue;
      }
      int& column = column_[static_cast<std::size_t>(known - std::begin(kColumnNames))];
      if (column >= 0) return Refuse(1, "the column " + lower + " is named twice");
      column = static_cast<int>(i);
    }
    fieldCount_ = static_cast<int>(names.size());
    std::string missing;
    int missingCount = 0;
    for (int k = 1; k < kFields; ++k) {
      if (column_[static_cast<std::size_t>(k)] >= 0) continue;
      missing += std::string(missing.empty() ? "" : ", ") + kColumnNames[k];
      ++missingCount;
    }
    if (missingCount > 0 && RefuseBinary()) return false;
    if (missingCount == kFields - 1) {
      double number = 0;
      const std::string_view first = Trimmed(line.substr(0, line.find(',')));
      if (line.find(';') != std::string_view::npos && line.find(',') == std::string_view::npos) {
        return Refuse(1,
                      "the columns are separated by ';': a capture file separates them by "
                      "commas and names them " +
                          std::string(kFrameCsvHeader));
      }
      if (ParseNumber(first, number) == NumberStatus::kOk) {
        return Refuse(1, "no header: the first line of a capture file names its columns, " +
                             std::string(kFrameCsvHeader));
      }
      return Refuse(1, "the header names none of the columns " + std::string(kFrameCsvHeader));
    }
    if (missingCount > 0) {
      return Refuse(1, std::string(missingCount == 1 ? "no column " : "no columns ") + missing +
                           ": a capture file has the columns " + kFrameCsvHeader);
    }
    if (column_[0] < 0) {
      if (!rate_) {
        result_.needsRate = true;
        return Refuse(1, "no column t: the frames' times are unknown without the frame rate");
      }
      if (!(*rate_ >= kMinFrameRate && *rate_ <= kMaxFrameRate)) {
        return Refuse(1, "no column t, and the frame rate is not between 0.01 and 10000 Hz");
      }
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.6g", *rate_);
      for (char& c : rate) c = c == ',' ? '.' : c;  // whatever the C locale says
      result_.notes.push_back(std::string("no column t: the frames are timed at ") + rate + " Hz");
    } else if (rate_) {
      result_.notes.push_back("the times are the file's column t; the frame rate given is unused");
    }
    if (!skipped.empty()) {
      std::string list;
      for (const std::string& name : skipped) list += (list.empty() ? "" : ", ") + name;
      result_.notes.push_back(std::to_string(skipped.size()) +
                              (skipped.size() == 1 ? " column skipped: " : " columns skipped: ") +
                              list);
    }
    sawHeader_ = true;
    return true;
  }

  bool TakeFrameLine(std::string_view line) {
    if (line.empty()) {
      if (emptyLine_ == 0) emptyLine_ = lineNumber_;
      return true;  // an error only when a frame follows: the file may end with empty lines
    }
    if (emptyLine_ != 0) return Refuse(emptyLine_, "empty line");
    if (parsed_.size() >= static_cast<std::size_t>(kMaxFrameLogFrames)) {
      return Refuse(lineNumber_, "more than " + std::to_string(kMaxFrameLogFrames) +
                                     " frames, more than any capture holds: cut the file into "
                                     "parts");
    }
    fields_.clear();
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      fields_.push_back(line.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (static_cast<int>(fields_.size()) != fieldCount_) {
      return Refuse(lineNumber_, std::to_string(fields_.size()) + " fields, " +
                                     std::to_string(fieldCount_) + " expected");
    }
    RawFrame frame;
    float* values[9] = {&frame.accel[0], &frame.accel[1], &frame.accel[2],
                        &frame.magn[0],  &frame.magn[1],  &frame.magn[2],
                        &frame.gyro[0],  &frame.gyro[1],  &frame.gyro[2]};
    auto field = [this](int k) {
      return Trimmed(fields_[static_cast<std::size_t>(column_[static_cast<std::size_t>(k)])]);
    };
    auto refuseValue = [&](int k, NumberStatus status) {
      return Refuse(lineNumber_, std::string(kColumnNames[k]) + " " + Quoted(field(k)) +
                                     (status == NumberStatus::kOutOfRange
                                          ? (k == 0 ? " is out of range for a time"
                                                    : " is out of range for a reading (a 32-bit "
                                                      "float)")
                                          : " is not a number"));
    };
    if (column_[0] >= 0) {
      const NumberStatus status = ParseNumber(field(0), frame.t);
      if (status != NumberStatus::kOk) return refuseValue(0, status);
      if (!std::isfinite(frame.t)) return refuseValue(0, NumberStatus::kNotANumber);
      // A file is written with times from its first frame: the span must be a number.
      if (!parsed_.empty() && !std::isfinite(frame.t - parsed_.front().t)) {
        return refuseValue(0, NumberStatus::kOutOfRange);
      }
    } else {
      frame.t = static_cast<double>(parsed_.size()) / *rate_;
    }
    // Readings may be NaN or infinite as the board sent them: the calibration drops and
    // counts those frames, the file keeps them.
    for (int k = 0; k < 9; ++k) {
      const NumberStatus status = ParseNumber(field(k + 1), *values[k]);
      if (status != NumberStatus::kOk) return refuseValue(k + 1, status);
    }
    if (!parsed_.empty() && frame.t < parsed_.back().t) {
      // A time that jumped ahead shows only at the line after it; when this line follows on
      // from the one before that, the line before is the one out of place, and is named.
      const std::size_t n = parsed_.size();
      if (n >= 2 && frame.t >= parsed_[n - 2].t) {
        std::string times;
        AppendNumber(times, parsed_[n - 1].t);
        times += " is later than the next line's ";
        AppendNumber(times, frame.t);
        return Refuse(lastFrameLine_, "t " + times + ": a time out of order");
      }
      return Refuse(lineNumber_, "t goes back in time");
    }
    if (parsed_.size() == parsed_.capacity() && expectedBytes_ > fedBytes_ && fedBytes_ > 0) {
      const double rest = static_cast<double>(expectedBytes_) / static_cast<double>(fedBytes_);
      const auto frames = static_cast<std::size_t>(static_cast<double>(parsed_.size()) * rest);
      // At least an eighth more each time, should the lines grow shorter further on.
      const std::size_t wanted = std::max(frames + frames / 64, parsed_.size() / 8 * 9) + 16;
      parsed_.reserve(std::min<std::size_t>(wanted, kMaxFrameLogFrames));
    }
    parsed_.push_back(frame);
    lastFrameLine_ = lineNumber_;
    return true;
  }

  std::optional<double> rate_;
  std::string head_;     // the text's first bytes, to recognise a binary file
  std::string pending_;  // the line being cut
  int lineNumber_ = 0;
  int emptyLine_ = 0;  // the first empty frame line, 0 while there is none
  int lastFrameLine_ = 0;
  std::uint64_t expectedBytes_ = 0;   // the text's size, 0 when unknown
  std::uint64_t fedBytes_ = 0;        // of it, in the lines cut so far
  bool afterCarriageReturn_ = false;  // the last line ended at a CR: an LF next is its end too
  bool sawHeader_ = false;
  bool failed_ = false;
  int fieldCount_ = 0;
  std::array<int, kFields> column_{};  // the field of each of kColumnNames, -1 when absent
  std::vector<std::string_view> fields_;
  FrameLog parsed_;
  FrameFileResult result_;
};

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

namespace {

// Sorts the log's frames into dropped (counted in the report) and kept (handed to `keep`).
template <typename Keep>
DropReport SortFrames(const FrameLog& log, Keep keep) {
  DropReport report;
  report.frames = static_cast<int>(log.size());
  report.accelLimit = AccelLimitFor(log, &report.accelCountsPerG);
  const RawFrame* first = nullptr;
  std::array<bool, 3> same = {true, true, true};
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
      ++report.kept;
      if (first == nullptr) first = &f;
      same[0] = same[0] && f.accel == first->accel;
      same[1] = same[1] && f.magn == first->magn;
      same[2] = same[2] && f.gyro == first->gyro;
      keep(f);
    }
  }
  // A sensor is frozen when every kept frame repeats the first one's readings; a log of
  // fewer than two frames shows nothing either way.
  if (report.kept >= 2) report.frozen = same;
  return report;
}

}  // namespace

FrameLog KeepUsableFrames(const FrameLog& log, DropReport& report) {
  FrameLog kept;
  kept.reserve(log.size());
  report = SortFrames(log, [&kept](const RawFrame& f) { kept.push_back(f); });
  return kept;
}

std::vector<std::size_t> UsableFrameIndices(const FrameLog& log, DropReport& report) {
  std::vector<std::size_t> indices;
  indices.reserve(log.size());
  report = SortFrames(log, [&](const RawFrame& f) {
    indices.push_back(static_cast<std::size_t>(&f - log.data()));
  });
  return indices;
}

DropReport ReportDrops(const FrameLog& log) {
  return SortFrames(log, [](const RawFrame&) {});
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

FrameFileResult ParseFrameCsv(std::string_view text, FrameLog& frames,
                              std::optional<double> rateHz) {
  FrameCsvParser parser(rateHz);
  // Every frame line is at least 20 characters: reserve once for the whole text.
  parser.Reserve(text.size() / 20 + 1);
  parser.Feed(text);
  return parser.Finish(frames);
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

FrameFileResult ReadFrameFile(const std::filesystem::path& path, FrameLog& frames,
                              std::optional<double> rateHz) {
  RegularFileReader reader;
  std::string reason;
  if (!reader.Open(path, reason)) return Failure("Cannot read " + PathText(path) + ": " + reason);
  const std::string name = PathText(path.filename());
  if (reader.size() > kMaxFrameFileBytes) {
    // Told before a byte is read: a sparse file or a disk image could take minutes to read.
    char size[64];
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(reader.size()) / 1e9);
    for (char& c : size) c = c == ',' ? '.' : c;
    return Failure(name + " is " + size + " GB, larger than any capture file (" +
                   std::to_string(kMaxFrameLogFrames) + " frames of up to " +
                   std::to_string(kMaxFrameLineBytes) + " bytes): it is no capture");
  }
  FrameCsvParser parser(rateHz);
  // A frame line of this program's files is about 80 bytes.
  parser.Reserve(static_cast<std::size_t>(reader.size() / 64) + 1);
  parser.ExpectBytes(reader.size());
  std::vector<unsigned char> block(std::size_t{1} << 16);
  while (true) {
    const std::ptrdiff_t got = reader.Read(block.data(), block.size(), reason);
    if (got < 0) return Failure("Cannot read " + PathText(path) + ": " + reason);
    if (got == 0) break;
    if (!parser.Feed(
            {reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(got)})) {
      break;  // refused: the rest of the file is not read
    }
  }
  FrameFileResult result = parser.Finish(frames);
  if (!result.ok)
    result.error = name + (result.error.starts_with("line ") ? ", " : ": ") + result.error;
  return result;
}

}  // namespace ahrs
