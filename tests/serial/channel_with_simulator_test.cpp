// The real channel against the simulated board: identification, commands split byte by
// byte, synchronisation, frames that decode to what the board sent, and the faults.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "connection/board_protocol.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/thread_cpu_time.h"

namespace ahrs {
namespace {

using ahrs::testing::ThreadCpuMs;
using sim::BoardSimulator;
using sim::SimulatorOptions;
using Triple = std::array<float, 3>;

using board::kSyncAnswer;

// A started simulator and a channel that holds its device.
struct Link {
  // The board must be started first, since Start yields the device name the channel is built with.
  // That name is the only candidate, so it is port 1. A failed open is not reported here; tests
  // check the device or the port themselves.
  explicit Link(SimulatorOptions options) : board(std::move(options)) {
    device = board.Start();
    channel = std::make_unique<QtSerialChannel>(std::vector<std::string>{device});
    channel->OpenPort(1);
  }
  // The board's output commands, then the synchronisation request and its answer.
  bool Synchronise(const std::vector<std::string>& commands) {
    // Drops what is queued from the previous mode, which would otherwise use up the limited number
    // of bytes ExpectAnswer looks through.
    channel->PurgePort();
    for (const std::string& command : commands) {
      channel->SendString(command);
    }
    channel->SendString("#s00\r\n");
    // ExpectAnswer reads at most 50 bytes, so with 60 queued no read of the search has to wait.
    // The stream supplies the bytes beyond the answer, and on success the next unread byte is the
    // first one after it.
    return channel->WaitForBytes(60, 3000) && channel->ExpectAnswer(kSyncAnswer);
  }
  // Takes 12 bytes, x, y and z as floats of 4 bytes each. The results of ReadFloat are not looked
  // at, so callers wait for the bytes first; the zero initialisation only gives a value to bytes
  // that never came.
  Triple ReadTriple() {
    Triple triple{};
    for (float& value : triple) {
      channel->ReadFloat(value);
    }
    return triple;
  }

  BoardSimulator board;
  std::string device;
  std::unique_ptr<QtSerialChannel> channel;
};

// Whether read is a contiguous run of sent.
::testing::AssertionResult IsRunOf(const std::vector<Triple>& read,
                                   const std::vector<Triple>& sent) {
  // An empty read is a failure of its own: std::search finds an empty pattern at the start of any
  // non-empty sequence, so a test that read nothing would pass.
  if (!read.empty() &&
      std::search(sent.begin(), sent.end(), read.begin(), read.end()) != sent.end()) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  failure << read.size() << " frames read, " << sent.size() << " sent; read:";
  for (const Triple& t : read) failure << " (" << t[0] << ", " << t[1] << ", " << t[2] << ")";
  failure << "; last sent:";
  // Prints at most the last eight triples. The size is compared before subtracting because it is
  // unsigned and 3 - 8 would wrap to a huge index.
  for (std::size_t i = sent.size() > 8 ? sent.size() - 8 : 0; i < sent.size(); ++i) {
    failure << " (" << sent[i][0] << ", " << sent[i][1] << ", " << sent[i][2] << ")";
  }
  return failure;
}

// Keeps the log of sent triples, against which the tests compare what they read; the rate is in
// frames a second.
SimulatorOptions Logged(double rate = 100) {
  SimulatorOptions options;
  options.keepSentLog = true;
  options.frameRateHz = rate;
  return options;
}

TEST(ChannelWithSimulatorTest, FindsTheBannerAndFollowsCommandsSentByteByByte) {
  // Few frames a second, so that the slow request leaves room for the answer in 50 bytes.
  Link link(Logged(25));
  ASSERT_FALSE(link.device.empty()) << link.board.LastError();
  ASSERT_TRUE(link.channel->IsPortOpen());
  // 50 bytes is as far as ExpectAnswer searches, so the text must turn up among those already
  // queued.
  ASSERT_TRUE(link.channel->WaitForBytes(50, 2000));
  EXPECT_TRUE(link.channel->ExpectAnswer("#YPR"));

  // Test mode's commands and the synchronisation request, one byte per write with
  // pauses, so that the board reads them split.
  const auto sendSplit = [&link](const std::string& bytes) {
    for (char byte : bytes) {
      link.channel->WriteByte(static_cast<std::uint8_t>(byte));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // The commands follow one another with no separator, so the board has to tell them apart by
  // itself. The list of received commands at the end shows whether it did.
  sendSplit("#ob#o1#oe0");
  // Gives the board time to act on the commands and bytes already under way time to arrive, so
  // that the purge removes them.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  link.channel->PurgePort();
  sendSplit("#s00\r\n");
  ASSERT_TRUE(link.channel->WaitForBytes(60, 3000));
  ASSERT_TRUE(link.channel->ExpectAnswer(kSyncAnswer));
  std::vector<Triple> read;
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_TRUE(link.channel->WaitForBytes(12, 1000));
    read.push_back(link.ReadTriple());
  }
  // A contiguous run means that no frame was lost, doubled or shifted. It may start anywhere in
  // the log, as the board can have sent frames before the synchronisation.
  EXPECT_TRUE(IsRunOf(read, link.board.SentAngles()));
  EXPECT_EQ(link.board.ReceivedCommands(),
            (std::vector<std::string>{"#ob", "#o1", "#oe0", "#s00"}));
}

TEST(ChannelWithSimulatorTest, RawFramesCarryTheRecordedMagnetometerTriples) {
  const std::string record = ::testing::TempDir() + "sent_triples.float";
  SimulatorOptions options = Logged(160);
  options.recordPath = record;
  Link link(options);
  ASSERT_TRUE(link.Synchronise({"#osrb", "#o1", "#oe0"}));
  std::vector<Triple> read;
  for (int frame = 0; frame < 100; ++frame) {
    // A raw frame is three triples of 12 bytes, 36 in all. The magnetometer is the middle one, so
    // 12 bytes are skipped on either side; skipping fewer would shift every later frame.
    ASSERT_TRUE(link.channel->WaitForBytes(36, 1000));
    link.channel->SkipBytes(12);
    read.push_back(link.ReadTriple());
    link.channel->SkipBytes(12);
  }
  // Stopping first ends the growth of both the log and the recording, so their lengths can be
  // compared exactly.
  link.board.Stop();
  const std::vector<Triple> sent = link.board.SentMagnetometer();
  EXPECT_TRUE(IsRunOf(read, sent));

  // The recording holds the same triples as big-endian floats.
  std::ifstream file(record, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  // Three floats of 4 bytes make 12 bytes per triple, with no header or padding.
  ASSERT_EQ(bytes.size(), sent.size() * 12);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) {
        // The first byte ends up highest: 3F 80 00 00 becomes 0x3F800000, which is 1.0. The cast
        // to an unsigned byte matters, because a negative char would be sign-extended and set all
        // the higher bits.
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i * 12 + axis * 4 + b]);
      }
      ASSERT_EQ(std::bit_cast<float>(bits), sent[i][axis]) << "record " << i;
    }
  }
  std::remove(record.c_str());
}

TEST(ChannelWithSimulatorTest, TheSyncAnswerIsFoundAfterFortyGarbageBytesButNotAfterFortyOne) {
  // The answer has 10 bytes. After 40 bytes of garbage it ends at byte 50, the last one the search
  // reads; after 41 its final byte is number 51 and stays out of reach.
  for (const auto& [garbage, found] : {std::pair{40, true}, std::pair{41, false}}) {
    SCOPED_TRACE(garbage);
    SimulatorOptions options = Logged();
    options.garbageBeforeSync = garbage;
    Link link(options);
    // Stop the stream first, so that nothing but garbage and answer follow the purge.
    ASSERT_TRUE(link.channel->WaitForBytes(1, 2000));
    link.channel->SendString("#o0");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    link.channel->PurgePort();
    link.channel->SendString("#s00\r\n");
    // With the stream stopped, garbage and answer are all that arrives, so waiting for more would
    // run into the limit.
    ASSERT_TRUE(link.channel->WaitForBytes(garbage + 10, 2000));
    EXPECT_EQ(link.channel->ExpectAnswer(kSyncAnswer), found);
  }
}

TEST(ChannelWithSimulatorTest, ABoardThatNeverSynchronisesKeepsStreaming) {
  SimulatorOptions options = Logged();
  options.neverAnswerSync = true;
  Link link(options);
  // The frames still bring the 60 bytes, so it is the search that fails here and not the wait.
  // That is why the stream is checked separately below.
  EXPECT_FALSE(link.Synchronise({"#ob#o1#oe0"}));
  EXPECT_TRUE(link.channel->WaitForBytes(12, 500));
  EXPECT_EQ(link.board.Stats().syncAnswers, 0u);
}

TEST(ChannelWithSimulatorTest, InsertedJunkMisalignsFramesUntilTheNextSynchronisation) {
  Link link(Logged(100));
  ASSERT_TRUE(link.Synchronise({"#ob#o1#oe0"}));
  auto readFrames = [&link](int count) {
    std::vector<Triple> read;
    for (int i = 0; i < count; ++i) {
      // Stops at the first frame that does not come, so a stalled stream shows as a short list and
      // not as triples of zeros.
      if (!link.channel->WaitForBytes(12, 1000)) {
        break;
      }
      read.push_back(link.ReadTriple());
    }
    return read;
  };
  const std::vector<Triple> aligned = readFrames(5);
  EXPECT_TRUE(IsRunOf(aligned, link.board.SentAngles()));
  // Five bytes is no multiple of a float's four or a frame's twelve, so every float read
  // afterwards straddles two sent ones.
  link.board.InjectJunk(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Skipping whole frames leaves the alignment as it is, so any misalignment found next comes from
  // the junk alone.
  link.channel->SkipBytes(12 * 2);  // frames that may have left before the junk
  const std::vector<Triple> shifted = readFrames(5);
  ASSERT_EQ(shifted.size(), 5u);
  EXPECT_FALSE(IsRunOf(shifted, link.board.SentAngles()));

  // Synchronising again purges the queue and reads up to the end of the answer, which puts the
  // next read on a frame boundary without reopening the port.
  ASSERT_TRUE(link.Synchronise({"#ob#o1#oe0"}));
  const std::vector<Triple> realigned = readFrames(5);
  EXPECT_TRUE(IsRunOf(realigned, link.board.SentAngles()));
}

TEST(ChannelWithSimulatorTest, ASilentBoardLetsWaitsRunOutWithoutSpinning) {
  Link link(Logged());
  ASSERT_TRUE(link.Synchronise({"#ob#o1#oe0"}));
  link.board.SetSilent(true);
  // Lets bytes sent before the silence arrive, so that the purge removes them and the wait below
  // starts from an empty queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  link.channel->PurgePort();
  const double cpu = ThreadCpuMs();
  EXPECT_FALSE(link.channel->WaitForBytes(12, 300));
  // A loop polling throughout would use close to the full 300 ms of processor time; a sleeping
  // wait uses almost none.
  EXPECT_LT(ThreadCpuMs() - cpu, 20.0);
  EXPECT_TRUE(link.channel->IsPortOpen());
  // A silent board ignores the synchronisation too.
  link.channel->SendString("#s00\r\n");
  EXPECT_FALSE(link.channel->WaitForBytes(10, 200));
}

TEST(ChannelWithSimulatorTest, AnUnpluggedBoardDropsThePortAndTheLink) {
  SimulatorOptions options = Logged(160);
  options.linkPath = ::testing::TempDir() + "ahrscope-board-link";
  Link link(options);
  // access follows a symbolic link, so success also means that the device behind the name exists.
  ASSERT_EQ(::access(options.linkPath.c_str(), F_OK), 0);
  ASSERT_TRUE(link.Synchronise({"#osrb", "#o1", "#oe0"}));
  link.board.Unplug();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Frames that arrived before the unplugging could satisfy the wait for 36 bytes, so they are
  // dropped first.
  link.channel->PurgePort();
  const double cpu = ThreadCpuMs();
  EXPECT_FALSE(link.channel->WaitForBytes(36, 300));
  EXPECT_LT(ThreadCpuMs() - cpu, 20.0);
  // Nobody called ClosePort: the channel itself gave the port up on noticing the loss, and
  // DeviceLost tells this apart from an ordinary close.
  EXPECT_FALSE(link.channel->IsPortOpen());
  EXPECT_TRUE(link.channel->DeviceLost());
  EXPECT_NE(::access(options.linkPath.c_str(), F_OK), 0);
}

TEST(ChannelWithSimulatorTest, TheBoardStartsOverInTextModeWhenItsPortIsOpenedAgain) {
  Link link(Logged());
  ASSERT_TRUE(link.Synchronise({"#osrb", "#o1", "#oe0"}));
  // The board was left streaming raw binary frames, so the text found after reopening shows that
  // the mode does not survive a close.
  link.channel->ClosePort();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  link.channel->OpenPort(1);
  ASSERT_TRUE(link.channel->WaitForBytes(50, 2000));
  EXPECT_TRUE(link.channel->ExpectAnswer("#YPR"));
  // One open came from the constructor of Link and one from the call above.
  EXPECT_EQ(link.board.Stats().hostOpens, 2u);
}

}  // namespace
}  // namespace ahrs
