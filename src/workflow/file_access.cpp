#include "workflow/file_access.h"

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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <random>
#include <system_error>

namespace ahrs {
namespace {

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

// A new, uniquely named file in `folder`; INVALID_HANDLE_VALUE with the last error set.
// The name has a short fixed length, so it fits wherever the target's own name fits.
HANDLE CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, sizeof name / sizeof name[0], L".ahrscope-%08x.tmp",
                  static_cast<unsigned>(entropy()));
    temporary = folder / name;
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool WriteFully(HANDLE file, const char* buffer, std::size_t size) {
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
bool ReplaceWithBytes(const std::filesystem::path& path, std::string_view bytes,
                      std::string& reason) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    reason = WindowsErrorText(ERROR_ACCESS_DENIED);
    return false;
  }
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = std::generic_category().message(EISDIR);
    return false;
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temporary;
  const HANDLE file = CreateTemporaryFile(folder, temporary);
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

bool WriteFully(int fd, const char* buffer, std::size_t size) {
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

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself has already happened
  ::close(fd);
}

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and renames
// it over the target. An existing target must be a regular file the user may write, and
// keeps its permissions.
bool ReplaceWithBytes(const std::filesystem::path& path, std::string_view bytes,
                      std::string& reason) {
  // The rename below would replace a file the user may not write; a plain write would be
  // refused, and so is this one.
  if (::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  // The rename would put a regular file in place of a pipe or a device (as root even of
  // /dev/null); a sample file is only ever written over a regular file.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (const char* notAFile = NotAFileReason(info.st_mode)) {
      reason = notAFile;
      return false;
    }
  }
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary;
  const int fd = CreateTemporaryFile(folder, temporary);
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

#ifdef _WIN32

RegularFileReader::~RegularFileReader() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

// The file is read through the Win32 calls on its wide name: no C runtime text mode that
// would turn CR LF into LF or stop at a 0x1A byte, no narrowing of the name.
bool RegularFileReader::Open(const std::filesystem::path& path, std::string& reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {  // Windows would only say "access denied"
    reason = std::generic_category().message(EISDIR);
    return false;
  }
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = WindowsErrorText(::GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    reason = WindowsErrorText(::GetLastError());
    ::CloseHandle(file);
    return false;
  }
  handle_ = file;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

std::ptrdiff_t RegularFileReader::Read(unsigned char* buffer, std::size_t size,
                                       std::string& reason) {
  std::size_t got = 0;
  while (got < size) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
    DWORD n = 0;
    if (!::ReadFile(handle_, buffer + got, want, &n, nullptr)) {
      reason = WindowsErrorText(::GetLastError());
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<std::ptrdiff_t>(got);
}

#else

RegularFileReader::~RegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegularFileReader::Open(const std::filesystem::path& path, std::string& reason) {
  // Look before opening: opening a pipe waits for a writer, and opening a device may act on it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (const char* notAFile = NotAFileReason(info.st_mode)) {
    reason = notAFile;
    return false;
  }
  // Non-blocking, so that a pipe put in the file's place after the look cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  const char* refused = nullptr;
  if (::fstat(fd, &info) != 0) {
    refused = std::strerror(errno);
  } else {
    refused = NotAFileReason(info.st_mode);
  }
  if (refused != nullptr) {
    reason = refused;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::ptrdiff_t RegularFileReader::Read(unsigned char* buffer, std::size_t size,
                                       std::string& reason) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd_, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

#endif

std::ptrdiff_t ReadFileStart(const std::filesystem::path& path, unsigned char* buffer,
                             std::size_t size, std::string& reason) {
  RegularFileReader reader;
  if (!reader.Open(path, reason)) return -1;
  return reader.Read(buffer, size, reason);
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         std::string& reason) {
  return ReplaceWithBytes(WriteTarget(path), bytes, reason);
}

}  // namespace ahrs
