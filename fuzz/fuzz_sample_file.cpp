// Fuzz target: any bytes as a `*.float` file, through load, the calibrations and report.
// The program must never crash on a file, never change the store when a load fails, and
// never put a number that is not a calibration (nan, inf, n/a) into the firmware lines.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "default_max_len.h"
#include "workflow/calibration_session.h"
#include "workflow/report.h"
#include "workflow/sample_file.h"

namespace {

const std::filesystem::path& FuzzFilePath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("ahrscope-fuzz-" + std::to_string(getpid()) + ".float");
  return path;
}

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

// The firmware source lines (the part that goes to the clipboard) must hold real numbers,
// and there must be none when the samples in the store have no calibration.
// The ratio lines may say "n/a": a ratio of raw samples can exceed the float range.
void CheckSourceLines(const ahrs::CalibrationSession& session, bool available) {
  const std::optional<std::string> source = ahrs::ClipboardText(ahrs::FillReport(session));
  if (!available) {
    if (source) Fail("source lines of no calibration of these samples", *source);
    return;
  }
  if (!source) Fail("a selected calibration gave no source lines", "");
  for (const char* word : {"nan", "NAN", "inf", "INF", "n/a"}) {
    if (source->find(word) != std::string::npos) Fail("source line carries no number", *source);
  }
}

// The longest input worth trying: a full file of kMaxSamples records, one record more (the
// loader ignores it) and a partial one. libFuzzer's own default stops at 4096 bytes, about
// 340 samples, and would never load a full store.
constexpr std::size_t kMaxInputBytes =
    static_cast<std::size_t>(ahrs::kMaxSamples + 1) * ahrs::kSampleRecordBytes +
    ahrs::kSampleRecordBytes - 1;

}  // namespace

// -max_len unless the command line sets it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  AddDefaultMaxLength(argc, argv, kMaxInputBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(FuzzFilePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // One session for the whole run, as in the program: each load replaces the last one's
  // samples, and a failed load must leave them as they were.
  static ahrs::CalibrationSession session;
  session.SetFilter((size % 2) == 1);

  const int countBefore = session.store().sampleCount;
  const ahrs::SampleStore::SampleSet before = session.store().rawSamples;
  const ahrs::SampleFileResult result = session.LoadSamples(FuzzFilePath());
  const ahrs::SampleStore::SampleSet& after = session.store().rawSamples;
  if (!result.succeeded() &&
      (session.store().sampleCount != countBefore || after.size() != before.size() ||
       (!before.empty() &&
        std::memcmp(after.data(), before.data(), before.size() * sizeof(ahrs::MagSample)) != 0))) {
    Fail("a failed load changed the store", result.message);
  }
  if (result.succeeded() && session.store().sampleCount != result.sampleCount) {
    Fail("the store does not hold what the load reported", result.message);
  }
  if (session.store().sampleCount > ahrs::kMaxSamples) Fail("store overfilled", "");

  session.SelectCalibration(ahrs::SelectedCalibration::kExtended);
  CheckSourceLines(session, session.hasCalibration());
  session.SelectCalibration(ahrs::SelectedCalibration::kStandard);
  CheckSourceLines(session, session.hasCalibration());
  session.SelectCalibration(ahrs::SelectedCalibration::kRefined);
  CheckSourceLines(session, session.hasRefinedCalibration());
  return 0;
}
