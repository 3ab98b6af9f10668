// The acquisition tick draining one second of raw frames at the line's limit (160 frames,
// 5760 bytes) during a capture: every frame read, checked, stored and drawn, then the
// markers and readout. The bytes are queued on a real pseudo-terminal before each tick, as
// they are when the tick finds a full period's worth waiting.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cmath>
#include <string>
#include <thread>

#include "connection/device_link.h"
#include "serial/qt_serial_channel.h"
#include "support/board_frames.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_quality.h"

namespace ahrs {
namespace {

constexpr int kFramesPerSecond = 160;
constexpr int kRawFrameBytes = 36;

// The benchmark calls the tick itself. After each tick the window judges the capture's
// coverage so far; the observer does the same, so the figure is what a tick costs the window.
class LiveCoverage : public LinkObserver {
 public:
  explicit LiveCoverage(const CalibrationSession& session) : session_(session) {}
  void MagnetometerReceived(const MagSample& reading) override {
    benchmark::DoNotOptimize(reading);
    const SampleStore& store = session_.store();
    CaptureQuality live = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
    benchmark::DoNotOptimize(live);
  }

 private:
  const CalibrationSession& session_;
};

// One second of raw frames whose magnetometer turns slowly around the z axis.
std::string SecondOfRawFrames() {
  std::string bytes;
  for (int i = 0; i < kFramesPerSecond; ++i) {
    const double angle = 0.01 * i;
    bytes += testing::RawFrame(static_cast<float>(400 * std::cos(angle)),
                               static_cast<float>(400 * std::sin(angle)), 120.0f);
  }
  return bytes;
}

// The board's answers to the alignment checks the link asked for since the last call, as
// the board puts them between two frames.
std::string AnswersToChecks(int master) {
  std::string asked;
  char buffer[256];
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    asked.append(buffer, std::size_t(n));
  fcntl(master, F_SETFL, flags);
  std::string answers;
  for (std::size_t at = asked.find("#s"); at != std::string::npos && at + 4 <= asked.size();
       at = asked.find("#s", at + 2)) {
    answers += "#SYNCH" + asked.substr(at + 2, 2) + "\r\n";
  }
  return answers;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

void BM_TickDrainsOneSecondOfRawFrames(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "connection_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  int master = -1, slave = -1;
  char device[256] = {};
  if (openpty(&master, &slave, device, nullptr, nullptr) != 0) {
    state.SkipWithError("openpty failed");
    return;
  }
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);

  QtSerialChannel channel({device});
  CalibrationSession session;
  LiveCoverage observer(session);
  NoLinkTimers timers;
  DeviceLink link(channel, session, &observer, timers);
  link.SelectMode(OperatingMode::Calibration);

  // Synchronise as the board would answer: banner, then the answer after the request.
  WriteAll(master, "#YPR=0.00,0.00,0.00\r\n#YPR=0.00,0.00,0.00\r\n#YPR=0.00,0.00,0.00\r\n");
  std::string sync = "#SYNCH00\r\n" + std::string(SecondOfRawFrames(), 0, 2 * kRawFrameBytes);
  channel.OpenPort(1);
  // Answer once the request is on the line; the link purges before sending it.
  std::thread answer([&] {
    std::string seen;
    char c;
    while (seen.find("#s00\r\n") == std::string::npos && ::read(master, &c, 1) == 1) seen += c;
    WriteAll(master, sync);
  });
  const bool synced = link.SynchroniseStream();
  answer.join();
  if (!synced) {
    state.SkipWithError("no synchronisation");
    return;
  }
  link.AcquisitionTick();  // drains the frames sent with the answer

  const std::string second = SecondOfRawFrames();
  session.StartCapture();
  for (auto _ : state) {
    state.PauseTiming();
    if (session.sampleCount() > kMaxSamples - 2 * kFramesPerSecond) {
      session.AbortCapture(CaptureAbortReason::kStreamBroken);  // empties the store
      session.StartCapture();
    }
    const std::string answers = AnswersToChecks(master);
    WriteAll(master, answers + second);
    channel.WaitForBytes(static_cast<int>(answers.size() + second.size()), 2000);
    const int before = link.framesThisSecond();
    state.ResumeTiming();

    link.AcquisitionTick();

    state.PauseTiming();
    if (link.framesThisSecond() - before != kFramesPerSecond || link.slips() != 0) {
      state.SkipWithError("frames lost");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["frames/tick"] = kFramesPerSecond;
  session.AbortCapture(CaptureAbortReason::kBoardLost);
  channel.ClosePort();
  close(slave);
  close(master);
}
BENCHMARK(BM_TickDrainsOneSecondOfRawFrames)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ahrs

BENCHMARK_MAIN();
