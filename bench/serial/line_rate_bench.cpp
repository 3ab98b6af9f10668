// Streaming through the real channel from the simulated board, read the way the
// acquisition tick reads: every 50 ms, drain each complete frame with a 1 ms wait.
// Reports the frames read per second, the frames lost (sent after the synchronisation but
// never read), and the processor time of the reader and of the whole process (which also
// runs the board's thread) as a share of the wall time.
//
// The measured stretch lasts AHRSCOPE_STREAM_SECONDS seconds (default 5); run with 60 for
// the long measurement.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double StreamSeconds() {
  const char* text = std::getenv("AHRSCOPE_STREAM_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 5.0;
}

struct StreamCase {
  std::vector<std::string> commands;
  int frameBytes;
  double rateHz;
};

void ReadFrame(ahrs::SerialChannel& channel, int frameBytes) {
  float value = 0;
  if (frameBytes == 36) {
    channel.SkipBytes(12);
  }
  for (int i = 0; i < 3; ++i) {
    channel.ReadFloat(value);
  }
  if (frameBytes == 36) {
    channel.SkipBytes(12);
  }
  benchmark::DoNotOptimize(value);
}

void BM_StreamThroughChannel(benchmark::State& state, StreamCase stream) {
  for (auto _ : state) {
    ahrs::sim::SimulatorOptions options;
    options.frameRateHz = stream.rateHz;
    ahrs::sim::BoardSimulator board(options);
    ahrs::QtSerialChannel channel({board.Start()});
    channel.OpenPort(1);
    if (!channel.WaitForBytes(50, 2000) || !channel.ExpectAnswer("#YPR")) {
      state.SkipWithError("no banner from the simulated board");
      return;
    }
    channel.PurgePort();
    for (const std::string& command : stream.commands) {
      channel.SendString(command);
    }
    channel.SendString("#s00\r\n");
    if (!channel.WaitForBytes(60, 3000) || !channel.ExpectAnswer("#SYNCH00\r\n")) {
      state.SkipWithError("no synchronisation");
      return;
    }

    long long framesRead = 0;
    const double readerCpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(StreamSeconds()));
    auto nextTick = start;
    while (Clock::now() < end) {
      nextTick += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(nextTick);
      while (channel.WaitForBytes(stream.frameBytes, 1)) {
        ReadFrame(channel, stream.frameBytes);
        ++framesRead;
      }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double readerCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - readerCpu0;
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu0;

    // Stop the board, then collect what is still on its way.
    board.SetSilent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto sent = static_cast<long long>(board.Stats().framesSinceSync);
    while (channel.WaitForBytes(stream.frameBytes, 200)) {
      ReadFrame(channel, stream.frameBytes);
      ++framesRead;
    }

    state.counters["frames_per_s"] = static_cast<double>(framesRead) / wall;
    state.counters["frames_sent"] = static_cast<double>(sent);
    state.counters["frames_lost"] = static_cast<double>(sent - framesRead);
    state.counters["reader_cpu_pct"] = 100.0 * readerCpu / wall;
    state.counters["process_cpu_pct"] = 100.0 * processCpu / wall;
    state.counters["board_dropped"] = static_cast<double>(board.Stats().framesDropped);
  }
}

const StreamCase kRawAtLineLimit{{"#osrb", "#o1", "#oe0"}, 36, 160};
const StreamCase kRawAt50Hz{{"#osrb", "#o1", "#oe0"}, 36, 50};
const StreamCase kAnglesAt50Hz{{"#ob#o1#oe0"}, 12, 50};

BENCHMARK_CAPTURE(BM_StreamThroughChannel, raw_160Hz_line_limit, kRawAtLineLimit)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StreamThroughChannel, raw_50Hz, kRawAt50Hz)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StreamThroughChannel, angles_50Hz, kAnglesAt50Hz)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // QSerialPort expects one
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
