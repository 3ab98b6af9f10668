// Fuzz target: any bytes as a capture CSV, through the frame reader. The reader must never
// crash, must leave the log alone when it refuses a file, must keep its limits and time
// order, and a log it read must come back the same when written and read again: every
// reading bit for bit (a NaN as a NaN), the times as written, the text unchanged.
// Seeds: the first lines of a real capture, this program's own files, other tools' layouts.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "default_max_len.h"
#include "workflow/frame_log.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

bool SameReading(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) ||
         std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool SameReadings(const ahrs::RawFrame& a, const ahrs::RawFrame& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (!SameReading(a.accel[k], b.accel[k]) || !SameReading(a.magn[k], b.magn[k]) ||
        !SameReading(a.gyro[k], b.gyro[k])) {
      return false;
    }
  }
  return true;
}

// Longer than a few hundred frames adds nothing the reader does not do per line already.
constexpr std::size_t kMaxInputBytes = 32768;

}  // namespace

// -max_len unless the command line sets it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  AddDefaultMaxLength(argc, argv, kMaxInputBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every third input is read with a frame rate, for files without a column t.
  const std::optional<double> rate =
      size % 3 == 0 ? std::optional<double>(size % 2 == 0 ? 50.0 : 102.4) : std::nullopt;

  ahrs::FrameLog frames(2);  // a log that a refused file must leave as it was
  frames[1].t = 7.5;
  const ahrs::FrameFileResult result = ahrs::ParseFrameCsv(text, frames, rate);
  if (!result.ok) {
    if (frames.size() != 2 || frames[1].t != 7.5)
      Fail("a refused file changed the log", result.error);
    if (result.error.empty()) Fail("a refusal without a reason", "");
    if (result.error.find('\n') != std::string::npos) Fail("a reason of two lines", result.error);
    return 0;
  }
  if (frames.empty() || static_cast<int>(frames.size()) != result.frameCount) {
    Fail("the log does not hold what the read reported", std::to_string(frames.size()));
  }
  if (frames.size() > static_cast<std::size_t>(ahrs::kMaxFrameLogFrames))
    Fail("too many frames", "");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!std::isfinite(frames[i].t)) Fail("a time that is not finite", std::to_string(i));
    if (i > 0 && frames[i].t < frames[i - 1].t) Fail("time goes back", std::to_string(i));
  }

  // Written and read back: the same readings, the times from the first frame as written.
  const std::string written = ahrs::FormatFrameCsv(frames);
  ahrs::FrameLog again;
  const ahrs::FrameFileResult reread = ahrs::ParseFrameCsv(written, again);
  if (!reread.ok) Fail("a written log is refused", reread.error + "\n" + written);
  if (again.size() != frames.size()) Fail("a written log reads back another length", written);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!SameReadings(frames[i], again[i])) Fail("a reading changed in a round trip", written);
    const double t = frames[i].t - frames.front().t;
    if (!(std::fabs(again[i].t - t) <= 1e-8 * std::fmax(1.0, std::fabs(t)))) {
      Fail("a time changed in a round trip", written);
    }
  }
  if (ahrs::FormatFrameCsv(again) != written) Fail("a log read back writes another text", written);
  if (!reread.notes.empty()) Fail("this program's own file read with a note", reread.notes.front());
  return 0;
}
