#include "workflow/sample_file.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "workflow/file_access.h"

namespace ahrs {
namespace {

constexpr std::size_t kMaxFileBytes =
    static_cast<std::size_t>(kMaxSamples) * static_cast<std::size_t>(kSampleRecordBytes);

void EncodeFloat(float value, unsigned char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits >> 24);
  out[1] = static_cast<unsigned char>(bits >> 16);
  out[2] = static_cast<unsigned char>(bits >> 8);
  out[3] = static_cast<unsigned char>(bits);
}

float DecodeFloat(const unsigned char* in) {
  const std::uint32_t bits = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                             (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
  return std::bit_cast<float>(bits);
}

std::string NameOf(const std::filesystem::path& path) { return PathText(path); }

SampleFileResult Failure(SampleFileStatus status, std::string caption, std::string message) {
  SampleFileResult result;
  result.status = status;
  result.caption = std::move(caption);
  result.message = std::move(message);
  return result;
}

SampleFileResult ReadFailure(const std::filesystem::path& path, const std::string& reason) {
  return Failure(SampleFileStatus::kReadError, kOpenErrorCaption,
                 "Cannot read " + NameOf(path) + ": " + reason);
}

SampleFileResult WriteFailure(const std::filesystem::path& path, const std::string& reason) {
  return Failure(SampleFileStatus::kWriteError, kSaveErrorCaption,
                 "Cannot write " + NameOf(path) + ": " + reason);
}

// A reading's magnitude that no magnetometer reports in any unit (counts, gauss, tesla,
// microtesla, milligauss): bytes of another kind of file, read as floats, mostly land out
// here (text gives values like 1e-17 and 1e20). Zero is a plausible reading.
constexpr double kSmallestPlausibleMagnitude = 1e-6;
constexpr double kLargestPlausibleMagnitude = 1e7;

bool IsPlausibleReading(const MagSample& s) {
  const double magnitude = std::sqrt(double{s.x} * s.x + double{s.y} * s.y + double{s.z} * s.z);
  return magnitude == 0.0 ||
         (magnitude >= kSmallestPlausibleMagnitude && magnitude <= kLargestPlausibleMagnitude);
}

// The first implausible sample when most of them are implausible: the file is no capture.
// A few glitches in a real capture are the calibration's business, not the loader's.
std::optional<int> ImplausibleExample(const std::vector<MagSample>& samples) {
  int implausible = 0;
  int first = -1;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (IsPlausibleReading(samples[i])) continue;
    if (first < 0) first = static_cast<int>(i);
    ++implausible;
  }
  if (2 * static_cast<std::size_t>(implausible) <= samples.size()) return std::nullopt;
  return first;
}

// Like printf's %g, but always with a decimal point: printf writes the global locale's,
// a comma in German, which would make "1,5, 2,5, 3" of three numbers.
std::string SampleText(const MagSample& s) {
  std::string text;
  for (float value : {s.x, s.y, s.z}) {
    char number[32];
    const auto [end, ec] =
        std::to_chars(number, number + sizeof number, double{value}, std::chars_format::general, 6);
    (void)ec;  // room for any float
    text += (text.empty() ? "" : ", ") + std::string(number, end);
  }
  return text;
}

}  // namespace

void EncodeSampleRecord(const MagSample& sample, unsigned char* record) {
  EncodeFloat(sample.x, record);
  EncodeFloat(sample.y, record + 4);
  EncodeFloat(sample.z, record + 8);
}

MagSample DecodeSampleRecord(const unsigned char* record) {
  return {DecodeFloat(record), DecodeFloat(record + 4), DecodeFloat(record + 8)};
}

bool LooksLikeSampleRecords(const unsigned char* bytes, std::size_t size) {
  std::vector<MagSample> samples;
  for (std::size_t at = 0; at + kSampleRecordBytes <= size; at += kSampleRecordBytes) {
    const MagSample s = DecodeSampleRecord(bytes + at);
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return false;
    samples.push_back(s);
  }
  return !samples.empty() && !ImplausibleExample(samples);
}

SampleFileResult ReadSampleFile(const std::filesystem::path& path,
                                std::vector<MagSample>& samples) {
  samples.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    return Failure(SampleFileStatus::kMissing, kOpenErrorCaption,
                   "File \r\n" + NameOf(path) + "\r\n" + "is not exists!");
  }
  // The records are read straight into the samples' room, sized by the file, and each is
  // decoded where it lies into the sample it becomes (both are 12 bytes): no second buffer.
  // One record more than the samples kept (its first byte would do) tells "exactly 10000"
  // from "longer". The size is only a guess at the room: the read decides what the file holds.
  static_assert(sizeof(MagSample) == kSampleRecordBytes);
  const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
  const std::size_t room = static_cast<std::size_t>(
      ec ? kMaxSamples + 1
         : std::min<std::uintmax_t>(fileSize / kSampleRecordBytes + 1, kMaxSamples + 1));
  samples.resize(room);
  unsigned char* const bytesRead = reinterpret_cast<unsigned char*>(samples.data());
  std::string reason;
  const std::ptrdiff_t got = ReadFileStart(path, bytesRead, room * kSampleRecordBytes, reason);
  if (got < 0) {
    samples.clear();
    return ReadFailure(path, reason);
  }

  const std::size_t bytes = static_cast<std::size_t>(got);
  const int records = static_cast<int>(std::min(bytes, kMaxFileBytes) / kSampleRecordBytes);
  if (records == 0) {
    samples.clear();
    return Failure(SampleFileStatus::kEmpty, kOpenErrorCaption, kNoSamplesMessage);
  }
  samples.resize(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) {
    const MagSample s =
        DecodeSampleRecord(bytesRead + static_cast<std::size_t>(i) * kSampleRecordBytes);
    // One such value poisons every sum of the fit, so the file could never be calibrated.
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) {
      samples.clear();
      return Failure(SampleFileStatus::kNotFinite, kOpenErrorCaption,
                     "sample " + std::to_string(i + 1) +
                         " of the file is not a finite number; the file cannot be calibrated");
    }
    samples[static_cast<std::size_t>(i)] = s;
  }

  if (const std::optional<int> example = ImplausibleExample(samples)) {
    const std::string value = SampleText(samples[static_cast<std::size_t>(*example)]);
    samples.clear();
    return Failure(SampleFileStatus::kImplausible, kOpenErrorCaption,
                   "the file does not hold magnetometer samples: most of its values are far "
                   "outside any sensor's range (sample " +
                       std::to_string(*example + 1) + " reads " + value + ")");
  }

  SampleFileResult result;
  result.sampleCount = records;
  // Records beyond the 10000th are ignored; only a short tail within them is reported.
  if (bytes < kMaxFileBytes && bytes % kSampleRecordBytes != 0) {
    result.status = SampleFileStatus::kPartialRecord;
    result.caption = kWarningCaption;
    result.message = "the file's length is not a multiple of 12 bytes; " + std::to_string(records) +
                     " complete samples were loaded";
  }
  return result;
}

void IgnoreFileSizeLimitSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif  // Windows has no such signal: a write beyond a quota simply fails
}

SampleFileResult WriteSampleFile(const std::filesystem::path& requested, const MagSample* samples,
                                 int count) {
  if (count < 0) count = 0;
  std::string bytes(static_cast<std::size_t>(count) * kSampleRecordBytes, '\0');
  for (int i = 0; i < count; ++i) {
    EncodeSampleRecord(samples[i], reinterpret_cast<unsigned char*>(bytes.data()) +
                                       static_cast<std::size_t>(i) * kSampleRecordBytes);
  }
  std::string reason;
  if (!ReplaceFileContents(requested, bytes, reason)) return WriteFailure(requested, reason);
  SampleFileResult result;
  result.sampleCount = count;
  return result;
}

std::filesystem::path DefaultSampleFileName(const std::filesystem::path& folder) {
  auto nameFor = [&folder](int number) {
    char name[32];
    std::snprintf(name, sizeof name, "MagRow%03d.float", number);
    return folder / name;
  };
  for (int number = 0; number < 1000; ++number) {
    std::error_code ec;
    std::filesystem::path candidate = nameFor(number);
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
  return nameFor(1000);
}

}  // namespace ahrs
