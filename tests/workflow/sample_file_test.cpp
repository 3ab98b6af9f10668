/*
 * Checks how captured samples are saved to files and loaded back, alone and through a calibration
 * session. Each test gets an empty folder; files are made there by the writer under test or as raw
 * bytes, then read back and compared bit by bit or by size. Refused loads and saves are judged by
 * status, caption and message, and also by what they must leave alone: the session's samples, the
 * old file and the folder's entry count, which would show a stray temporary file. The POSIX tests
 * change state of the whole process, such as umask, file-size limit and signal handling, so they
 * put it back or work in a forked child.
 */
#include "workflow/sample_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <vector>

#ifndef _WIN32
#include "support/as_ordinary_user.h"
#endif
#include "support/calibration_recorder.h"
#include "support/synthetic_samples.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

namespace fs = std::filesystem;

class SampleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep tests that run at the same time in separate
    // processes out of each other's folders.
    folder = fs::temp_directory_path() /
             ("ahrscope-files-" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(::getpid()));
    // Process ids are reused, so a folder left by a run that died could have this name. Several
    // tests count the folder's entries and need it to start empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Writes the bytes as given, without the writer under test, so that malformed files can be made.
  // A name may contain a subfolder, but that folder must exist already. The stream closes on
  // return, so the returned path can go straight into a load.
  fs::path WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
    const fs::path path = folder / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  static std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // `records` whole records (sample k = (k, -k, 0.5)) followed by `extraBytes` stray bytes.
  static std::vector<unsigned char> Records(int records, int extraBytes = 0) {
    // The whole buffer starts as 0x41 and the records are then encoded over its front, so just the
    // stray tail keeps that value. Records(3, 5) is 3 * 12 + 5 = 41 bytes, and Records(0, 11) is
    // 11 stray bytes with no record.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(records) * kSampleRecordBytes +
                                         static_cast<std::size_t>(extraBytes),
                                     0x41);
    for (int k = 0; k < records; ++k) {
      // The stride of 12 has to equal kSampleRecordBytes, which sized the buffer; a smaller record
      // size would let the last records run past its end.
      EncodeSampleRecord({float(k), float(-k), 0.5f}, bytes.data() + std::size_t(k) * 12);
    }
    return bytes;
  }

  fs::path folder;
};

// A page of documentation, as someone might pick by mistake from a folder of captures.
const std::vector<unsigned char> kProse = [] {
  // The refusal message quotes the first twelve characters read as three big-endian floats: "# ah"
  // is 0x23206168, or 8.69424e-18, then "rsco" gives 4.8208e+30 and "pe" with two line feeds gives
  // 2.83537e+29. Changing the start of this text changes the message expected below.
  const std::string text =
      "# ahrscope\n\nCalibrates the magnetometer of a small AHRS board on a serial port.\n"
      "Turn the board slowly through every direction while it captures, then save the\n"
      "samples, look at the report and paste its lines into the firmware.\n\n"
      "## Building\n\nscripts/setup installs what is needed; scripts/build builds it all.\n";
  return std::vector<unsigned char>(text.begin(), text.end());
}();

TEST_F(SampleFileTest, RecordsAreBigEndianFloats) {
  const MagSample samples[3] = {{1.0f, -2.5f, 0.0f}, {3, 4, 5}, {6, 7, 8}};
  const fs::path path = folder / "three.float";
  ASSERT_TRUE(WriteSampleFile(path, samples, 3).succeeded());
  const std::vector<unsigned char> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 36u);
  // 1.0f is 0x3F800000 and -2.5f is 0xC0200000, stored with the most significant byte first.
  // Little-endian output would begin 00 00 80 3F.
  const unsigned char first[8] = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(bytes.data(), first, 8), 0);
}

TEST_F(SampleFileTest, SaveThenLoadGivesBackEveryBit) {
  std::vector<MagSample> samples = testing::TumblingSamples({}, 997, 5);
  // Values that a careless conversion would alter: a negative zero, which compares equal to plain
  // zero and shows its sign just in the bits, the smallest denormal, which flushing to zero would
  // lose, and the largest finite floats. Two odd samples among 997 must not get the file refused
  // as implausible either.
  samples[10] = {-0.0f, std::numeric_limits<float>::denorm_min(),
                 std::numeric_limits<float>::max()};
  samples[11] = {std::numeric_limits<float>::lowest(), -1e-30f, 123456.789f};
  const fs::path path = folder / "round.float";
  ASSERT_EQ(WriteSampleFile(path, samples.data(), 997).sampleCount, 997);

  std::vector<MagSample> loaded;
  const SampleFileResult result = ReadSampleFile(path, loaded);
  EXPECT_EQ(result.status, SampleFileStatus::kOk);
  EXPECT_EQ(result.caption, "");
  ASSERT_EQ(loaded.size(), samples.size());
  // The bytes are compared because == on floats would accept 0.0f in place of -0.0f.
  EXPECT_EQ(std::memcmp(loaded.data(), samples.data(), samples.size() * sizeof(MagSample)), 0);
}

TEST_F(SampleFileTest, LoadKeepsAtMostTenThousandSamples) {
  // In the first round the 7 stray bytes follow directly after the last sample that is kept, and
  // the status must still be kOk: a partial record beyond the limit earns no warning.
  for (int records : {kMaxSamples, kMaxSamples + 5}) {
    std::vector<MagSample> loaded;
    const SampleFileResult result =
        ReadSampleFile(WriteBytes("long.float", Records(records, 7)), loaded);
    EXPECT_EQ(result.status, SampleFileStatus::kOk) << records;
    ASSERT_EQ(loaded.size(), std::size_t(kMaxSamples)) << records;
    // Sample k has x = k, so this value shows that the first kMaxSamples records are kept and the
    // later ones dropped.
    EXPECT_EQ(loaded.back().x, float(kMaxSamples - 1));
  }
}

TEST_F(SampleFileTest, TrailingPartialRecordIsDroppedWithAWarning) {
  std::vector<MagSample> loaded;
  // The file has 41 bytes: three records of 12 and a rest of 5. Unlike the refusals, this status
  // counts as a success, and the complete samples are delivered.
  const SampleFileResult result = ReadSampleFile(WriteBytes("tail.float", Records(3, 5)), loaded);
  EXPECT_EQ(result.status, SampleFileStatus::kPartialRecord);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.caption, "Warning");
  EXPECT_EQ(result.message,
            "the file's length is not a multiple of 12 bytes; 3 complete samples were loaded");
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[2].y, -2.0f);
}

TEST_F(SampleFileTest, FilesThatCannotBeLoadedExplainWhyAndLeaveTheStoreAlone) {
  fs::create_directories(folder / "a-folder.float");
  std::vector<unsigned char> withNan = Records(5);
  // Offset 36 is 3 * 12, the record with index 3. The message counts from one and so names sample
  // 4.
  EncodeSampleRecord({1, std::numeric_limits<float>::quiet_NaN(), 2}, withNan.data() + 36);
  std::vector<unsigned char> withInf = Records(5);
  EncodeSampleRecord({std::numeric_limits<float>::infinity(), 1, 2}, withInf.data());
  struct Case {
    fs::path path;
    SampleFileStatus status;
    std::string message;
  } cases[] = {
      {WriteBytes("empty.float", {}), SampleFileStatus::kEmpty, "the file holds no samples"},
      {WriteBytes("short.float", Records(0, 11)), SampleFileStatus::kEmpty,
       "the file holds no samples"},
      {folder / "missing.float", SampleFileStatus::kMissing,
       "File \r\n" + (folder / "missing.float").string() + "\r\nis not exists!"},
      {folder / "a-folder.float", SampleFileStatus::kReadError,
       "Cannot read " + (folder / "a-folder.float").string() + ": Is a directory"},
      {WriteBytes("nan.float", withNan), SampleFileStatus::kNotFinite,
       "sample 4 of the file is not a finite number; the file cannot be calibrated"},
      {WriteBytes("inf.float", withInf), SampleFileStatus::kNotFinite,
       "sample 1 of the file is not a finite number; the file cannot be calibrated"},
      {WriteBytes("README.float", kProse), SampleFileStatus::kImplausible,
       "the file does not hold magnetometer samples: most of its values are far outside any "
       "sensor's range (sample 1 reads 8.69424e-18, 4.8208e+30, 2.83537e+29)"},
  };
  CalibrationSession session;
  const std::vector<MagSample> two = {{1, 1, 1}, {9, 9, 9}};
  // Two samples are loaded before the observer is attached, so the recorder sees just the refused
  // loads, and the store has known contents that each refusal must leave in place.
  session.LoadSamples(two);
  testing::CalibrationRecorder recorder(session);
  session.SetObserver(&recorder);
  for (const Case& c : cases) {
    const SampleFileResult result = session.LoadSamples(c.path);
    EXPECT_EQ(result.status, c.status) << c.path;
    EXPECT_EQ(result.caption, "Open error") << c.path;
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(session.store().sampleCount, 2);
    EXPECT_EQ(session.store().rawSamples[1].x, 9.0f);
  }
  EXPECT_EQ(recorder.runs + recorder.transitions.size(), 0u);  // nothing ran
}

TEST_F(SampleFileTest, SessionLoadRunsTheCalibrationAndSaveWritesTheRawSamples) {
  const testing::DistortedField field{.center = {50, 0, 0}, .semiAxes = {300, 350, 400}};
  const std::vector<MagSample> samples = testing::TumblingSamples(field, 800, 9);
  const fs::path path = folder / "board.float";
  ASSERT_TRUE(WriteSampleFile(path, samples.data(), 800).succeeded());

  CalibrationSession session;
  testing::CalibrationRecorder recorder(session);
  session.SetObserver(&recorder);
  session.SetFilter(true);  // saving must still write the unfiltered samples
  EXPECT_TRUE(session.LoadSamples(path).succeeded());
  EXPECT_EQ(session.store().sampleCount, 800);
  EXPECT_EQ(session.phase(), CalibrationPhase::kCalibrated);
  EXPECT_EQ(recorder.runs, 1);

  const fs::path copy = folder / "copy.float";
  EXPECT_EQ(session.SaveSamples(copy).sampleCount, 800);
  // Equal bytes prove two things at once: the filter did not reach the saved samples, and a load
  // followed by a save loses nothing.
  EXPECT_EQ(ReadBytes(copy), ReadBytes(path));
}

TEST_F(SampleFileTest, DefaultNameIsTheFirstFreeNumber) {
  EXPECT_EQ(DefaultSampleFileName(folder), folder / "MagRow000.float");
  WriteBytes("MagRow000.float", {});
  EXPECT_EQ(DefaultSampleFileName(folder), folder / "MagRow001.float");
  // MagRow000 exists already, so this fills 001 to 999. The number is padded to three digits but
  // may grow to four, which gives MagRow1000 next.
  for (int n = 1; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "MagRow%03d.float", n);
    WriteBytes(name, {});
  }
  EXPECT_EQ(DefaultSampleFileName(folder), folder / "MagRow1000.float");
  WriteBytes("MagRow1000.float", {});
  // With 000 to 1000 all in use the last name is returned again, so a caller can be given the name
  // of a file that exists.
  EXPECT_EQ(DefaultSampleFileName(folder), folder / "MagRow1000.float");  // all taken
}

// File-size limits, modes, users, symbolic links, pipes and devices as POSIX has them; the
// Windows counterparts are in sample_file_portability_test.cpp.
#ifndef _WIN32
using ahrs::testing::AsOrdinaryUser;

TEST_F(SampleFileTest, FailedSaveKeepsTheOldFile) {
  const fs::path path = WriteBytes("keep.float", Records(3));
  const std::vector<unsigned char> before = ReadBytes(path);
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 1000, 1);

  // A file-size limit makes the write fail part-way, as a full disk would (this works
  // for root too, unlike a read-only folder).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. It must be ignored before the limit is
  // lowered, so that the write fails with an error instead.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 1000 samples need 12000 bytes, so the write passes 4096 part-way. Just the soft limit is
  // lowered, which lets the process raise it again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const SampleFileResult result = WriteSampleFile(path, samples.data(), 1000);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The handler comes back after the limit has been lifted, and both before the checks, so that
  // the test's own output cannot run into the limit.
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result.status, SampleFileStatus::kWriteError);
  EXPECT_EQ(result.caption, "Save error");
  EXPECT_EQ(result.message, "Cannot write " + path.string() + ": File too large");
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "the temporary file was left behind";

  const SampleFileResult noFolder =
      WriteSampleFile(folder / "no-such-folder" / "x.float", samples.data(), 10);
  EXPECT_EQ(noFolder.status, SampleFileStatus::kWriteError);
  EXPECT_NE(noFolder.message.find("No such file or directory"), std::string::npos);
}

TEST_F(SampleFileTest, SavedFileGetsThePermissionsOfAPlainCreateOrKeepsTheOldOnes) {
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 20, 1);
  // The umask is set to a known value so that the expected mode does not depend on the caller's:
  // 0666 without the bits of 022 is 0644.
  const mode_t oldMask = ::umask(022);

  const fs::path fresh = folder / "fresh.float";
  ASSERT_TRUE(WriteSampleFile(fresh, samples.data(), 20).succeeded());
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file follows the umask, like any other";

  ASSERT_EQ(::chmod(fresh.c_str(), 0600), 0);
  ASSERT_TRUE(WriteSampleFile(fresh, samples.data(), 10).succeeded());
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "an overwritten file keeps its permissions";
  ::umask(oldMask);
}

TEST_F(SampleFileTest, SaveRefusesAFileTheUserMayNotWrite) {
  const fs::path path = WriteBytes("protected.float", Records(3));
  const std::vector<unsigned char> before = ReadBytes(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The folder is writable: the rename that replaces the file would succeed.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 10, 1);

  SampleFileResult result;
  {
    // Root may write a file whatever its mode, so the save has to run as another user for 0444 to
    // matter. The inner block confines that to the save, and the result is declared outside it to
    // outlive it.
    AsOrdinaryUser user;
    ASSERT_TRUE(user.ready()) << "cannot drop privileges here";
    result = WriteSampleFile(path, samples.data(), 10);
  }
  EXPECT_EQ(result.status, SampleFileStatus::kWriteError);
  EXPECT_EQ(result.caption, "Save error");
  EXPECT_EQ(result.message, "Cannot write " + path.string() + ": Permission denied");
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(SampleFileTest, SaveWritesThroughSymbolicLinksToTheirTargets) {
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 4, 1);
  // WriteBytes does not create folders, so this one has to exist first.
  fs::create_directories(folder / "data");
  const fs::path target = WriteBytes("data/capture.float", Records(2));
  // A relative link, a link to that link, and a link whose target does not exist yet.
  fs::create_symlink("data/capture.float", folder / "link.float");
  fs::create_symlink(folder / "link.float", folder / "link-to-link.float");
  fs::create_symlink("data/new.float", folder / "dangling.float");

  for (const char* link : {"link.float", "link-to-link.float", "dangling.float"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(WriteSampleFile(folder / link, samples.data(), 4).succeeded());
    // A rename onto the link's own name would put a regular file in its place and leave the target
    // at its old two records, 24 bytes instead of 48.
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_EQ(ReadBytes(folder / link).size(), 4u * kSampleRecordBytes);
  }
  EXPECT_EQ(ReadBytes(target).size(), 4u * kSampleRecordBytes);
  EXPECT_TRUE(fs::is_regular_file(folder / "data" / "new.float"));
  // The temporary files went into the target's folder and are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator()), 2);
}

#endif  // _WIN32

TEST_F(SampleFileTest, ACaptureWithAFewWildValuesStillLoads) {
  // Glitches, zero readings and a sensor reporting in tesla are readings; the calibration
  // judges them, the loader does not.
  std::vector<MagSample> samples =
      testing::TumblingSamples({.semiAxes = {5e-5, 5e-5, 5e-5}}, 200, 3);
  // These three samples are far too few to be most of the file's values, which is what gets a file
  // refused as implausible.
  samples[5] = {0, 0, 0};
  samples[6] = {1e20f, 0, 0};
  samples[7] = {1e-12f, 0, 0};
  const fs::path path = folder / "tesla.float";
  ASSERT_TRUE(WriteSampleFile(path, samples.data(), 200).succeeded());
  std::vector<MagSample> loaded;
  EXPECT_EQ(ReadSampleFile(path, loaded).status, SampleFileStatus::kOk);
  EXPECT_EQ(loaded.size(), 200u);
}

#ifndef _WIN32
// Pipes and devices are no sample files: reading one would wait for a writer for ever, and
// saving would put a regular file in its place.
TEST_F(SampleFileTest, PipesAndDevicesAreNeitherReadNorReplaced) {
  const fs::path pipe = folder / "pipe.float";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
  fs::create_symlink("pipe.float", folder / "link-to-pipe.float");
  struct Case {
    fs::path path;
    std::string reason;
  };
  std::vector<Case> cases = {{pipe, "a named pipe, not a regular file"},
                             {folder / "link-to-pipe.float", "a named pipe, not a regular file"}};
  // Only root may make a device node; it is a twin of /dev/null.
  const fs::path device = folder / "null.float";
  // Without the right to make a node the call fails and the device case is left out. The case
  // count of 3 later tells whether the node exists.
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({device, "a device, not a regular file"});
  }
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 10, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::vector<MagSample> loaded;
    // The read runs on its own thread so that a blocked open shows up as a timeout instead of
    // hanging the test. The lambda holds references to c and loaded, so get() must return before
    // this round of the loop ends.
    auto pending = std::async(std::launch::async, [&] { return ReadSampleFile(c.path, loaded); });
    if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Let the stuck read go (it sees the end of the pipe) before failing.
      ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "reading waited for a writer";
    }
    const SampleFileResult read = pending.get();
    EXPECT_EQ(read.status, SampleFileStatus::kReadError);
    EXPECT_EQ(read.caption, "Open error");
    // For the link, the message names the path the caller gave, not the pipe it leads to.
    EXPECT_EQ(read.message, "Cannot read " + c.path.string() + ": " + c.reason);
    EXPECT_TRUE(loaded.empty());

    const SampleFileResult written = WriteSampleFile(c.path, samples.data(), 10);
    EXPECT_EQ(written.status, SampleFileStatus::kWriteError);
    EXPECT_EQ(written.caption, "Save error");
    EXPECT_EQ(written.message, "Cannot write " + c.path.string() + ": " + c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(folder / "link-to-pipe.float"));
  if (cases.size() == 3) {
    EXPECT_TRUE(fs::is_character_file(device));
  }
  // Each case stands for one entry in the folder (the pipe, the link and perhaps the device), so
  // the counts match exactly when nothing was added.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
            static_cast<long>(cases.size()));  // no temporary file left behind
}

// Under `ulimit -f` the kernel kills a program that writes past the limit, unless the
// program ignores SIGXFSZ: then the save fails like one onto a full disk. Run in a child, as
// the limit and the signal's disposition belong to the whole process.
TEST_F(SampleFileTest, FileSizeLimitIsAWriteErrorNotTheProgramsEnd) {
  const fs::path path = folder / "big.float";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips the fixture's TearDown and the rest of the test
  // run; otherwise it would delete the folder the parent still has to look at. Its exit code
  // carries the comparison of the message: 0 for a match, 1 otherwise.
  if (child == 0) {
    IgnoreFileSizeLimitSignal();
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::vector<MagSample> samples = testing::TumblingSamples({}, 1000, 1);
    const SampleFileResult result = WriteSampleFile(path, samples.data(), 1000);
    ::_exit(result.message == "Cannot write " + path.string() + ": File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by SIGXFSZ has no exit code, so this check comes before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not report the limit";
  EXPECT_TRUE(fs::is_empty(folder)) << "a file or the temporary file was left behind";
}

#endif  // _WIN32

TEST_F(SampleFileTest, NamesUpToTheSystemsLimitCanBeSaved) {
  const std::vector<MagSample> samples = testing::TumblingSamples({}, 10, 1);
  // Common file systems allow 255 bytes for one name. A temporary name made by lengthening the
  // final one would pass that limit before the final name does, and these lengths come close to it
  // and reach it.
  for (std::size_t length : {246u, 250u, 255u}) {
    const fs::path path = folder / (std::string(length - 6, 'm') + ".float");
    const SampleFileResult result = WriteSampleFile(path, samples.data(), 10);
    EXPECT_TRUE(result.succeeded()) << length << ": " << result.message;
    std::vector<MagSample> loaded;
    EXPECT_EQ(ReadSampleFile(path, loaded).sampleCount, 10) << length;
  }
  // The three lengths give three different names, so three entries mean that no temporary file
  // remained.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace ahrs
