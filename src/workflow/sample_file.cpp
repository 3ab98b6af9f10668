#include "workflow/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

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

std::string NameOf(const std::filesystem::path& path) { return path.string(); }

SampleFileResult Failure(SampleFileStatus status, std::string caption, std::string message) {
  SampleFileResult result;
  result.status = status;
  result.caption = std::move(caption);
  result.message = std::move(message);
  return result;
}

SampleFileResult ReadFailure(const std::filesystem::path& path, const char* reason) {
  return Failure(SampleFileStatus::kReadError, kOpenErrorCaption,
                 "Cannot read " + NameOf(path) + ": " + reason);
}
SampleFileResult ReadFailure(const std::filesystem::path& path, int error) {
  return ReadFailure(path, std::strerror(error));
}

SampleFileResult WriteFailure(const std::filesystem::path& path, const char* reason) {
  return Failure(SampleFileStatus::kWriteError, kSaveErrorCaption,
                 "Cannot write " + NameOf(path) + ": " + reason);
}
SampleFileResult WriteFailure(const std::filesystem::path& path, int error) {
  return WriteFailure(path, std::strerror(error));
}

// Why a file of this type is no sample file, or nullptr for a regular file. A folder keeps
// the system's own words; a pipe or a device would block a read or be replaced by a save.
const char* NotAFileReason(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "a named pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

// The file a write to `path` lands in: a symbolic link is followed to its target (also a
// target that does not exist yet), as a plain write would, so the link stays a link.
std::filesystem::path WriteTarget(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  for (int depth = 0; depth < 40; ++depth) {  // the kernel's own limit on nested links
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) return target;
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return target;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;  // a loop: the write fails on it and says so
}

// Reads until `size` bytes are in or the file ends; returns the count, or -1 on error.
long ReadFully(int fd, unsigned char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

bool WriteFully(int fd, const unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates a new, uniquely named file in `folder` with the mode a plain create gives (the
// process's umask applies), so a saved file gets the same permissions as any other new file.
// The name has a short fixed length, so it fits wherever the target's own name fits.
int CreateTemporaryFile(const std::filesystem::path& folder, std::string& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".ahrscope-%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = (folder / name).string();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// An existing file keeps its permissions when it is replaced.
bool KeepExistingMode(int fd, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return true;  // a new file: the create's mode stands
  return ::fchmod(fd, info.st_mode & 07777) == 0;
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

std::string SampleText(const MagSample& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%g, %g, %g", double{s.x}, double{s.y}, double{s.z});
  return text;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already happened
  ::close(fd);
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

SampleFileResult ReadSampleFile(const std::filesystem::path& path,
                                std::vector<MagSample>& samples) {
  samples.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    return Failure(SampleFileStatus::kMissing, kOpenErrorCaption,
                   "File \r\n" + NameOf(path) + "\r\n" + "is not exists!");
  }
  // Look before opening: opening a pipe waits for a writer, and opening a device may act on it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ReadFailure(path, errno);
  if (const char* reason = NotAFileReason(info.st_mode)) return ReadFailure(path, reason);
  // Non-blocking, so that a pipe put in the file's place after the look cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadFailure(path, errno);
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return ReadFailure(path, error);
  }
  if (const char* reason = NotAFileReason(info.st_mode)) {
    ::close(fd);
    return ReadFailure(path, reason);
  }

  // One byte more than the records we keep tells "exactly 10000" from "longer".
  std::vector<unsigned char> buffer(kMaxFileBytes + 1);
  const long got = ReadFully(fd, buffer.data(), buffer.size());
  const int readError = errno;
  ::close(fd);
  if (got < 0) return ReadFailure(path, readError);

  const std::size_t bytes = static_cast<std::size_t>(got);
  const int records = static_cast<int>(std::min(bytes, kMaxFileBytes) / kSampleRecordBytes);
  if (records == 0) {
    return Failure(SampleFileStatus::kEmpty, kOpenErrorCaption, kNoSamplesMessage);
  }
  samples.resize(static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) {
    const MagSample s =
        DecodeSampleRecord(buffer.data() + static_cast<std::size_t>(i) * kSampleRecordBytes);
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

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

SampleFileResult WriteSampleFile(const std::filesystem::path& requested, const MagSample* samples,
                                 int count) {
  if (count < 0) count = 0;
  const std::filesystem::path path = WriteTarget(requested);
  // The rename below would replace a file the user may not write; a plain write would be
  // refused, and so is this one.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return WriteFailure(requested, errno);
  }
  // The rename would put a regular file in place of a pipe or a device (as root even of
  // /dev/null); a sample file is only ever written over a regular file.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (const char* reason = NotAFileReason(info.st_mode)) return WriteFailure(requested, reason);
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary;
  const int fd = CreateTemporaryFile(folder, temporary);
  if (fd < 0) return WriteFailure(requested, errno);

  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kSampleRecordBytes);
  for (int i = 0; i < count; ++i) {
    EncodeSampleRecord(samples[i], bytes.data() + static_cast<std::size_t>(i) * kSampleRecordBytes);
  }
  bool ok =
      KeepExistingMode(fd, path) && WriteFully(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return WriteFailure(requested, error);
  }
  SyncFolder(folder);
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
