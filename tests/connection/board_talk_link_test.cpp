// The link's conversations with the board (its "#p" answer, the pause and the
// resynchronisation around them) against the simulated board of both firmware generations
// on a pseudo-terminal, through the Qt Serial Port channel.

#include <gtest/gtest.h>

#include <QThread>
#include <memory>

#include "connection/board_connection.h"
#include "connection/device_link.h"
#include "recording_host.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "support/calibration_recorder.h"

namespace ahrs {
namespace {

using testing::CalibrationRecorder;
using testing::RecordingHost;

struct SimRig {
  explicit SimRig(sim::FirmwareVersion firmware) {
    sim::SimulatorOptions options;
    options.firmware = firmware;
    options.frameRateHz = 100;
    options.flashed.accelMin = {-251, -244, -262};
    board = std::make_unique<sim::BoardSimulator>(options);
    device = board->Start();
    channel = std::make_unique<QtSerialChannel>(std::vector<std::string>{device});
    connection = std::make_unique<BoardConnection>(*channel, host);
    host.overlay = &connection->link().statusLog();
    calibration = std::make_unique<CalibrationRecorder>(connection->session());
    connection->SetObservers(calibration.get(), &host);
  }
  ~SimRig() {
    connection.reset();
    board->Stop();
  }
  DeviceLink& link() { return connection->link(); }

  // Ticks as the timer would until the stream is aligned again and frames were read.
  bool TickUntilStreaming() {
    const int readsBefore = host.readoutWrites;
    for (int i = 0; i < 100; ++i) {
      if (host.acquisitionOn) link().AcquisitionTick();
      if (link().streamSynced() && host.readoutWrites > readsBefore + 2) return true;
      QThread::msleep(20);
    }
    return false;
  }

  std::unique_ptr<sim::BoardSimulator> board;
  std::string device;
  std::unique_ptr<QtSerialChannel> channel;
  RecordingHost host;
  std::unique_ptr<BoardConnection> connection;
  std::unique_ptr<CalibrationRecorder> calibration;
};

// "#p" is asked once per connection: the answer decides the generation (a 1.4 board is
// silent), is announced, and acquisition goes on in step afterwards; a new connection asks
// again.
TEST(BoardTalkLink, AsksOncePerConnectionAndStreamsOnAfterwards) {
  struct Case {
    sim::FirmwareVersion firmware;
    BoardFirmware expected;
  };
  for (const Case c : {Case{sim::FirmwareVersion::k1_6, BoardFirmware::kAnswers},
                       Case{sim::FirmwareVersion::k1_4, BoardFirmware::kSilent}}) {
    SCOPED_TRACE(static_cast<int>(c.firmware));
    SimRig rig(c.firmware);
    ASSERT_FALSE(rig.device.empty());
    rig.link().SelectMode(OperatingMode::Calibration);
    rig.link().ToggleConnection();
    ASSERT_TRUE(rig.link().deviceFound());
    ASSERT_TRUE(rig.TickUntilStreaming());
    EXPECT_EQ(rig.link().boardAnswer().firmware, BoardFirmware::kNotAsked);

    EXPECT_TRUE(rig.link().AskBoardAnswer());
    EXPECT_EQ(rig.link().boardAnswer().firmware, c.expected);
    EXPECT_EQ(rig.host.boardAnswers, 1);
    EXPECT_EQ(rig.host.talkChanges, 2);  // began, ended
    EXPECT_FALSE(rig.link().talking());
    if (c.expected == BoardFirmware::kAnswers) {
      ASSERT_TRUE(rig.link().boardAnswer().settings);
      EXPECT_FLOAT_EQ(rig.link().boardAnswer().settings->accelMin[2], -262.0f);
    }
    // The stream realigns on the next ticks and readings flow again.
    EXPECT_TRUE(rig.host.acquisitionOn);
    EXPECT_TRUE(rig.TickUntilStreaming());

    // Asked already: no second conversation.
    EXPECT_TRUE(rig.link().AskBoardAnswer());
    EXPECT_EQ(rig.host.talkChanges, 2);

    rig.link().ToggleConnection();  // disconnect: the answer belongs to that connection
    EXPECT_EQ(rig.link().boardAnswer().firmware, BoardFirmware::kNotAsked);
    EXPECT_EQ(rig.host.boardAnswers, 2);
  }
}

// No conversation during a capture or without a board; a Disconnect pressed during one ends
// it at its next wait and then disconnects.
TEST(BoardTalkLink, RefusedDuringACaptureAndEndedByDisconnect) {
  SimRig rig(sim::FirmwareVersion::k1_6);
  ASSERT_FALSE(rig.device.empty());
  EXPECT_EQ(rig.link().TalkRefusal(), "no board is connected");
  rig.link().SelectMode(OperatingMode::Calibration);
  rig.link().ToggleConnection();
  ASSERT_TRUE(rig.TickUntilStreaming());

  rig.connection->session().ToggleCapture();
  ASSERT_TRUE(rig.connection->session().capturing());
  bool ran = false;
  EXPECT_FALSE(rig.link().TalkToBoard([&](BoardTalk&) { ran = true; }));
  EXPECT_EQ(rig.link().TalkRefusal(), "a capture is running");
  EXPECT_FALSE(ran);
  rig.connection->session().ToggleCapture();
  ASSERT_FALSE(rig.connection->session().capturing());

  int polls = 0;
  SettingsAnswer answer;
  EXPECT_TRUE(rig.link().TalkToBoard(
      [&](BoardTalk& talk) {
        talk.CollectBothFrames(30.0);  // would take half a minute
        answer = talk.AskSettings();
        ran = true;
      },
      [&] {
        if (++polls == 3) rig.link().ToggleConnection();  // Disconnect pressed
        return true;
      }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(answer.answered) << "waits after the cancel return at once";
  EXPECT_FALSE(rig.link().connectRequested());
  EXPECT_FALSE(rig.channel->IsPortOpen());
  EXPECT_LT(polls, 10);
}

}  // namespace
}  // namespace ahrs
