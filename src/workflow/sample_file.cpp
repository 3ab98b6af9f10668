#include "workflow/sample_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros (libstdc++ asks for this too)
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// Names go into messages as UTF-8. On Windows path::string() would narrow through the ANSI
// code page and fail on (or garble) any character outside it.
std::string NameOf(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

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

#ifdef _WIN32

// The system's text for a Win32 error code, in UTF-8, without the closing period and line end.
std::string WindowsErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                            nullptr, nullptr);
    result.resize(static_cast<std::size_t>(bytes));
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr,
                          nullptr);
  }
  ::LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                             result.back() == ' ' || result.back() == '.')) {
    result.pop_back();
  }
  return result.empty() ? "error " + std::to_string(error) : result;
}

// The file is read through the Win32 calls on its wide name: no C runtime text mode that
// would turn CR LF into LF or stop at a 0x1A byte, no narrowing of the name.
long ReadUpTo(const std::filesystem::path& path, unsigned char* buffer, std::size_t size,
              std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {  // Windows would only say "access denied"
    reason = std::generic_category().message(EISDIR);
    return -1;
  }
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = WindowsErrorText(::GetLastError());
    return -1;
  }
  std::size_t got = 0;
  while (got < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
    DWORD n = 0;
    if (!::ReadFile(file, buffer + got, want, &n, nullptr)) {
      reason = WindowsErrorText(::GetLastError());
      ::CloseHandle(file);
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(file);
  return static_cast<long>(got);
}

// A new, uniquely named file in `folder`; INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateTemporaryFile(const std::filesystem::path& folder,
                           const std::filesystem::path& baseName,
                           std::filesystem::path& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%08x",
                  static_cast<unsigned>(entropy()));
    temporary = folder / (L"." + baseName.native() + suffix);
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool WriteFully(HANDLE file, const unsigned char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
    DWORD n = 0;
    if (!::WriteFile(file, buffer + done, chunk, &n, nullptr)) return false;
    done += n;
  }
  return true;
}

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and puts it
// in the target's place. An existing target must be writable (a read-only file is refused,
// as a plain write would be) and keeps its attributes and access rights: ReplaceFileW
// carries them over to the new contents.
bool ReplaceWithBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                      std::string& reason) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    reason = WindowsErrorText(ERROR_ACCESS_DENIED);
    return false;
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temporary;
  const HANDLE file = CreateTemporaryFile(folder, path.filename(), temporary);
  if (file == INVALID_HANDLE_VALUE) {
    reason = WindowsErrorText(::GetLastError());
    return false;
  }
  bool ok = WriteFully(file, bytes.data(), bytes.size()) && ::FlushFileBuffers(file);
  DWORD error = ::GetLastError();
  if (!::CloseHandle(file) && ok) {
    ok = false;
    error = ::GetLastError();
  }
  if (ok) {
    ok = exists ? ::ReplaceFileW(path.c_str(), temporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                : ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!ok) error = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    reason = WindowsErrorText(error);
  }
  return ok;
}

#else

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

// The file's first `size` bytes (fewer when it is shorter); -1 with `reason` on error.
long ReadUpTo(const std::filesystem::path& path, unsigned char* buffer, std::size_t size,
              std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  const long got = ReadFully(fd, buffer, size);
  const int readError = errno;
  ::close(fd);
  if (got < 0) reason = std::strerror(readError);
  return got;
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
int CreateTemporaryFile(const std::filesystem::path& folder, const std::string& baseName,
                        std::string& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(entropy()));
    temporary = (folder / ("." + baseName + suffix)).string();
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

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already happened
  ::close(fd);
}

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and renames
// it over the target. An existing target must be writable and keeps its permissions.
bool ReplaceWithBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes,
                      std::string& reason) {
  // The rename below would replace a file the user may not write; a plain write would be
  // refused, and so is this one.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary;
  const int fd = CreateTemporaryFile(folder, path.filename().string(), temporary);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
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
    reason = std::strerror(error);
    return false;
  }
  SyncFolder(folder);
  return true;
}

#endif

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
  // One byte more than the records we keep tells "exactly 10000" from "longer".
  std::vector<unsigned char> buffer(kMaxFileBytes + 1);
  std::string reason;
  const long got = ReadUpTo(path, buffer.data(), buffer.size(), reason);
  if (got < 0) return ReadFailure(path, reason);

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

SampleFileResult WriteSampleFile(const std::filesystem::path& requested, const MagSample* samples,
                                 int count) {
  if (count < 0) count = 0;
  const std::filesystem::path path = WriteTarget(requested);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kSampleRecordBytes);
  for (int i = 0; i < count; ++i) {
    EncodeSampleRecord(samples[i], bytes.data() + static_cast<std::size_t>(i) * kSampleRecordBytes);
  }
  std::string reason;
  if (!ReplaceWithBytes(path, bytes, reason)) return WriteFailure(requested, reason);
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
