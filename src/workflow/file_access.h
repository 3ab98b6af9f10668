#pragma once
// Whole-file reads and atomic replacement of a file's contents, the same on Linux and
// Windows: names are never narrowed (wide on Windows), bytes never pass through a text
// mode, and a save never leaves a half-written file in the target's place.

#include <cstddef>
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

// The whole file, under the same rules. False with `reason` set when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& contents, std::string& reason);

// Writes `bytes` to a temporary file in the target's folder, flushes it to disk and puts it
// in the target's place, so a failed write never damages an existing file. A symbolic link
// is followed to its target (also one that does not exist yet), so the link stays a link.
// Like a plain write it refuses an existing file the user may not write (read-only on
// Windows), and a target that exists but is no regular file. The replaced file keeps its
// permissions (on Windows its attributes and access rights). False with `reason` set.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes,
                         std::string& reason);

}  // namespace ahrs
