// Fuzz target: any byte stream from a board, through the link's port scan, synchronisation,
// frame reading and sample checks, in either mode and during a capture. The link must
// never crash or hang on what a board (or a noisy line) sends, never show a readout that
// is not a number, and never store a reading that is not one.
//
// The channel is a stand-in for the line only: one port whose device delivers the input
// in chunks, one chunk each time the link waits or a tick runs, as bytes arrive over time.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "connection/device_link.h"
#include "connection/readout_format.h"
#include "serial/serial_channel.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_quality.h"

namespace {

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

class ByteStreamChannel : public ahrs::SerialChannel {
 public:
  ByteStreamChannel(const std::uint8_t* data, std::size_t size, std::size_t chunk)
      : data_(data), size_(size), chunk_(chunk) {}

  // The next chunk of the input reaches the port's queue.
  void Arrive() { arrived_ = std::min(size_, arrived_ + chunk_); }
  bool Exhausted() const { return read_ >= size_; }

  void OpenPort(int portNumber) override { open_ = portNumber == 1; }
  bool IsPortOpen() const override { return open_; }
  void ClosePort() override { open_ = false; }
  void PurgePort() override { read_ = arrived_; }
  bool WaitForBytes(int count, int /*limitMs*/) override {
    if (count <= 0) return true;
    // Time passes while the link waits: whatever arrives meanwhile is queued.
    for (int waits = 0; waits < 4 && Queued() < static_cast<std::size_t>(count); ++waits) {
      Arrive();
    }
    return open_ && Queued() >= static_cast<std::size_t>(count);
  }
  bool ReadByte(std::uint8_t& destination) override {
    if (!open_ || Queued() == 0) return false;
    destination = data_[read_++];
    return true;
  }
  bool WriteByte(std::uint8_t /*byte*/) override { return open_; }
  std::string PortDeviceName(int portNumber) const override {
    return portNumber == 1 ? "/dev/fuzz" : "";
  }
  std::string LastOpenError() const override { return ""; }

 private:
  std::size_t Queued() const { return arrived_ - read_; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t chunk_;
  std::size_t arrived_ = 0;
  std::size_t read_ = 0;
  bool open_ = false;
};

bool NotANumberText(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos ||
         lower.find("n/a") != std::string::npos;
}

// Checks every readout and progress text the window would show for what the link
// announces. Nothing ticks by itself: the fuzzer calls the link's handlers.
class CheckingObserver : public ahrs::LinkObserver {
 public:
  explicit CheckingObserver(const ahrs::CalibrationSession& session) : session_(session) {}
  void AttitudeReceived(const ahrs::Attitude& a) override {
    Check("readout shows no number", ahrs::AttitudeReadout(a.yaw, a.pitch, a.roll));
  }
  void MagnetometerReceived(const ahrs::MagSample& m) override {
    Check("readout shows no number", ahrs::MagnetometerReadout(m.x, m.y, m.z));
    if (!session_.capturing()) return;
    const ahrs::SampleStore& store = session_.store();
    const ahrs::CaptureQuality live =
        ahrs::AssessRawCapture(store.rawSamples.data(), store.sampleCount);
    Check("capture progress shows no number",
          ahrs::CaptureProgressText(store.sampleCount, live.coverage));
  }

 private:
  static void Check(const char* what, const std::string& text) {
    if (NotANumberText(text)) Fail(what, text);
  }
  const ahrs::CalibrationSession& session_;
};

// Ticks the stream may take: 50 ms each, so 10 minutes of a board at most.
constexpr int kMaxTicks = 12000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the mode, whether a capture runs and how fast bytes arrive.
  const std::uint8_t setup = data[0];
  const bool calibration = (setup & 1) != 0;
  const bool capture = (setup & 2) != 0;
  const std::size_t chunk = 1 + (setup >> 2) * 8;  // 1 .. 505 bytes a tick
  ByteStreamChannel channel(data + 1, size - 1, chunk);
  // One session for the whole run, as in the program (its store is large to set up); each
  // input starts with no capture.
  static ahrs::CalibrationSession session;
  session.AbortCapture(ahrs::CaptureAbortReason::kStreamBroken);
  CheckingObserver observer(session);
  ahrs::NoLinkTimers timers;
  ahrs::DeviceLink link(channel, session, &observer, timers);

  link.SelectMode(calibration ? ahrs::OperatingMode::Calibration : ahrs::OperatingMode::Test);
  link.ToggleConnection();
  if (capture && calibration && link.deviceFound()) session.ToggleCapture();
  for (int tick = 0; tick < kMaxTicks && link.connectRequested(); ++tick) {
    channel.Arrive();
    link.AcquisitionTick();
    if (tick % 20 == 19) link.WatchdogTick();
    if (channel.Exhausted() && tick % 20 == 19) break;  // a silent line changes nothing more
  }

  const ahrs::SampleStore& store = session.store();
  for (int i = 0; i < store.sampleCount; ++i) {
    const ahrs::MagSample& s = store.rawSamples[static_cast<std::size_t>(i)];
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) {
      Fail("a stored reading is not a number", std::to_string(i));
    }
  }
  session.FinishCapture();  // the calibration of what came
  return 0;
}
