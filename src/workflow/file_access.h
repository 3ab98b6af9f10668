#pragma once
// Whole-file reads and atomic replacement of a file's contents, the same on Linux and
// Windows: names are never narrowed (wide on Windows), bytes never pass through a text
// mode, and a save never leaves a half-written file in the target's place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ahrs {

// The name as UTF-8, for messages. On Windows path::string() would narrow through the ANSI
// code page and fail on (or garble) any character outside it.
std::string PathText(const std::filesystem::path& path);

// Reads the first `size` bytes of the file (fewer when it is shorter) into `buffer` and
// returns the count, or -1 with `reason` set. Only a regular file (or a link to one) is
// read: a folder, a pipe or a device is refused without being opened (on Linux a pipe would
// wait for a writer, and opening a device may act on it).
std::ptrdiff_t ReadFileStart(const std::filesystem::path& path, unsigned char* buffer,
                             std::size_t size, std::string& reason);

// A regular file read from start to end in pieces of the caller's size, so that a file of any
// size is read with a bounded buffer. Open refuses what ReadFileStart refuses.
class RegularFileReader {
 public:
  RegularFileReader() = default;
  ~RegularFileReader();
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // False with `reason` set when the file cannot be opened or is no regular file.
  bool Open(const std::filesystem::path& path, std::string& reason);
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // The next bytes, up to `size` of them (fewer only at the end of the file, 0 there), or -1
  // with `reason` set.
  std::ptrdiff_t Read(unsigned char* buffer, std::size_t size, std::string& reason);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and puts it
// in the target's place, so a failed write never damages an existing file. A symbolic link
// is followed to its target (also one that does not exist yet), so the link stays a link.
// Like a plain write it refuses an existing file the user may not write (read-only on
// Windows), and a target that exists but is no regular file. The replaced file keeps its
// permissions (on Windows its attributes and access rights). False with `reason` set.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         std::string& reason);

}  // namespace ahrs
