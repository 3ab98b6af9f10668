#pragma once
// `*.float` sample files: no header, one 12-byte record per sample holding x, y and z as
// big-endian IEEE-754 single floats, in store order. At most kMaxSamples records are read.

#include <filesystem>
#include <string>
#include <vector>

#include "maths/calibration.h"
#include "workflow/sample_store.h"

namespace ahrs {

inline constexpr int kSampleRecordBytes = 12;

enum class SampleFileStatus {
  kOk,             // everything was read or written
  kPartialRecord,  // loaded, but a trailing incomplete record was dropped
  kMissing,        // no file of that name
  kEmpty,          // the file holds no complete sample
  kNotFinite,      // a value is NaN or infinite: no calibration can use the file
  kImplausible,    // most values are no sensor's readings: the file is not a capture
  kReadError,      // the file could not be opened or read
  kWriteError,     // the file could not be written; an existing file is unchanged
};

// What a file operation did, ready to be shown: `caption` is the message box's caption
// ("Open error", "Save error", "Warning") and `message` its text; both are empty when all
// went well.
struct SampleFileResult {
  SampleFileStatus status = SampleFileStatus::kOk;
  int sampleCount = 0;  // samples read or written
  std::string caption;
  std::string message;

  // True when samples were loaded or written (with or without a warning).
  bool succeeded() const {
    return status == SampleFileStatus::kOk || status == SampleFileStatus::kPartialRecord;
  }
};

inline constexpr const char* kOpenErrorCaption = "Open error";
inline constexpr const char* kSaveErrorCaption = "Save error";
inline constexpr const char* kWarningCaption = "Warning";
inline constexpr const char* kNoSamplesMessage = "the file holds no samples";

// Encodes / decodes one record (big-endian, most significant byte first).
void EncodeSampleRecord(const MagSample& sample, unsigned char* record);
MagSample DecodeSampleRecord(const unsigned char* record);

// True when `bytes` (a file's start) read as sample records give finite values that are
// mostly plausible magnetometer readings: a sample file, whatever its name says.
bool LooksLikeSampleRecords(const unsigned char* bytes, std::size_t size);

// Reads up to kMaxSamples samples into `samples` (replaced wholesale). On any status
// other than kOk / kPartialRecord, `samples` is left empty. Only a regular file (or a
// symbolic link to one) is read: a pipe or a device is refused without being opened.
SampleFileResult ReadSampleFile(const std::filesystem::path& path, std::vector<MagSample>& samples);

// Writes samples[0..count-1] to `path` through a temporary file in the same folder that
// is flushed to disk and then renamed over the target, so a failed write never damages
// an existing file. Like a plain write, it refuses an existing file the user may not write
// ("Save error") and writes through a symbolic link to its target, keeping the link. It
// refuses a target that exists but is no regular file (a pipe, a device, a folder).
SampleFileResult WriteSampleFile(const std::filesystem::path& path, const MagSample* samples,
                                 int count);

// Makes a write beyond the file-size limit (ulimit -f) fail with EFBIG, reported like a
// full disk, instead of the signal SIGXFSZ killing the program and leaving its temporary
// file behind. Call once at start-up of a program that saves sample files.
void IgnoreFileSizeLimitSignal();

// The name proposed for saving: "MagRow" + number padded to three digits + ".float" in
// `folder`, for the first number 0..1000 whose file does not exist (1000 if all do).
std::filesystem::path DefaultSampleFileName(const std::filesystem::path& folder);

}  // namespace ahrs
