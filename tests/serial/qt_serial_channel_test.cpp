// The Qt channel on real pseudo-terminals: waiting, answer search, floats, strings,
// opening rules, exclusivity and a device that vanishes.

#include "serial/qt_serial_channel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_peer.h"
#include "support/thread_cpu_time.h"

namespace ahrs {
namespace {

using ahrs::testing::PtyPeer;
using ahrs::testing::ThreadCpuMs;
using Clock = std::chrono::steady_clock;

// Elapsed time as a fraction of milliseconds, on the steady clock so that a change of the system
// time cannot disturb the limits.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the byte reads the shared operations make through the real channel.
class CountingChannel : public SerialChannel {
 public:
  // Opens the one device as port 1 and forwards the virtual operations to a real channel.
  // ExpectAnswer is not overridden, so it runs on this object and takes its bytes through the
  // ReadByte below, where they are counted.
  explicit CountingChannel(const std::string& device) : inner_(std::vector<std::string>{device}) {
    inner_.OpenPort(1);
  }
  void OpenPort(int n) override { inner_.OpenPort(n); }
  bool IsPortOpen() const override { return inner_.IsPortOpen(); }
  void ClosePort() override { inner_.ClosePort(); }
  void PurgePort() override { inner_.PurgePort(); }
  bool WaitForBytes(int count, int limitMs) override { return inner_.WaitForBytes(count, limitMs); }
  bool ReadByte(std::uint8_t& destination) override {
    // Counted before the outcome is known, so a read that times out counts as well.
    ++reads;
    return inner_.ReadByte(destination);
  }
  bool WriteByte(std::uint8_t byte) override { return inner_.WriteByte(byte); }
  std::string PortDeviceName(int n) const override { return inner_.PortDeviceName(n); }
  std::string LastOpenError() const override { return inner_.LastOpenError(); }

  int reads = 0;

 private:
  QtSerialChannel inner_;
};

// One wait: how many bytes are queued beforehand, what is asked for, and the bounds between which
// the answer must come. Generous upper bounds allow for a loaded machine.
struct WaitCase {
  const char* name;
  int queued;
  int count;
  int limitMs;
  bool expected;
  double minMs;  // the answer may not come sooner ...
  double maxMs;  // ... nor later
};

TEST(QtSerialChannelTest, WaitForBytesAnswersAsSoonAsQueuedAndFalseAfterTheLimit) {
  // A wait that can be answered at once must not use its limit: with a count of 0 or -1 it returns
  // within 250 ms although 5000 are allowed. The short frame must use its whole 60 ms, with 1 ms
  // of tolerance. A negative limit still compares the queue once, so 5 of 5 is true and 4 of 5
  // false.
  const WaitCase cases[] = {
      {"frame queued", 12, 12, 1, true, 0, 250},
      {"one byte short", 11, 12, 60, false, 59, 400},
      {"negative count", 0, -1, 5000, true, 0, 250},
      {"zero count", 0, 0, 5000, true, 0, 250},
      {"negative limit looks once", 4, 5, -1, false, 0, 250},
      {"negative limit, enough queued", 5, 5, -1, true, 0, 250},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new terminal for each case, so no bytes are left over from the one before.
    PtyPeer pty;
    QtSerialChannel channel({pty.path()});
    channel.OpenPort(1);
    ASSERT_TRUE(channel.IsPortOpen());
    pty.Write(std::string(static_cast<std::size_t>(c.queued), 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the bytes reach the driver
    const auto start = Clock::now();
    EXPECT_EQ(channel.WaitForBytes(c.count, c.limitMs), c.expected);
    EXPECT_GE(MsSince(start), c.minMs);
    EXPECT_LE(MsSince(start), c.maxMs);
  }
}

TEST(QtSerialChannelTest, WaitForBytesWakesWhenTheBytesArriveAndBurnsNoProcessorWhileWaiting) {
  PtyPeer pty;
  QtSerialChannel channel({pty.path()});
  channel.OpenPort(1);
  ASSERT_TRUE(channel.IsPortOpen());
  // Writes from a second thread, because this one is blocked in WaitForBytes when the bytes
  // arrive.
  std::thread device([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty.Write("0123456789");
  });
  const auto start = Clock::now();
  const double cpuBefore = ThreadCpuMs();
  const bool arrived = channel.WaitForBytes(10, 3000);
  // Both readings are taken before the join, which could otherwise add its own time to them.
  const double waited = MsSince(start);
  const double cpu = ThreadCpuMs() - cpuBefore;
  device.join();
  EXPECT_TRUE(arrived);
  // Slightly less than the 150 ms pause, since the writing thread may begin its sleep before start
  // is taken.
  EXPECT_GE(waited, 140);
  EXPECT_LT(waited, 1000);
  // A busy poll would burn the whole 150 ms.
  EXPECT_LT(cpu, 20.0);

  // Silence until the limit: false, and again no spinning.
  channel.PurgePort();
  const double cpuSilent = ThreadCpuMs();
  EXPECT_FALSE(channel.WaitForBytes(1, 300));
  EXPECT_LT(ThreadCpuMs() - cpuSilent, 20.0);
}

// One search: what arrives, what is looked for, and where the search has to stop, given both as
// the number of bytes read and as the byte left next in the queue.
struct AnswerCase {
  const char* name;
  std::string incoming;
  std::string answer;
  bool expected;
  int reads;
  int nextByte;  // the byte left queued after the search, -1 for none
};

TEST(QtSerialChannelTest, ExpectAnswerSlidesOverAtMostFiftyBytesAndStopsRightAfterTheAnswer) {
  const std::string junk47(47, 'z');
  // In the first case 2 bytes of junk and 10 of answer make 12 reads, leaving 0x11. After 47 bytes
  // of junk, the 50 reads end with the P and leave the R; after 46 the answer just fits. In
  // "#Y#YPR," the second # breaks the match begun by the first and has to start a new one, or the
  // answer would be missed.
  const AnswerCase cases[] = {
      {"sync after two bytes, frame follows", "ab#SYNCH00\r\n\x11\x22", "#SYNCH00\r\n", true, 12,
       0x11},
      {"answer in bytes 48 to 51", junk47 + "#YPR" + "tail", "#YPR", false, 50, 'R'},
      {"answer ending at byte 50", std::string(46, 'z') + "#YPR" + "tail", "#YPR", true, 50, 't'},
      {"restart inside the answer", "#Y#YPR,", "#YPR", true, 6, ','},
      {"empty answer reads nothing", "abc", "", true, 0, 'a'},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPeer pty;
    CountingChannel channel(pty.path());
    ASSERT_TRUE(channel.IsPortOpen());
    pty.Write(c.incoming);
    // Everything is queued before the search, so a failure can come only from the limit of 50
    // bytes and not from a read that timed out.
    ASSERT_TRUE(channel.WaitForBytes(static_cast<int>(c.incoming.size()), 1000));
    EXPECT_EQ(channel.ExpectAnswer(c.answer), c.expected);
    EXPECT_EQ(channel.reads, c.reads);
    std::uint8_t next = 0;
    // Reading one byte more proves that the search took nothing beyond its last byte; a frame that
    // follows the answer would otherwise lose its start.
    ASSERT_TRUE(channel.ReadByte(next));
    EXPECT_EQ(next, c.nextByte);
  }
}

TEST(QtSerialChannelTest, ExpectAnswerFailsAtOnceWhenAReadTimesOut) {
  PtyPeer pty;
  CountingChannel channel(pty.path());
  pty.Write("#SY");
  const auto start = Clock::now();
  EXPECT_FALSE(channel.ExpectAnswer("#SYNCH00\r\n"));
  // Carrying on to 50 reads at 500 ms each would take over 20 seconds, so the search has to give
  // up at the first read that fails.
  EXPECT_EQ(channel.reads, 4);  // three bytes, then one read that waited 500 ms in vain
  EXPECT_GE(MsSince(start), 450);
  EXPECT_LT(MsSince(start), 1500);
}

TEST(QtSerialChannelTest, ReadFloatIsLittleEndianAndKeepsBytesThatFailed) {
  // before is what the variable holds ahead of the read; it matters when fewer than four bytes
  // arrive.
  struct FloatCase {
    std::string bytes;
    float before;
    float expected;
  };
  float half = 0;
  // Copies the bytes 00 00 C0 3F straight into the float, which on a little-endian machine is
  // 0x3FC00000, or 1.5.
  std::memcpy(&half, "\x00\x00\xC0\x3F", 4);  // 1.5
  // The strings are built with an explicit length, because their zero bytes would otherwise end
  // them early.
  const FloatCase cases[] = {
      {std::string("\x00\x00\x80\x3F", 4), 0.0f, 1.0f},
      {std::string("\x00\x00\x80\xBF", 4), 0.0f, -1.0f},
      // Only the two low bytes arrive: the high bytes of 1.5 stay.
      {std::string("\x00\x00", 2), half, half},
      {std::string("\x01\x00", 2), half,
       [] {
         float v = 0;
         std::memcpy(&v, "\x01\x00\xC0\x3F", 4);
         return v;
       }()},
  };
  for (const FloatCase& c : cases) {
    PtyPeer pty;
    QtSerialChannel channel({pty.path()});
    channel.OpenPort(1);
    pty.Write(c.bytes);
    ASSERT_TRUE(channel.WaitForBytes(static_cast<int>(c.bytes.size()), 1000));
    float value = c.before;
    // True even when only two bytes came: the result does not report missing bytes, so callers
    // have to make sure of them with WaitForBytes.
    EXPECT_TRUE(channel.ReadFloat(value));
    // Compares bits, not values. In the last case only the lowest byte differs from 1.5, a
    // difference of about 1e-7 that a tolerance would hide.
    EXPECT_EQ(std::memcmp(&value, &c.expected, 4), 0) << value;
  }
}

TEST(QtSerialChannelTest, SendStringWritesEachByteAndFailsWhenAByteIsRefused) {
  PtyPeer pty;
  QtSerialChannel channel({pty.path()});
  channel.OpenPort(1);
  // An empty string counts as a failure, although nothing was refused, and puts nothing on the
  // line.
  EXPECT_FALSE(channel.SendString(""));
  EXPECT_EQ(pty.TakeReceived(50), "");
  EXPECT_TRUE(channel.SendString("#o1"));
  // These are the codes of '#', 'o' and '1': the string goes out as it is, with no line end added.
  EXPECT_EQ(pty.TakeReceived(), "\x23\x6F\x31");

  channel.ClosePort();
  EXPECT_FALSE(channel.SendString("#o1"));  // the first refused byte ends the command
  EXPECT_FALSE(channel.WriteByte('#'));
}

TEST(QtSerialChannelTest, PortNumbersMapToTheCandidateDevicesInOrder) {
  // Port numbers start at 1, so port n is entry n - 1. Numbers outside the list give an empty name
  // and not an error.
  const QtSerialChannel channel({"/dev/ttyUSB0", "/dev/ttyACM3", "/tmp/board"});
  EXPECT_EQ(channel.PortDeviceName(1), "/dev/ttyUSB0");
  EXPECT_EQ(channel.PortDeviceName(3), "/tmp/board");
  EXPECT_EQ(channel.PortDeviceName(0), "");
  EXPECT_EQ(channel.PortDeviceName(4), "");
  EXPECT_EQ(channel.PortDeviceName(-1), "");

  // The enumerated table is sorted by name.
  QtSerialChannel enumerated;
  EXPECT_TRUE(
      std::is_sorted(enumerated.CandidateDevices().begin(), enumerated.CandidateDevices().end()));
}

TEST(QtSerialChannelTest, SelectingDevicesSwitchesBetweenAListAndTheSystemsPorts) {
  QtSerialChannel channel;
  // The system's ports as first enumerated, kept to compare with after the chosen list is dropped.
  const std::vector<std::string> listed = channel.CandidateDevices();
  channel.SelectDevices({"/dev/serial/by-id/usb-Board-if00-port0", "/tmp/board"});
  EXPECT_EQ(channel.PortDeviceName(1), "/dev/serial/by-id/usb-Board-if00-port0");
  EXPECT_EQ(channel.PortDeviceName(2), "/tmp/board");
  EXPECT_TRUE(channel.UsesChosenDevices());
  channel.RefreshPortList();  // as each scan does: a chosen list stays as it is
  EXPECT_EQ(channel.CandidateDevices().size(), 2u);
  // An empty list is the way back: it does not mean no devices, but the enumerated ports again.
  channel.SelectDevices({});
  EXPECT_EQ(channel.CandidateDevices(), listed);
  EXPECT_FALSE(channel.UsesChosenDevices());
}

TEST(QtSerialChannelTest, OpeningAMissingDeviceLeavesNoPortAndNamesOnlyAGivenDevice) {
  QtSerialChannel channel({"/dev/ahrscope-no-such-device", ""});
  // A device given by name (a mistyped --port) is reported; numbers without one are not.
  const struct {
    // Port 1 is a named device that does not exist, port 2 an entry with an empty name, port 3
    // lies past the list and port 0 before it. Only the first has a name worth reporting.
    int port;
    const char* reason;
  } cases[] = {{1, "no such device"}, {2, ""}, {3, ""}, {0, ""}};
  for (const auto& c : cases) {
    channel.OpenPort(c.port);
    EXPECT_FALSE(channel.IsPortOpen());
    EXPECT_EQ(channel.LastOpenError(), c.reason) << c.port;
  }
  channel.ClosePort();
  EXPECT_FALSE(channel.IsPortOpen());
  // An arbitrary value other than zero, to show that a failed read leaves its destination
  // untouched.
  std::uint8_t byte = 7;
  EXPECT_FALSE(channel.ReadByte(byte));
  EXPECT_EQ(byte, 7);
  // Asking for no bytes succeeds even without a port, while asking for one fails, and the negative
  // limit makes it fail at once.
  EXPECT_TRUE(channel.WaitForBytes(0, 100));
  EXPECT_FALSE(channel.WaitForBytes(1, -1));
}

// --port takes any path: one relative to the working folder (a link beside the program,
// say) is that file, not one under /dev, and a plain file is named for what it is.
TEST(QtSerialChannelTest, ARelativePathOpensAndAPlainFileIsNoSerialDevice) {
  PtyPeer pty;
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ahrscope-port-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(pty.path(), folder / "rel.link");
  std::ofstream(folder / "capture.float") << "not a port";
  const std::filesystem::path workingFolder = std::filesystem::current_path();
  // The working folder belongs to the whole process and is put back below before the folder is
  // removed. The checks in between are EXPECT and not ASSERT, so a failing one still reaches that
  // cleanup.
  std::filesystem::current_path(folder);

  // The plain file is listed by relative and by absolute path; both must give the same reason.
  QtSerialChannel channel({"rel.link", "capture.float", (folder / "capture.float").string()});
  channel.OpenPort(1);
  EXPECT_TRUE(channel.IsPortOpen()) << channel.LastOpenError();
  // The name is kept as it was given, not resolved to the terminal behind the link.
  EXPECT_EQ(channel.OpenDevice(), "rel.link");
  EXPECT_TRUE(channel.WriteByte('#'));
  for (int port : {2, 3}) {
    channel.OpenPort(port);
    EXPECT_FALSE(channel.IsPortOpen()) << port;
    EXPECT_EQ(channel.LastOpenError(), "not a serial device") << port;
  }
  std::filesystem::current_path(workingFolder);
  std::filesystem::remove_all(folder);
  // The byte written through the relative name comes out at this terminal, so the link was really
  // followed.
  EXPECT_EQ(pty.TakeReceived(), "#");
}

TEST(QtSerialChannelTest, OpeningAnotherPortClosesTheHeldOneFirst) {
  PtyPeer pty;
  // Ports 5 and 7 are the same device: port 5 can only open if port 7 was closed first.
  std::vector<std::string> devices(7, "/dev/ahrscope-no-such-device");
  // Ports count from 1, so index 4 is port 5 and index 6 is port 7; the others name a device that
  // does not exist.
  devices[4] = pty.path();
  devices[6] = pty.path();
  QtSerialChannel channel(devices);
  channel.OpenPort(7);
  ASSERT_TRUE(channel.IsPortOpen());
  channel.OpenPort(5);
  EXPECT_TRUE(channel.IsPortOpen());
  EXPECT_EQ(channel.OpenDevice(), pty.path());

  // Also when the new port cannot be opened: the old one is released.
  channel.OpenPort(7);
  ASSERT_TRUE(channel.IsPortOpen());
  channel.OpenPort(3);
  EXPECT_FALSE(channel.IsPortOpen());
  // A device is held by one channel at a time, so a second channel can open it only if the first
  // has let go, which IsPortOpen alone would not prove.
  QtSerialChannel other({pty.path()});
  other.OpenPort(1);
  EXPECT_TRUE(other.IsPortOpen());
}

TEST(QtSerialChannelTest, ASecondChannelOnAHeldDeviceIsToldItIsBusy) {
  PtyPeer pty;
  QtSerialChannel first({pty.path()});
  first.OpenPort(1);
  ASSERT_TRUE(first.IsPortOpen());
  // The second channel is refused even within the same process, so the test needs no other
  // program.
  QtSerialChannel second({pty.path()});
  second.OpenPort(1);
  EXPECT_FALSE(second.IsPortOpen());
  EXPECT_EQ(second.LastOpenError(), "the port is in use by another program");

  first.ClosePort();
  second.OpenPort(1);
  EXPECT_TRUE(second.IsPortOpen());
  // A successful open clears the reason left by the failed one, so the text never outlives its
  // cause.
  EXPECT_EQ(second.LastOpenError(), "");
}

TEST(QtSerialChannelTest, AUserWithoutAccessIsPointedToTheDialoutGroup) {
  PtyPeer pty;
  // Mode 0600 lets only the owner read and write, so the unprivileged user of the child is
  // refused.
  ASSERT_EQ(::chmod(pty.path().c_str(), 0600), 0);
  // Root may open anything, so try as an unprivileged user in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only root can and needs to change user. If that fails, code 3 tells the parent that the
    // check could not be made.
    if (::getuid() == 0 && ::setuid(65534) != 0) {
      ::_exit(3);
    }
    // A failed expectation in the child would not reach the parent's test run, so the outcome
    // travels in the exit status. _exit also ends the child here, before it can run the remaining
    // tests or the exit handlers copied by the fork.
    QtSerialChannel channel({pty.path()});
    channel.OpenPort(1);
    const std::string expected = "permission denied (is your user in the 'dialout' group?)";
    ::_exit(channel.IsPortOpen() ? 1 : channel.LastOpenError() == expected ? 0 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit status to read, so this has to hold before WEXITSTATUS
  // is used.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "cannot drop privileges here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened anyway, 2: wrong reason";
}

TEST(QtSerialChannelTest, AVanishedDeviceFailsReadsAndWaitsWithoutSpinning) {
  PtyPeer pty;
  QtSerialChannel channel({pty.path()});
  channel.OpenPort(1);
  ASSERT_TRUE(channel.IsPortOpen());
  pty.Unplug();

  const double cpuBefore = ThreadCpuMs();
  const auto start = Clock::now();
  // The wait lasts its full limit although the device is gone. A caller that simply waits again is
  // thereby slowed down and does not turn into a busy loop.
  EXPECT_FALSE(channel.WaitForBytes(12, 200));
  EXPECT_GE(MsSince(start), 190);
  EXPECT_LT(ThreadCpuMs() - cpuBefore, 20.0);
  // The loss closes the port without a call to ClosePort, after which reads and writes fail.
  EXPECT_FALSE(channel.IsPortOpen());
  EXPECT_TRUE(channel.DeviceLost());
  std::uint8_t byte = 0;
  EXPECT_FALSE(channel.ReadByte(byte));
  EXPECT_FALSE(channel.WriteByte('#'));
}

}  // namespace
}  // namespace ahrs
