#include "workflow/frame_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#ifndef _WIN32
#include "support/as_ordinary_user.h"
#endif
#include "support/synthetic_board.h"
#include "workflow/sample_file.h"

namespace ahrs {
namespace {

std::filesystem::path TempFolder() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("frame_log_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  return folder;
}

bool SameBits(const RawFrame& a, const RawFrame& b) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (std::bit_cast<std::uint32_t>(a.accel[k]) != std::bit_cast<std::uint32_t>(b.accel[k]) ||
        std::bit_cast<std::uint32_t>(a.magn[k]) != std::bit_cast<std::uint32_t>(b.magn[k]) ||
        std::bit_cast<std::uint32_t>(a.gyro[k]) != std::bit_cast<std::uint32_t>(b.gyro[k])) {
      return false;
    }
  }
  return true;
}

TEST(FrameLogTest, CsvRoundTripKeepsEveryReadingBitForBit) {
  testing::SyntheticBoard board;
  board.wholeCounts = false;  // arbitrary floats, not just integers
  FrameLog frames = testing::MakeBoardFrames(board);
  for (RawFrame& f : frames) f.t += 1234.5;  // arrival times of a running clock
  frames[3].accel = {-0.0f, std::numeric_limits<float>::denorm_min(), 3.4028235e38f};
  frames[4].magn = {1.17549435e-38f, -4096.0f, 0.1f};
  frames[5].gyro = {std::numeric_limits<float>::infinity(), 1e-7f, -123456.789f};
  const std::filesystem::path folder = TempFolder();
  const std::filesystem::path path = folder / "capture.csv";
  const FrameFileResult written = WriteFrameFile(path, frames);
  ASSERT_TRUE(written.ok) << written.error;

  FrameLog loaded;
  const FrameFileResult read = ReadFrameFile(path, loaded);
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(loaded.size(), frames.size());
  EXPECT_EQ(loaded.front().t, 0.0);  // t counts from the first frame
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(SameBits(loaded[i], frames[i])) << "frame " << i;
    ASSERT_NEAR(loaded[i].t, frames[i].t - frames.front().t, 1e-6) << "frame " << i;
  }
  // The text is the contract's: header, one line per frame, a point whatever the locale.
  std::ifstream in(path);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "t,ax,ay,az,mx,my,mz,gx,gy,gz");
  EXPECT_EQ(first.rfind("0,", 0), 0u) << first;
  in.close();  // Windows removes no file that is still open
  std::filesystem::remove_all(folder);
}

TEST(FrameLogTest, MalformedFilesAreRefusedWholeWithTheLineAndTheFault) {
  const std::string header = "t,ax,ay,az,mx,my,mz,gx,gy,gz\n";
  const std::string good = "0,1,2,256,100,-50,30,-42,96,-18\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "line 1: the file is empty"},
      {"t;ax;ay\n" + good, "line 1: the columns are separated by ';'"},
      {good + good, "line 1: no header"},
      {"time,x,y,z\n" + good, "line 1: the header names none of the columns"},
      {"t,ax,ay,az,mx,my,mz\n0,1,2,3,4,5,6\n", "line 1: no columns gx, gy, gz"},
      {"t,ax,ay,az,mx,my,mz,gx,gy,gz,AX\n", "line 1: the column ax is named twice"},
      {"ax,ay,az,mx,my,mz,gx,gy,gz\n1,2,3,4,5,6,7,8,9\n", "line 1: no column t"},
      {header + good + std::string(2000, '1') + "\n", "line 3: longer than 1024 bytes"},
      {header + "0,1,2,1e300,100,-50,30,-42,96,-18\n",
       "line 2: az \"1e300\" is out of range for a reading"},
      {header + "1e999,1,2,3,100,-50,30,-42,96,-18\n", "line 2: t \"1e999\" is out of range"},
      {header + "0,1,2,3,100,-50,30,-42,96,\x01\x02\n", "line 2: gz \"\\x01\\x02\" is not"},
      {std::string("t,ax\0\0\x01", 7) + good, "line 1: the file is not text"},
      {header, "the file holds no frames"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96\n", "line 3: 9 fields, 10 expected"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96,1,2\n", "line 3: 11 fields, 10 expected"},
      {header + good + "0.02,1,2,2 56,100,-50,30,-42,96,-18\n",
       "line 3: az \"2 56\" is not a number"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,,-18\n", "line 3: gy \"\" is not a number"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96,1,5e\n", "line 3: 11 fields"},
      {header + good + "0,02,1,2,256,100,-50,30,-42,96\n", "line 3: ax \"02\" is not a number"},
      {header + "0.5,1,2,256,100,-50,30,-42,96,-18\n" + good, "line 3: t goes back in time"},
      // A time that jumped ahead is named at its own line, not at the line after it.
      {header + good + "5,1,2,256,100,-50,30,-42,96,-18\n" + "0.04,1,2,256,100,-50,30,-42,96,-18\n",
       "line 3: t 5 is later than the next line's 0.04: a time out of order"},
      {header + good + "0.04,1,2,256,100,-50,30,-42,96,-18\n" +
           "0.02,1,2,256,100,-50,30,-42,96,-18\n",
       "line 3: t 0.04 is later than the next line's 0.02"},
      {header + good + "0.04,1,2,256,100,-50,30,-42,96,-18\n" +
           "-1,1,2,256,100,-50,30,-42,96,-18\n",
       "line 4: t goes back in time"},
      // Lone CR line ends are line ends: the faults are found on their own lines.
      {"t,ax,ay,az,mx,my,mz,gx,gy,gz\r0,1,2,256,100,-50,30,-42,96,-18\rx,1,2,3,4,5,6,7,8,9\r",
       "line 3: t \"x\" is not a number"},
      {header + "nan,1,2,256,100,-50,30,-42,96,-18\n", "line 2: t \"nan\" is not a number"},
      {header + good + "\n" + good, "line 3: empty line"},
  };
  for (const auto& c : cases) {
    FrameLog frames(3);  // a log that must survive a refused read unchanged
    const FrameFileResult result = ParseFrameCsv(c.text, frames);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error << " for\n" << c.text;
    EXPECT_EQ(frames.size(), 3u);
  }
  // Windows line ends, a missing final newline, readings the board sent as NaN and a value
  // too small for a float load.
  FrameLog frames;
  const FrameFileResult result = ParseFrameCsv(
      "t,ax,ay,az,mx,my,mz,gx,gy,gz\r\n0,1,2,256,100,-50,30,-42,96,-18\r\n"
      "0.02,1,2,nan,100,-50,30,-42,1e-300,-inf\n\n",
      frames);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(std::isnan(frames[1].accel[2]));
  EXPECT_EQ(frames[1].gyro[1], 0.0f);
  EXPECT_EQ(frames[1].gyro[2], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(result.notes.empty());
}

// Line ends of every kind load alike: LF, CR LF and a lone CR (old Mac tools), also read
// from a file in blocks with a CR LF split between two of them.
TEST(FrameLogTest, LoneCarriageReturnsEndLinesAsLineFeedsDo) {
  std::string lines;
  for (int i = 0; i < 3000; ++i) {
    lines += std::to_string(i) + ",1,2,256,100,-50,30,-42,96," + std::to_string(i % 7) + "\n";
  }
  FrameLog expected;
  ASSERT_TRUE(ParseFrameCsv(std::string(kFrameCsvHeader) + "\n" + lines, expected).ok);
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (const std::string ending : {"\r", "\r\n"}) {
    SCOPED_TRACE(ending == "\r" ? "CR" : "CR LF");
    std::string text = std::string(kFrameCsvHeader) + ending;
    for (std::size_t start = 0; start < lines.size();) {
      const std::size_t end = lines.find('\n', start);
      text += lines.substr(start, end - start) + ending;
      start = end + 1;
    }
    // Spaces before the first line's first field move a line end onto the last byte of the
    // reader's first 64 KiB block.
    const std::size_t lastEnd = text.rfind('\r', 65535);
    text.insert(text.find(ending) + ending.size(), 65535 - lastEnd, ' ');
    ASSERT_EQ(text[65535], '\r');
    FrameLog parsed;
    const FrameFileResult fromText = ParseFrameCsv(text, parsed);
    ASSERT_TRUE(fromText.ok) << fromText.error;
    EXPECT_EQ(parsed.size(), expected.size());
    const std::filesystem::path path =
        folder / ("line-ends-" + std::to_string(::getpid()) + ".csv");
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    FrameLog read;
    const FrameFileResult fromFile = ReadFrameFile(path, read);
    std::filesystem::remove(path);
    ASSERT_TRUE(fromFile.ok) << fromFile.error;
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].t, expected[i].t);
      EXPECT_EQ(read[i].gyro, expected[i].gyro);
    }
  }
}

// Files from other tools: the columns are found by their names in the first line, in any
// order and case, with spaces and quotes around them and a byte order mark before; columns
// this program does not use are skipped and named in a note.
TEST(FrameLogTest, ColumnsAreFoundByTheirNames) {
  FrameLog expected;
  ASSERT_TRUE(ParseFrameCsv("t,ax,ay,az,mx,my,mz,gx,gy,gz\n"
                            "0,1,2,256,100,-50,30,-42,96,-18\n"
                            "0.02,1.5,2,250,101,-51,31,-41,95,-17\n",
                            expected)
                  .ok);
  FrameLog frames;
  const FrameFileResult result = ParseFrameCsv(
      "\xEF\xBB\xBF\"index\", GZ ,gy,Gx, Temp, mz,my,mx,az,ay,ax, T \r\n"
      "7, -18,96,-42, 21.5, 30,-50,100,256,2,1, 0\r\n"
      "8,-17 ,95,-41,21.5,31,-51,101,250,2,1.5,0.02\r\n",
      frames);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(SameBits(frames[i], expected[i])) << "frame " << i;
    EXPECT_EQ(frames[i].t, expected[i].t);
  }
  EXPECT_EQ(result.notes, std::vector<std::string>{"2 columns skipped: \"index\", \"Temp\""});
}

// Without a column t the frames are timed from the frame rate the caller gives; without one
// the file is refused, and the caller hears that a rate would do.
TEST(FrameLogTest, AFileWithoutTimesIsTimedFromTheFrameRate) {
  const std::string text =
      "ax,ay,az,mx,my,mz,gx,gy,gz\n1,2,256,100,-50,30,-42,96,-18\n1,2,256,100,-50,30,-42,96,-18\n"
      "1,2,256,100,-50,30,-42,96,-18\n";
  FrameLog frames;
  FrameFileResult result = ParseFrameCsv(text, frames);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.needsRate);
  EXPECT_EQ(result.error,
            "line 1: no column t: the frames' times are unknown without the frame rate");

  result = ParseFrameCsv(text, frames, 50.0);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].t, 2.0 / 50.0);
  EXPECT_EQ(result.notes, std::vector<std::string>{"no column t: the frames are timed at 50 Hz"});

  EXPECT_FALSE(ParseFrameCsv(text, frames, 0.0).ok);
  EXPECT_FALSE(ParseFrameCsv(text, frames, std::numeric_limits<double>::quiet_NaN()).ok);
  // A file with times keeps them; the rate given is said to be unused.
  result = ParseFrameCsv("t,ax,ay,az,mx,my,mz,gx,gy,gz\n0.5,1,2,256,100,-50,30,-42,96,-18\n",
                         frames, 50.0);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(frames[0].t, 0.5);
  EXPECT_EQ(result.notes.size(), 1u);
}

TEST(FrameLogTest, ASampleFileUnderACsvNameIsRecognised) {
  const std::filesystem::path folder = TempFolder();
  const std::filesystem::path path = folder / "capture.csv";
  const MagSample samples[4] = {{-239, 101, 42}, {123.456f, -93.5f, 7}, {0, 0, 0}, {-1, 2, -3}};
  ASSERT_TRUE(WriteSampleFile(path, samples, 4).succeeded());
  FrameLog frames;
  const FrameFileResult result = ReadFrameFile(path, frames);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "capture.csv: this looks like a magnetometer sample file (*.float), not a capture "
            "CSV: give it a .float name to load it");
  std::filesystem::remove_all(folder);
}

#ifdef __linux__
// The file's size in address space this process may still take: what it has now plus `more`.
void LimitAddressSpace(std::size_t more) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlimit limit{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + more,
                     RLIM_INFINITY};
  ::setrlimit(RLIMIT_AS, &limit);
}

// A sparse file of `size` bytes: a valid header, then zeros that take no room on the disk.
std::filesystem::path SparseCapture(const std::filesystem::path& folder, std::uintmax_t size) {
  const std::filesystem::path path = folder / ("sparse-" + std::to_string(size) + ".csv");
  std::ofstream(path) << kFrameCsvHeader << "\n";
  std::filesystem::resize_file(path, size);
  return path;
}

// A file of zeros after its header is refused at its second line, having read no more than
// a line's worth of it, and a file larger than any capture before any of it is read: in an
// address space that a read of the whole file would overflow.
TEST(FrameLogDeathTest, HugeFilesAreRefusedInBoundedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path folder = TempFolder();
  const struct {
    std::uintmax_t size;
    const char* error;
  } cases[] = {
      {std::uintmax_t{512} << 20, "line 2: longer than 1024 bytes"},
      {kMaxFrameFileBytes + 1, "is 1.0 GB, larger than any capture file"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = SparseCapture(folder, c.size);
    EXPECT_EXIT(
        {
          LimitAddressSpace(std::size_t{128} << 20);
          FrameLog frames;
          const FrameFileResult result = ReadFrameFile(path, frames);
          std::fprintf(stderr, "%s\n", result.error.c_str());
          std::_Exit(result.ok ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), c.error);
  }
  std::filesystem::remove_all(folder);
}
#endif

TEST(FrameLogTest, AFailedWriteLeavesTheExistingFile) {
  const std::filesystem::path folder = TempFolder();
  const std::filesystem::path path = folder / "capture.csv";
  FrameLog frames(2);
  frames[1].t = 0.02;
  ASSERT_TRUE(WriteFrameFile(path, frames).ok);
  const auto before = std::filesystem::file_size(path);
  FrameFileResult result;
#ifdef _WIN32
  // A read-only file is one the user may not write.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  result = WriteFrameFile(path, FrameLog(5));
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
#else
  ::chmod(folder.c_str(), 0555);  // no new temporary file can be made there
  {
    testing::AsOrdinaryUser user;  // root could write anyway
    ASSERT_TRUE(user.ready());
    result = WriteFrameFile(path, FrameLog(5));
  }
  ::chmod(folder.c_str(), 0700);
#endif
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("Cannot write " + path.string() + ": ", 0), 0u) << result.error;
  EXPECT_EQ(std::filesystem::file_size(path), before);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ahrs
