// Sample files where Windows differs from Linux: names outside ASCII (wide on Windows,
// never narrowed through the ANSI code page), bytes that a text-mode stream would change
// (CR LF, a lone LF, 0x1A), replacing an existing file, and a read-only file. These run on
// both systems; the Windows build runs them under Wine.

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "workflow/sample_file.h"

namespace ahrs {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long FilesIn(const fs::path& folder) {
  return static_cast<long>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class SampleFilePortabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder name outside ASCII and outside every single-byte code page (Greek, CJK).
    folder = fs::temp_directory_path() / fs::path(u8"ahrscope-Größe-Ω-北-");
    folder += std::to_string(std::random_device()());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(folder, ec);
  }

  fs::path folder;
};

TEST_F(SampleFilePortabilityTest, NamesOutsideAsciiAreSavedLoadedAndReportedInUtf8) {
  const MagSample samples[2] = {{1.0f, -2.0f, 3.5f}, {-250.25f, 0.0f, 1e-3f}};
  const fs::path path = folder / u8"Messung-µT-Ω-北.float";
  ASSERT_TRUE(WriteSampleFile(path, samples, 2).succeeded());
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(Utf8(fs::directory_iterator(folder)->path().filename()), "Messung-µT-Ω-北.float");

  std::vector<MagSample> loaded;
  EXPECT_EQ(ReadSampleFile(path, loaded).status, SampleFileStatus::kOk);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(std::memcmp(loaded.data(), samples, sizeof samples), 0);

  const fs::path missing = folder / u8"fehlt-ü.float";
  const SampleFileResult result = ReadSampleFile(missing, loaded);
  EXPECT_EQ(result.status, SampleFileStatus::kMissing);
  EXPECT_EQ(result.message, "File \r\n" + Utf8(missing) + "\r\nis not exists!");
  EXPECT_NE(result.message.find("\xC3\xBC"), std::string::npos) << "ü as UTF-8";

  const SampleFileResult noFolder = WriteSampleFile(folder / u8"ordner-ß" / "x.float", samples, 2);
  EXPECT_EQ(noFolder.status, SampleFileStatus::kWriteError);
  EXPECT_EQ(noFolder.caption, "Save error");
  EXPECT_EQ(
      noFolder.message.rfind("Cannot write " + Utf8(folder / u8"ordner-ß" / "x.float") + ": ", 0),
      0u)
      << noFolder.message;
  EXPECT_EQ(FilesIn(folder), 1) << "nothing was left behind";
}

TEST_F(SampleFilePortabilityTest, BytesATextModeStreamWouldChangeSurviveSaveAndLoad) {
  // CR LF (a text-mode write would add a CR before every LF, a read drop it), a lone LF,
  // and 0x1A (end of file for a text-mode read), also across value boundaries, in values a
  // magnetometer could report (one tiny one, so the file still reads as a capture).
  const std::uint32_t patterns[] = {0x430D0A0Du, 0x420A1A0Au, 0xC31A0D0Au,
                                    0x441A0A0Du, 0x0A0D0A1Au, 0xC20D1A0Du};
  std::vector<MagSample> samples;
  std::vector<unsigned char> expected;
  for (std::uint32_t a : patterns) {
    for (std::uint32_t b : patterns) {
      samples.push_back(
          {std::bit_cast<float>(a), std::bit_cast<float>(b), std::bit_cast<float>(a)});
      for (std::uint32_t bits : {a, b, a}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
          expected.push_back(static_cast<unsigned char>(bits >> shift));
        }
      }
    }
  }
  const fs::path path = folder / "control-bytes.float";
  ASSERT_TRUE(WriteSampleFile(path, samples.data(), static_cast<int>(samples.size())).succeeded());
  EXPECT_EQ(ReadBytes(path), expected);

  std::vector<MagSample> loaded;
  const SampleFileResult result = ReadSampleFile(path, loaded);
  EXPECT_EQ(result.status, SampleFileStatus::kOk) << result.message;
  ASSERT_EQ(loaded.size(), samples.size());
  EXPECT_EQ(std::memcmp(loaded.data(), samples.data(), samples.size() * sizeof(MagSample)), 0);
}

TEST_F(SampleFilePortabilityTest, SavingOverAnExistingFileReplacesItWholly) {
  const fs::path path = folder / "capture.float";
  std::vector<MagSample> longer(30, MagSample{7.0f, 8.0f, 9.0f});
  ASSERT_TRUE(WriteSampleFile(path, longer.data(), 30).succeeded());
  const MagSample shorter[2] = {{1, 2, 3}, {4, 5, 6}};
  const SampleFileResult result = WriteSampleFile(path, shorter, 2);
  EXPECT_EQ(result.status, SampleFileStatus::kOk) << result.message;

  std::vector<MagSample> loaded;
  ASSERT_EQ(ReadSampleFile(path, loaded).status, SampleFileStatus::kOk);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].z, 6.0f);
  EXPECT_EQ(FilesIn(folder), 1) << "the temporary file was left behind";
}

// The values quoted when a file is refused are written with a point whatever the global C
// locale (which a program may set to the user's, with a decimal comma), or "1,5, 2,5" would
// not tell where one number ends.
TEST_F(SampleFilePortabilityTest, RefusedValuesAreQuotedWithAPointInAnyLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  bool commaLocale = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German"}) {
    if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      commaLocale = true;
      break;
    }
  }
  if (!commaLocale) {
    std::setlocale(LC_ALL, previous.c_str());
    GTEST_SKIP() << "no locale with a decimal comma on this system";
  }
  const MagSample wild[3] = {{1.5e20f, 2.5f, -0.5f}, {1e30f, 0, 0}, {1e30f, 0, 0}};
  const fs::path path = folder / "wild.float";
  ASSERT_TRUE(WriteSampleFile(path, wild, 3).succeeded());
  std::vector<MagSample> loaded;
  const SampleFileResult result = ReadSampleFile(path, loaded);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(result.status, SampleFileStatus::kImplausible);
  EXPECT_NE(result.message.find("(sample 1 reads 1.5e+20, 2.5, -0.5)"), std::string::npos)
      << result.message;
}

#ifdef _WIN32
// On Windows a file the user may not write is a read-only one (root's privilege on Linux
// is tested with the POSIX modes in sample_file_test.cpp).
TEST_F(SampleFilePortabilityTest, AReadOnlyFileIsRefusedAndKept) {
  const fs::path path = folder / u8"geschützt.float";
  const MagSample first[1] = {{1, 2, 3}};
  ASSERT_TRUE(WriteSampleFile(path, first, 1).succeeded());
  const std::vector<unsigned char> before = ReadBytes(path);
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  const MagSample second[2] = {{4, 5, 6}, {7, 8, 9}};
  const SampleFileResult result = WriteSampleFile(path, second, 2);
  EXPECT_EQ(result.status, SampleFileStatus::kWriteError);
  EXPECT_EQ(result.caption, "Save error");
  const std::string prefix = "Cannot write " + Utf8(path) + ": ";
  EXPECT_EQ(result.message.rfind(prefix, 0), 0u) << result.message;
  EXPECT_GT(result.message.size(), prefix.size()) << "the reason is missing";
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(FilesIn(folder), 1);
}
#endif

}  // namespace
}  // namespace ahrs
