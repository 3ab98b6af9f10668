#include "workflow/frame_log.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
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
      {"t;ax;ay\n" + good, "line 1: the header is not"},
      {header, "the file holds no frames"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96\n", "line 3: 9 fields, 10 expected"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96,1,2\n", "line 3: 11 fields, 10 expected"},
      {header + good + "0.02,1,2,2 56,100,-50,30,-42,96,-18\n",
       "line 3: az \"2 56\" is not a number"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,,-18\n", "line 3: gy \"\" is not a number"},
      {header + good + "0.02,1,2,256,100,-50,30,-42,96,1,5e\n", "line 3: 11 fields"},
      {header + good + "0,02,1,2,256,100,-50,30,-42,96\n", "line 3: ax \"02\" is not a number"},
      {header + "0.5,1,2,256,100,-50,30,-42,96,-18\n" + good, "line 3: t goes back in time"},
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
  // Windows line ends, a missing final newline and readings the board sent as NaN load.
  FrameLog frames;
  const FrameFileResult result = ParseFrameCsv(
      "t,ax,ay,az,mx,my,mz,gx,gy,gz\r\n0,1,2,256,100,-50,30,-42,96,-18\r\n"
      "0.02,1,2,nan,100,-50,30,-42,96,-inf",
      frames);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(std::isnan(frames[1].accel[2]));
  EXPECT_EQ(frames[1].gyro[2], -std::numeric_limits<float>::infinity());
}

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
