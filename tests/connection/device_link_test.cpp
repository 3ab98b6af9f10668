// The board link against real pseudo-terminals through the Qt Serial Port channel. Each
// far end is scripted by the test, so every byte the link reads is known.

#include "connection/device_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "connection/board_connection.h"
#include "connection/board_protocol.h"
#include "connection/status_overlay.h"
#include "recording_host.h"
#include "serial/qt_serial_channel.h"
#include "support/board_frames.h"
#include "support/calibration_recorder.h"
#include "support/pty_peer.h"
#include "workflow/calibration_session.h"

namespace ahrs {
namespace {

using testing::AngleFrame;
using testing::Banner;
using testing::CalibrationRecorder;
using testing::PtyPeer;
using testing::RawFrame;
using testing::RecordingHost;

constexpr const char* kMissingDevice = "/nonexistent/ahrscope-no-such-port";
using board::kSyncAnswer;

// Everything the link works with, wired as in the program.
// The host records the timer switches, so no timer ticks by itself.
struct LinkRig {
  explicit LinkRig(std::vector<std::string> devices) : channel(std::move(devices)) {
    host.overlay = &link.statusLog();
    connection.SetObservers(&calibration, &host);
  }
  QtSerialChannel channel;
  RecordingHost host;
  BoardConnection connection{channel, host};
  CalibrationRecorder calibration{connection.session()};
  CalibrationSession& session = connection.session();
  DeviceLink& link = connection.link();
};

// A board that says its banner and answers synchronisation with the answer and frames.
std::unique_ptr<PtyPeer> BoardPeer(const std::string& framesAfterSync) {
  auto peer = std::make_unique<PtyPeer>();
  peer->Write(Banner());
  peer->AnswerSyncWith(std::string(kSyncAnswer) + framesAfterSync);
  return peer;
}

std::string Repeat(const std::string& frame, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += frame;
  return out;
}

std::string BoardLog(const std::string& device) {
  return "Connecting to " + device + "... OK\r\nTrying to find AHRS RAZOR... OK\r\n" +
         "Synchronizing... OK\r\n";
}

// Waits until the program can read count bytes (the pty delivers asynchronously).
void WaitQueued(QtSerialChannel& channel, int count) {
  ASSERT_TRUE(channel.WaitForBytes(count, 2000)) << count << " bytes never arrived";
}

bool SameColour(const OverlayColour& colour, std::uint32_t rgb) {
  return colour.red == static_cast<float>((rgb >> 16) & 0xFF) / 255.0f &&
         colour.green == static_cast<float>((rgb >> 8) & 0xFF) / 255.0f &&
         colour.blue == static_cast<float>(rgb & 0xFF) / 255.0f;
}

// ------------------------------------------------------------------ discovery

TEST(PortScan, FindsTheBoardBehindAbsentPorts) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  LinkRig rig({kMissingDevice, kMissingDevice, board->path()});
  rig.link.ToggleConnection();

  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\n" + BoardLog(board->path()));
  EXPECT_TRUE(SameColour(rig.link.statusLog().colour(), kStatusLightGreen));
  EXPECT_TRUE(rig.host.fadeOn);  // the lime "synchronised" fade, 5 s in mode Test
  EXPECT_FLOAT_EQ(rig.link.statusLog().fadeStep(), 20.0f / 5000.0f);
  EXPECT_EQ(rig.link.phase(), LinkPhase::kSynchronised);
  EXPECT_TRUE(rig.host.acquisitionOn);
  EXPECT_TRUE(rig.host.watchdogOn);
  EXPECT_TRUE(rig.link.connectRequested());
  EXPECT_TRUE(rig.link.deviceFound());
  EXPECT_TRUE(rig.link.streamSynced());
  EXPECT_EQ(rig.channel.OpenDevice(), board->path());
  // The log went through "Initialization..." (steady) before the scan replaced it.
  ASSERT_GE(rig.host.statusTexts.size(), 3u);
  EXPECT_EQ(rig.host.statusTexts[1], "\r\n\r\n\r\nInitialization...");
  EXPECT_EQ(rig.host.statusTexts[2], "\r\n\r\n\r\n");
  EXPECT_EQ(board->Received(), "#ob#o1#oe0#s00\r\n");
}

TEST(PortScan, PortsThatAreNotTheBoardFailAndTheScanGoesOn) {
  // Scanned from the highest number down: the odd port first, then the board.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<PtyPeer>()> makeOddPort;
    std::string oddLog;
  };
  const Case cases[] = {
      {"silent port", [] { return std::make_unique<PtyPeer>(); },
       "Trying to find AHRS RAZOR... Failed\r\n"},
      {"talks without the banner",
       [] {
         auto peer = std::make_unique<PtyPeer>();
         peer->Write(std::string(60, 'x'));
         return peer;
       },
       "Trying to find AHRS RAZOR... Failed\r\n"},
      {"banner but never synchronises",
       [] {
         auto peer = std::make_unique<PtyPeer>();
         peer->Write(Banner());
         return peer;
       },
       "Trying to find AHRS RAZOR... OK\r\nSynchronizing... failed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
    auto odd = c.makeOddPort();
    LinkRig rig({board->path(), odd->path()});
    rig.link.ToggleConnection();
    EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nConnecting to " + odd->path() +
                                               "... OK\r\n" + c.oddLog + BoardLog(board->path()));
    EXPECT_TRUE(rig.link.streamSynced());
    EXPECT_EQ(rig.channel.OpenDevice(), board->path());
  }
}

// A scan that finds no board ends disconnected, with why each port failed kept under
// "Disconnected" and shown steadily, so the operator can read it and put it right.
TEST(PortScan, NoBoardEndsDisconnectedAndKeepsTheReasons) {
  PtyPeer silent;
  const std::string silentLog =
      "Connecting to " + silent.path() + "... OK\r\nTrying to find AHRS RAZOR... Failed\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::string reasons;
  };
  const Case cases[] = {
      {"mistyped device",
       {kMissingDevice},
       std::string("Cannot open ") + kMissingDevice + ": no such device\r\nFailed\r\n"},
      {"silent port", {silent.path()}, silentLog},
      {"no serial port at all", {}, "No serial port found\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkRig rig(c.devices);
    rig.link.ToggleConnection();

    EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n" + c.reasons);
    EXPECT_TRUE(SameColour(rig.link.statusLog().colour(), kStatusOrangeRed));
    EXPECT_TRUE(rig.link.statusLog().visible());
    EXPECT_FALSE(rig.host.fadeOn);
    EXPECT_EQ(rig.link.phase(), LinkPhase::kIdle);
    EXPECT_FALSE(rig.session.capturing());
    EXPECT_FALSE(rig.host.acquisitionOn);
    EXPECT_FALSE(rig.host.watchdogOn);
    EXPECT_FALSE(rig.link.connectRequested());
    EXPECT_FALSE(rig.link.deviceFound());
  }
}

TEST(PortScan, NamesADeviceThatExistsButCannotBeOpened) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  QtSerialChannel otherProgram({board->path()});
  otherProgram.OpenPort(1);
  ASSERT_TRUE(otherProgram.IsPortOpen());
  LinkRig rig({board->path()});
  rig.link.ToggleConnection();

  const std::string reason = rig.channel.LastOpenError();
  EXPECT_EQ(reason, "the port is in use by another program");
  const std::string scanLog = "Cannot open " + board->path() + ": " + reason + "\r\nFailed\r\n";
  EXPECT_NE(
      std::find(rig.host.statusTexts.begin(), rig.host.statusTexts.end(), "\r\n\r\n\r\n" + scanLog),
      rig.host.statusTexts.end());
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n" + scanLog);

  // The next connect starts a fresh log.
  otherProgram.ClosePort();
  board->Write(Banner());
  rig.link.ToggleConnection();
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\n" + BoardLog(board->path()));
}

TEST(PortScan, SecondPressCancelsTheScanAfterTheCurrentPort) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  PtyPeer silent;
  LinkRig rig({board->path(), silent.path()});
  bool pressed = false;
  rig.host.onPendingEvents = [&] {
    if (!pressed && rig.link.statusLog().text().ends_with("Trying to find AHRS RAZOR... ")) {
      pressed = true;
      rig.link.ToggleConnection();
    }
  };
  rig.link.ToggleConnection();

  ASSERT_TRUE(pressed);
  // Nothing was added after the disconnect: the silent port was not waited on and the
  // board on port 1 was never tried.
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n");
  EXPECT_TRUE(SameColour(rig.link.statusLog().colour(), kStatusOrangeRed));
  for (const std::string& text : rig.host.statusTexts) {
    EXPECT_EQ(text.find(board->path()), std::string::npos) << text;
  }
  EXPECT_FALSE(rig.channel.IsPortOpen());
  EXPECT_FALSE(rig.link.connectRequested());
  EXPECT_FALSE(rig.link.scanning());
  EXPECT_EQ(rig.link.phase(), LinkPhase::kIdle);
  EXPECT_FALSE(rig.host.acquisitionOn);
  EXPECT_FALSE(rig.host.watchdogOn);

  // The next press starts a fresh scan that finds the board.
  rig.host.onPendingEvents = nullptr;
  board->Write(Banner());
  rig.link.ToggleConnection();
  EXPECT_TRUE(rig.link.streamSynced());
}

// A press made while the scan waits on a silent port is queued input; it is seen before
// the next port is opened, since opening a real board's port resets the board.
TEST(PortScan, PressDuringASilentPortsWaitIsSeenBeforeTheNextPortOpens) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  PtyPeer silent;
  LinkRig rig({board->path(), silent.path()});
  bool queued = false;
  rig.host.onPendingEvents = [&] {
    if (!queued && rig.link.statusLog().text().ends_with("Trying to find AHRS RAZOR... ")) {
      queued = true;
      // Arrives during the wait that follows, like a click on the button.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [&] { rig.link.ToggleConnection(); }, Qt::QueuedConnection);
    }
  };
  rig.link.ToggleConnection();

  ASSERT_TRUE(queued);
  for (const std::string& text : rig.host.statusTexts) {
    EXPECT_EQ(text.find("Connecting to " + board->path()), std::string::npos) << text;
  }
  EXPECT_EQ(board->Received(), "") << "the board's port was opened and written to";
  EXPECT_FALSE(rig.channel.IsPortOpen());
  EXPECT_FALSE(rig.link.connectRequested());
  EXPECT_FALSE(rig.link.scanning());
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n");
}

// The device that answered last is tried before the others; a preference that names no
// candidate leaves the scan exactly as it is.
TEST(PortScan, PreferredDeviceIsTriedFirst) {
  QTemporaryDir links;
  ASSERT_TRUE(links.isValid());
  enum class Preference { kNone, kGone, kBoard, kLinkToBoard };
  struct Case {
    const char* name;
    Preference preference;
    bool boardFirst;
  };
  const Case cases[] = {
      {"no preference", Preference::kNone, false},
      {"a device that is gone", Preference::kGone, false},
      {"the board's device", Preference::kBoard, true},
      {"a link to the board's device", Preference::kLinkToBoard, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
    PtyPeer silent;
    // As /dev/serial/by-id names a listed port.
    const std::string link = links.filePath(c.name).toStdString();
    std::filesystem::create_symlink(board->path(), link);
    const std::string preferred[] = {"", kMissingDevice, board->path(), link};

    LinkRig rig({board->path(), silent.path()});
    rig.link.SetPreferredDevice(preferred[static_cast<int>(c.preference)]);
    rig.link.ToggleConnection();

    // Without a preference the silent port, the highest number, comes first.
    const std::string silentLog =
        "Connecting to " + silent.path() + "... OK\r\nTrying to find AHRS RAZOR... Failed\r\n";
    EXPECT_EQ(rig.link.statusLog().text(),
              "\r\n\r\n\r\n" + (c.boardFirst ? "" : silentLog) + BoardLog(board->path()));
    EXPECT_EQ(rig.channel.OpenDevice(), board->path());
    // The device that answered is preferred from now on.
    EXPECT_EQ(rig.link.preferredDevice(), board->path());
  }
}

TEST(PortScan, ConnectThatFindsNoBoardKeepsThePreference) {
  PtyPeer silent;
  LinkRig rig({silent.path()});
  rig.link.SetPreferredDevice(kMissingDevice);
  rig.link.ToggleConnection();
  EXPECT_FALSE(rig.link.deviceFound());
  EXPECT_EQ(rig.link.preferredDevice(), kMissingDevice);
}

TEST(Synchronisation, AnswerMustEndWithinFiftyBytes) {
  struct Case {
    int garbage;
    bool synced;
  };
  for (Case c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(c.garbage);
    PtyPeer board;
    board.Write(Banner());
    board.AnswerSyncWith(std::string(static_cast<std::size_t>(c.garbage), '\x5a') +
                         std::string(kSyncAnswer) + Repeat(AngleFrame(1, 2, 3), 5));
    LinkRig rig({board.path()});
    rig.link.ToggleConnection();
    EXPECT_EQ(rig.link.streamSynced(), c.synced);
    EXPECT_EQ(rig.link.statusLog().text(),
              (c.synced ? "\r\n\r\n\r\n" : "\r\n\r\n\r\nDisconnected\r\n") +
                  BoardLog(board.path()).substr(0, BoardLog(board.path()).size() - 4) +
                  (c.synced ? "OK\r\n" : "failed\r\n"));
  }
}

TEST(Synchronisation, SelectModeResynchronisesWithTheOtherModesCommands) {
  auto board = BoardPeer(Repeat(RawFrame(100, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.ToggleConnection();
  ASSERT_TRUE(rig.link.streamSynced());
  const std::string log = rig.link.statusLog().text();
  const std::size_t sentBefore = board->Received().size();

  rig.link.SelectMode(OperatingMode::Calibration);
  EXPECT_FALSE(rig.link.streamSynced());
  EXPECT_EQ(rig.link.mode(), OperatingMode::Calibration);

  rig.link.AcquisitionTick();  // synchronises, and nothing else
  EXPECT_TRUE(rig.link.streamSynced());
  EXPECT_EQ(board->Received().substr(sentBefore), "#osrb#o1#oe0#s00\r\n");
  EXPECT_EQ(rig.link.statusLog().text(), log);  // no new text: the log shows again in lime
  EXPECT_TRUE(SameColour(rig.link.statusLog().colour(), kStatusLime));
  EXPECT_FLOAT_EQ(rig.link.statusLog().fadeStep(), 20.0f / 3000.0f);
  EXPECT_EQ(rig.link.framesThisSecond(), 0);

  rig.link.AcquisitionTick();  // now reads the raw frames
  EXPECT_EQ(rig.link.framesThisSecond(), 2);
  EXPECT_EQ(rig.link.lastMagReading().x, 100.0f);

  // Coming back to the window re-applies the mode: resynchronise and keep acquiring.
  rig.host.acquisitionOn = false;
  const int modes = rig.host.modesApplied;
  rig.link.WindowActivated();
  EXPECT_FALSE(rig.link.streamSynced());
  EXPECT_EQ(rig.link.phase(), LinkPhase::kConnected);
  EXPECT_EQ(rig.link.mode(), OperatingMode::Calibration);
  EXPECT_EQ(rig.host.modesApplied, modes + 1);
  EXPECT_TRUE(rig.host.acquisitionOn);
}

// ------------------------------------------------------------------ acquisition tick

TEST(AcquisitionTick, DrainsWholeFramesAndLeavesTheRest) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  LinkRig rig({board->path()});
  rig.link.ToggleConnection();
  rig.link.AcquisitionTick();
  ASSERT_EQ(rig.link.framesThisSecond(), 5);

  board->Write(AngleFrame(10, 20, 30) + AngleFrame(359.6f, -12.4f, 5) + "\x01\x02\x03\x04\x05\x06");
  WaitQueued(rig.channel, 30);
  rig.link.AcquisitionTick();

  EXPECT_EQ(rig.link.framesThisSecond(), 7);
  EXPECT_EQ(rig.link.lastAngles().yaw, 359.6f);
  EXPECT_EQ(rig.host.readout, "Y: 360\r\nP: -12\r\nR:   5");
  EXPECT_EQ(rig.host.attitude, (std::vector<float>{359.6f, -12.4f, 5.0f}));
  // The six bytes of the next frame wait for its other six.
  board->Write(std::string("\x00\x00\x00\x00\x00\x00", 6));
  WaitQueued(rig.channel, 6);
  rig.link.AcquisitionTick();
  EXPECT_EQ(rig.link.framesThisSecond(), 8);
  EXPECT_EQ(rig.host.readout, "Y:   0\r\nP:   0\r\nR:   0");

  // A tick without a whole frame still rewrites the readout and the attitude.
  const int writes = rig.host.readoutWrites;
  const int attitudes = rig.host.attitudeUpdates;
  rig.link.AcquisitionTick();
  EXPECT_EQ(rig.link.framesThisSecond(), 8);
  EXPECT_EQ(rig.host.readoutWrites, writes + 1);
  EXPECT_EQ(rig.host.attitudeUpdates, attitudes + 1);
  EXPECT_EQ(rig.host.readout, "Y:   0\r\nP:   0\r\nR:   0");
}

TEST(AcquisitionTick, CalibrationModeStoresTheCapturedReadingsAndAnnouncesTheLast) {
  auto board = BoardPeer(Repeat(RawFrame(-512, 40, 1234), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.session.ToggleCapture();
  rig.link.AcquisitionTick();

  EXPECT_EQ(rig.session.store().sampleCount, 2);
  EXPECT_EQ(rig.session.store().rawSamples[1].x, -512.0f);
  EXPECT_EQ(rig.calibration.samplesCaptured, 2);
  EXPECT_EQ(rig.host.readout, "MagX:-512\r\nMagY:  40\r\nMagZ:1234");
  EXPECT_EQ(rig.host.magnetometer.z, 1234.0f);

  // Frames read in one tick arrived one after the other: each has a time of its own, which
  // the still detection measures on.
  board->Write(Repeat(RawFrame(1, 2, 3), 3));
  WaitQueued(rig.channel, 3 * 36);
  rig.link.AcquisitionTick();
  const FrameLog& frames = rig.session.frames();
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].t, frames[i - 1].t) << i;
}

TEST(AcquisitionTick, ReadingThatIsNoNumberIsNeitherStoredNorShown) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto board = BoardPeer(RawFrame(300, 40, 20) + RawFrame(nan, 1, 2) + RawFrame(3, inf, 4));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.session.ToggleCapture();
  WaitQueued(rig.channel, 3 * 36);
  rig.link.AcquisitionTick();

  EXPECT_EQ(rig.link.framesThisSecond(), 3);
  EXPECT_EQ(rig.session.store().sampleCount, 1);
  EXPECT_EQ(rig.session.droppedReadings(), 2);
  // The readout and the marker stay on the last reading that was a number.
  EXPECT_EQ(rig.host.readout, "MagX: 300\r\nMagY:  40\r\nMagZ:  20");
  EXPECT_EQ(rig.host.magnetometer.x, 300.0f);
  rig.link.WatchdogTick();  // dropped readings are no broken stream: the capture goes on
  EXPECT_TRUE(rig.session.capturing());
}

// Points on a sphere of radius 500 around (100, -50, 30), spread evenly.
MagSample SpherePoint(int i, int n) {
  const long double golden = 2.399963229728653L;
  const long double z = 1.0L - 2.0L * (i + 0.5L) / n;
  const long double r = std::sqrt(1.0L - z * z);
  return {static_cast<float>(100 + 500 * r * std::cos(golden * i)),
          static_cast<float>(-50 + 500 * r * std::sin(golden * i)),
          static_cast<float>(30 + 500 * z)};
}

TEST(AcquisitionTick, FullStoreEndsTheCaptureOnTheNextFrameAndCalibrates) {
  auto board = BoardPeer(Repeat(RawFrame(600, -50, 30), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.link.AcquisitionTick();
  rig.session.ToggleCapture();
  const SampleStore& store = rig.session.store();
  for (int i = 0; i < kMaxSamples - 1; ++i) rig.session.AppendSample(SpherePoint(i, kMaxSamples));

  board->Write(RawFrame(100, -50, 530) + RawFrame(100, 450, 30) + RawFrame(-400, -50, 30));
  WaitQueued(rig.channel, 3 * 36);
  rig.link.AcquisitionTick();

  EXPECT_EQ(rig.link.framesThisSecond(), 5);
  EXPECT_EQ(store.sampleCount, kMaxSamples);
  EXPECT_EQ(store.rawSamples[kMaxSamples - 1].z, 530.0f);        // the 10000th sample is stored
  EXPECT_EQ(store.rawSamples.size(), std::size_t{kMaxSamples});  // nothing beyond the limit
  EXPECT_EQ(rig.session.phase(), CalibrationPhase::kCalibrated);
  // The calibration ran inside the tick: a sphere of radius 500 around (100, -50, 30).
  EXPECT_NEAR(rig.session.standardCalibration().offsetX, 100.0f, 1.0f);
  EXPECT_TRUE(rig.calibration.refusals.empty());
  EXPECT_EQ(rig.link.lastMagReading().x, -400.0f);
}

TEST(CheckSample, CountsTurnsBeyondNinetyDegreesAndNearZeroReadings) {
  LinkRig rig({});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Step {
    MagSample reading;
    int faultsAdded;
  };
  const Step steps[] = {
      {{100, 0, 0}, 1},                       // the previous vector starts at zero
      {{100, 99, 0}, 0},                      // 45 degrees
      {{-1, 100, 0}, 0},                      // just under 90 degrees from (100, 99, 0)
      {{-100, -2, 0}, 1},                     // more than 90 degrees
      {{0, 0, 0}, 2},                         // no direction and near-zero length
      {{0.001f, 0, 0}, 2},                    // after a zero vector; squared length 1e-6
      {{100, 0, 0}, 0},    {{nan, 0, 0}, 1},  // not a number fails the angle test
      {{100, 0, 0}, 1},                       // compared with the NaN reading
  };
  for (const Step& step : steps) {
    const int before = rig.link.motionFaults();
    rig.link.CheckSample(step.reading.x, step.reading.y, step.reading.z);
    EXPECT_EQ(rig.link.motionFaults() - before, step.faultsAdded)
        << step.reading.x << "," << step.reading.y << "," << step.reading.z;
    EXPECT_EQ(rig.link.previousVector().y, step.reading.y);
  }
}

// ------------------------------------------------------------------ watchdog

TEST(Watchdog, BoardWithoutFramesForASecondIsLost) {
  auto board = BoardPeer(Repeat(AngleFrame(1, 2, 3), 5));
  LinkRig rig({board->path()});
  rig.link.ToggleConnection();
  ASSERT_TRUE(rig.link.streamSynced());

  // No tick has read the frames sent with the answer: the program was busy, the board is not
  // lost while its bytes wait.
  rig.link.WatchdogTick();
  ASSERT_TRUE(rig.link.streamSynced());
  rig.link.AcquisitionTick();
  rig.link.WatchdogTick();  // the second in which the frames were read
  ASSERT_TRUE(rig.link.streamSynced());

  rig.link.WatchdogTick();  // a second without a byte

  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\nAHRS is lost\r\n");
  EXPECT_TRUE(SameColour(rig.link.statusLog().colour(), kStatusOrangeRed));
  EXPECT_FALSE(rig.channel.IsPortOpen());
  EXPECT_FALSE(rig.link.connectRequested());
  EXPECT_FALSE(rig.link.deviceFound());
  EXPECT_FALSE(rig.host.acquisitionOn);
  EXPECT_FALSE(rig.host.watchdogOn);
  EXPECT_EQ(rig.link.phase(), LinkPhase::kIdle);
  EXPECT_EQ(rig.host.readout, "");
}

TEST(Watchdog, BrokenStreamDuringCaptureDropsWhatCameSinceTheLastCheckAndGoesOn) {
  auto board = BoardPeer(Repeat(RawFrame(100, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.link.AcquisitionTick();
  rig.link.WatchdogTick();  // clears the faults of the first reading
  ASSERT_EQ(rig.link.motionFaults(), 0);
  rig.session.ToggleCapture();

  // Misaligned frames show up as readings that flip direction.
  board->Write(RawFrame(100, 0, 0) + RawFrame(-100, 0, 0) + RawFrame(100, 0, 0));
  WaitQueued(rig.channel, 3 * 36);
  rig.link.AcquisitionTick();
  ASSERT_EQ(rig.session.store().sampleCount, 3);
  ASSERT_GE(rig.link.motionFaults(), 2);
  rig.link.WatchdogTick();

  // No alignment check has confirmed any of the capture's frames yet: all three go, and
  // the operator is told; the capture itself goes on.
  EXPECT_TRUE(rig.link.statusLog().text().ends_with("Stream out of step: 5 frames dropped\r\n"))
      << rig.link.statusLog().text();
  EXPECT_EQ(rig.session.store().sampleCount, 0);
  EXPECT_EQ(rig.session.phase(), CalibrationPhase::kCapturing);
  EXPECT_EQ(rig.calibration.runs, 0);
  EXPECT_FALSE(rig.link.streamSynced());
  EXPECT_TRUE(rig.channel.IsPortOpen());
  EXPECT_EQ(rig.link.motionFaults(), 0);

  rig.link.AcquisitionTick();  // resynchronises in mode Calibration
  EXPECT_TRUE(rig.link.streamSynced());
  EXPECT_TRUE(board->Received().ends_with("#osrb#o1#oe0#s00\r\n"));
  rig.link.AcquisitionTick();  // the frames sent with the answer are captured
  EXPECT_EQ(rig.session.store().sampleCount, 2);
  EXPECT_TRUE(rig.session.capturing());
}

TEST(AlignmentCheck, AnswerAfterFramesOnTheirBoundariesConfirmsAndOneOffThemDropsTheFrames) {
  auto board = BoardPeer(Repeat(RawFrame(1, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  ASSERT_TRUE(rig.link.streamSynced()) << rig.link.statusLog().text();
  rig.session.ToggleCapture();
  // Every tick reads a frame; after two seconds of them the link asks for an answer.
  auto tickWith = [&](const std::string& bytes) {
    board->Write(bytes);
    WaitQueued(rig.channel, static_cast<int>(bytes.size()));
    rig.link.AcquisitionTick();
  };
  // The pty hands the program's bytes over asynchronously.
  auto asked = [&](const std::string& request) {
    for (int i = 0; i < 100 && !board->Received().ends_with(request); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return board->Received().ends_with(request);
  };
  for (int tick = 0; tick < kAlignmentCheckTicks; ++tick) tickWith(RawFrame(1, 0, 0));
  ASSERT_TRUE(asked("#s10\r\n")) << board->Received();

  // Frames the board sent before it read the request come first, in one read with the
  // answer: all in step.
  tickWith(RawFrame(1, 0, 0) + RawFrame(1, 0, 0) + "#SYNCH10\r\n" + RawFrame(1, 0, 0));
  EXPECT_EQ(rig.link.slips(), 0);
  // The two frames sent with the synchronisation answer, one a tick, three in this one.
  EXPECT_EQ(rig.session.store().sampleCount, 2 + kAlignmentCheckTicks + 3);

  for (int tick = 0; tick < kAlignmentCheckTicks; ++tick) tickWith(RawFrame(1, 0, 0));
  ASSERT_TRUE(asked("#s11\r\n")) << board->Received();
  // Twelve bytes lost before the answer: it lands inside the frames' boundaries.
  tickWith(RawFrame(1, 0, 0).substr(12) + RawFrame(1, 0, 0) + "#SYNCH11\r\n");
  EXPECT_EQ(rig.link.slips(), 1);
  // Back to the confirmed answer: the frame after it and those of the ticks since go.
  EXPECT_EQ(rig.session.store().sampleCount, 2 + kAlignmentCheckTicks + 2);
  EXPECT_TRUE(rig.link.statusLog().text().ends_with(
      "Stream out of step: " + std::to_string(kAlignmentCheckTicks + 1) + " frames dropped\r\n"))
      << rig.link.statusLog().text();
}

TEST(Watchdog, BrokenStreamWithoutCaptureOnlyResynchronisesAndResyncIsNotLoss) {
  auto board = BoardPeer(Repeat(RawFrame(100, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.link.AcquisitionTick();
  rig.link.WatchdogTick();
  const std::string log = rig.link.statusLog().text();

  board->Write(RawFrame(0, 0, 0));  // the tick's last reading is a zero vector: two faults
  WaitQueued(rig.channel, 36);
  rig.link.AcquisitionTick();
  ASSERT_GE(rig.link.motionFaults(), 2);
  rig.link.WatchdogTick();
  EXPECT_FALSE(rig.link.streamSynced());
  EXPECT_EQ(rig.link.statusLog().text(), log);

  // While resynchronising, a second without frames is not a lost board.
  rig.link.WatchdogTick();  // resets the frame count carried over from the broken second
  rig.link.WatchdogTick();
  EXPECT_TRUE(rig.link.connectRequested());
  EXPECT_TRUE(rig.channel.IsPortOpen());
  EXPECT_EQ(rig.link.statusLog().text(), log);
}

// Junk on the line puts the angle frames out of step: values no board sends. Mode Test
// resynchronises on them, as mode Calibration does on implausible readings.
TEST(Watchdog, JunkInModeTestResynchronises) {
  auto board = BoardPeer(Repeat(AngleFrame(10, 20, 30), 5));
  LinkRig rig({board->path()});
  rig.link.ToggleConnection();
  rig.link.AcquisitionTick();
  rig.link.WatchdogTick();
  ASSERT_EQ(rig.link.badAngleFrames(), 0);
  const std::string log = rig.link.statusLog().text();

  // A real board's angles, however it turns, are never bad frames.
  board->Write(AngleFrame(-180, -90, 180) + AngleFrame(179.9f, 89.9f, -179.9f) +
               AngleFrame(0, 0, 0));
  WaitQueued(rig.channel, 36);
  rig.link.AcquisitionTick();
  EXPECT_EQ(rig.link.badAngleFrames(), 0);
  rig.link.WatchdogTick();
  EXPECT_TRUE(rig.link.streamSynced());

  // Stray bytes, then frames: three bytes make every float straddle two; four put roll
  // where pitch belongs.
  for (const std::string junk : {"\x01\x02\x03", "\x01\x02\x03\x04"}) {
    SCOPED_TRACE(junk.size());
    std::string bytes = junk;
    for (int i = 0; i < 8; ++i) bytes += AngleFrame(123.4f, -45.6f, 150.0f);
    board->Write(bytes);
    WaitQueued(rig.channel, static_cast<int>(bytes.size()));
    rig.link.AcquisitionTick();
    EXPECT_GE(rig.link.badAngleFrames(), 2);
    rig.link.WatchdogTick();
    EXPECT_FALSE(rig.link.streamSynced());
    EXPECT_TRUE(rig.link.connectRequested());
    EXPECT_EQ(rig.link.statusLog().text(), log);

    const std::size_t sentBefore = board->Received().size();
    rig.link.AcquisitionTick();  // resynchronises with the mode Test commands
    EXPECT_TRUE(rig.link.streamSynced());
    EXPECT_EQ(board->Received().substr(sentBefore), "#ob#o1#oe0#s00\r\n");
    rig.link.AcquisitionTick();
    EXPECT_EQ(rig.host.readout, "Y:  10\r\nP:  20\r\nR:  30");
    rig.link.WatchdogTick();
  }
}

TEST(Disconnect, DuringACaptureKeepsTheSamplesWithoutCalibrating) {
  auto board = BoardPeer(Repeat(RawFrame(100, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  rig.session.ToggleCapture();
  rig.link.AcquisitionTick();
  ASSERT_EQ(rig.session.store().sampleCount, 2);

  rig.link.ToggleConnection();

  EXPECT_EQ(rig.session.phase(), CalibrationPhase::kEndedUncalibrated);
  EXPECT_EQ(rig.session.store().sampleCount, 2);
  EXPECT_EQ(rig.session.standardCalibration().scaleX, 0.0f);
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n");
  EXPECT_FALSE(rig.channel.IsPortOpen());
}

// After a long fit the acquisition tick and the watchdog are overdue; they run at the
// disconnect's first pending-event point, while the port is still open. The disconnect must
// stand: no resynchronisation behind it, and no "AHRS is lost" a second later.
TEST(Disconnect, OverdueTicksAtThePressDoNotHoldTheBoard) {
  auto board = BoardPeer(Repeat(RawFrame(100, 0, 0), 2));
  LinkRig rig({board->path()});
  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  ASSERT_TRUE(rig.link.streamSynced());
  rig.host.onPendingEvents = [&] {
    rig.link.AcquisitionTick();
    rig.link.WatchdogTick();
  };

  rig.link.ToggleConnection();
  rig.host.onPendingEvents = nullptr;
  rig.link.WatchdogTick();

  EXPECT_EQ(rig.link.phase(), LinkPhase::kIdle);
  EXPECT_FALSE(rig.channel.IsPortOpen());
  EXPECT_FALSE(rig.host.acquisitionOn);
  EXPECT_FALSE(rig.host.watchdogOn);
  EXPECT_EQ(rig.link.statusLog().text(), "\r\n\r\n\r\nDisconnected\r\n");
}

}  // namespace
}  // namespace ahrs
