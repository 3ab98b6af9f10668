// ahrscope-cli capture / watch: the board link without a display. The same link, session
// and timers as the window, on a Qt Core event loop; the status log goes to stderr as it
// grows.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "connection/connection_host.h"
#include "connection/device_link.h"
#include "connection/link_timers.h"
#include "connection/status_overlay.h"
#include "serial/qt_serial_channel.h"
#include "workflow/calibration_session.h"
#include "workflow/headless_host.h"
#include "workflow/number_format.h"
#include "workflow/sample_file.h"

namespace ahrs::cli {
namespace {

int Fail(const std::string& command, int status, const std::string& message) {
  std::cerr << "ahrscope-cli " << command << ": " << message << "\n";
  return status;
}

std::string LocaleSeparator() {
  try {
    return std::string(1, std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point());
  } catch (const std::exception&) {
    return ".";
  }
}

// The link's screen on a terminal: the status log on stderr line by line, the readout
// handed to whoever wants it, the timers on LinkTimers; everything visual is dropped.
class TerminalLinkHost : public ConnectionHost {
 public:
  void SetConnectCaption(const std::string&) override {}
  void SetStartCaption(const std::string&) override {}
  void SetWindowTitle(const std::string&) override {}
  void SwitchAcquisitionTimer(bool on) override { timers->SwitchAcquisition(on); }
  void SwitchWatchdogTimer(bool on) override { timers->SwitchWatchdog(on); }
  void SwitchFadeTimer(bool on) override { timers->SwitchFade(on); }
  void FocusStartButton() override {}
  void FocusConnectButton() override {}
  void ProcessPendingEvents() override { QCoreApplication::processEvents(); }
  void SetReadoutText(const std::string& text) override {
    if (onReadout) onReadout(text);
  }
  void SetCaptureResultText(const std::string&) override {}
  void PlaceRawMarker(const MagSample&, long double) override {}
  void PlaceCorrectedMarker(const MagSample&, long double) override {}
  void SetHeadAttitude(float, float, float) override {}
  void RefreshControlStates() override {}

  // Prints what was added to the log since the last change; a replaced log starts on a
  // fresh line. The blank lines that every log starts with are not printed.
  void StatusOverlayChanged() override {
    const std::string& text = overlay->text();
    if (text == printed_) return;
    if (text.starts_with(printed_)) {
      Print(text.substr(printed_.size()));
    } else {
      if (lineOpen_) std::cerr << "\n";
      lineOpen_ = false;
      textStarted_ = false;
      Print(text);
    }
    printed_ = text;
    std::cerr.flush();
  }

  // Ends the last log line, if it is still open.
  void FinishLog() {
    if (lineOpen_) std::cerr << "\n";
    lineOpen_ = false;
  }

  const StatusOverlay* overlay = nullptr;
  LinkTimers* timers = nullptr;
  std::function<void(const std::string&)> onReadout;

 private:
  void Print(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const char c = piece[i];
      if (c == '\r') continue;
      if (c == '\n') {
        if (textStarted_) std::cerr << '\n';
        lineOpen_ = false;
        continue;
      }
      std::cerr << c;
      textStarted_ = true;
      lineOpen_ = true;
    }
  }

  std::string printed_;
  bool lineOpen_ = false;
  bool textStarted_ = false;
};

// The link with everything it works with, as the window wires it.
struct Link {
  explicit Link(const std::vector<std::string>& ports)
      : channel(ports.empty() ? std::make_unique<QtSerialChannel>()
                              : std::make_unique<QtSerialChannel>(ports)),
        session(calibrationHost),
        link(*channel, session, host),
        timers({[this] { Acquisition(); }, [this] { Watchdog(); }, [this] { link.FadeTimer(); }}) {
    host.overlay = &link.overlay();
    host.timers = &timers;
  }

  void Acquisition() {
    link.AsyncTimerTimer();
    if (afterTimer) afterTimer();
  }
  void Watchdog() {
    link.tmMPSTimer();
    if (afterTimer) afterTimer();
  }
  void Stop() {
    timers.SwitchAcquisition(false);
    timers.SwitchWatchdog(false);
    timers.SwitchFade(false);
    channel->ClosePort();
    host.FinishLog();
  }

  std::unique_ptr<QtSerialChannel> channel;
  HeadlessCalibrationHost calibrationHost;
  CalibrationSession session;
  TerminalLinkHost host;
  DeviceLink link;
  LinkTimers timers;
  std::function<void()> afterTimer;  // checks the outcome after every tick
};

struct LinkArgs {
  std::vector<std::string> ports;
  int samples = 0;
  std::string out;
  std::optional<double> seconds;
  bool help = false;
};

std::optional<int> ParseWhole(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Held by a millisecond timer; a day is more than anyone watches.
  if (!(value > 0.0) || value > 86400.0) return std::nullopt;
  return value;
}

// Parses the options a link command accepts; answers an error message or nothing.
std::optional<std::string> Parse(const std::vector<std::string>& argv, bool capture,
                                 LinkArgs& args) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      continue;
    }
    const bool takesValue = arg == "--port" || (capture && (arg == "--samples" || arg == "--out")) ||
                            (!capture && arg == "--seconds");
    if (!takesValue) return "unknown option '" + arg + "'";
    if (i + 1 >= argv.size()) return arg + " needs a value";
    const std::string& value = argv[++i];
    if (arg == "--port") {
      if (value.empty()) return "--port needs a device";
      args.ports.push_back(value);
    } else if (arg == "--samples") {
      auto n = ParseWhole(value);
      if (!n || *n < 1 || *n > kMaxSamples) {
        return "--samples must be a whole number from 1 to " + std::to_string(kMaxSamples);
      }
      args.samples = *n;
    } else if (arg == "--out") {
      if (value.empty()) return "--out needs a file name";
      args.out = value;
    } else {
      auto s = ParseSeconds(value);
      if (!s) return "--seconds must be a number of seconds above 0";
      args.seconds = s;
    }
  }
  if (capture && !args.help && (args.samples == 0 || args.out.empty())) {
    return "--samples N and --out FILE are required";
  }
  return std::nullopt;
}

QCoreApplication& Application() {
  static int argc = 1;
  static char name[] = "ahrscope-cli";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

enum class Outcome { kRunning, kDone, kLost, kMeasurementFailed };

int RunCapture(const std::vector<std::string>& argv) {
  const char* usage = "capture [--port DEVICE]... --samples N --out FILE.float";
  LinkArgs args;
  if (auto error = Parse(argv, true, args)) {
    return Fail("capture", kExitUsage, *error + " (usage: ahrscope-cli " + usage + ")");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli " << usage << "\n"
                 "Finds the board as the Connect button does (the given devices, or every\n"
                 "serial port), switches it to raw sensor frames, captures N magnetometer\n"
                 "samples (at most 10000), calibrates them and saves them to FILE.float.\n"
                 "The status log goes to stderr; the count and the Rmax/Rmin ratios of the\n"
                 "input, standard and extended sets to stdout (n/a for the corrected sets when\n"
                 "the fit is refused; the exit status is then 1).\n";
    return kExitOk;
  }

  Application();
  Link rig(args.ports);
  rig.session.SetDecimalSeparator(LocaleSeparator());
  SampleStore& store = rig.session.store();

  rig.link.ModeChange(static_cast<int>(OperatingMode::Calibration));
  rig.link.ConnectClick();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    return Fail("capture", kExitJobFailed, "no board found");
  }

  QEventLoop loop;
  Outcome outcome = Outcome::kRunning;
  rig.afterTimer = [&] {
    if (outcome != Outcome::kRunning) return;
    if (!rig.link.connectRequested()) {
      outcome = Outcome::kLost;
    } else if (!store.captureActive) {
      // Ended by the full store (after the calibration) or thrown away by the watchdog.
      outcome = store.sampleCount > 0 ? Outcome::kDone : Outcome::kMeasurementFailed;
    } else if (args.samples < kMaxSamples && store.sampleCount >= args.samples) {
      // A tick may have drained a few frames past N: keep exactly N, then stop and calibrate.
      // A full store is left to the tick, which ends the capture on the next frame.
      store.sampleCount = args.samples;
      rig.session.StartButtonClick();
      outcome = Outcome::kDone;
    }
    if (outcome != Outcome::kRunning) loop.quit();
  };
  rig.session.StartButtonClick();
  loop.exec();
  rig.Stop();

  if (outcome == Outcome::kLost) return Fail("capture", kExitJobFailed, "AHRS is lost");
  if (outcome == Outcome::kMeasurementFailed) {
    return Fail("capture", kExitJobFailed, "Measurement FAILED");
  }

  const int count = store.sampleCount;
  const SampleFileResult saved = WriteSampleFile(args.out, store.rawSamples.data(), count);
  if (!saved.succeeded()) return Fail("capture", kExitUsage, saved.message);

  for (const std::string& note : rig.calibrationHost.notes) {
    std::cerr << "ahrscope-cli capture: " << note << "\n";
  }
  const std::string& separator = rig.session.decimalSeparator();
  const CaptureQuality& quality = rig.session.quality();
  const std::string verdictLine = std::string("capture: ") + VerdictName(quality.verdict) +
                                  (quality.advice.empty() ? "" : ": " + quality.advice);
  const float input = rig.session.RadiusRatio(store.inputSamples);
  std::cout << count << " samples saved to " << args.out << "; Rmax/Rmin input "
            << FormatRatio(input, separator);
  const std::string& fitStatus = rig.session.lastFitStatus();
  if (!fitStatus.empty()) {
    // A refused fit leaves the corrected sets of no calibration of these samples: rating
    // them would print figures that belong to nothing.
    std::cout << ", standard n/a, extended n/a (fit refused)\n" << verdictLine << std::endl;
    return Fail("capture", kExitJobFailed, fitStatus);
  }
  const float standard = rig.session.RadiusRatio(store.standardSamples);
  const float extended = rig.session.RadiusRatio(store.extendedSamples);
  std::cout << ", standard " << FormatRatio(standard, separator) << ", extended "
            << FormatRatio(extended, separator);
  if (rig.session.hasRefinedCalibration()) {
    std::cout << ", refined " << FormatRatio(rig.session.RadiusRatio(store.refinedSamples),
                                             separator);
  }
  std::cout << "\n" << verdictLine << std::endl;
  return kExitOk;
}

int RunWatch(const std::vector<std::string>& argv) {
  const char* usage = "watch [--port DEVICE]... [--seconds S]";
  LinkArgs args;
  if (auto error = Parse(argv, false, args)) {
    return Fail("watch", kExitUsage, *error + " (usage: ahrscope-cli " + usage + ")");
  }
  if (args.help) {
    std::cout << "Usage: ahrscope-cli " << usage << "\n"
                 "Finds the board, switches it to yaw/pitch/roll frames and prints the readout\n"
                 "whenever it changes (at most 20 lines a second), for S seconds or until\n"
                 "interrupted. The status log goes to stderr.\n";
    return kExitOk;
  }

  Application();
  Link rig(args.ports);
  std::string lastLine;
  rig.host.onReadout = [&](const std::string& text) {
    if (text.empty()) return;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\r\n") == 0) {
        line += "  ";
        ++i;
      } else {
        line += text[i];
      }
    }
    if (line == lastLine) return;
    lastLine = line;
    rig.host.FinishLog();
    std::cout << line << std::endl;
  };

  rig.link.ModeChange(static_cast<int>(OperatingMode::Test));
  rig.link.ConnectClick();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    return Fail("watch", kExitJobFailed, "no board found");
  }

  QEventLoop loop;
  bool lost = false;
  rig.afterTimer = [&] {
    if (!rig.link.connectRequested()) {
      lost = true;
      loop.quit();
    }
  };
  QTimer deadline;
  if (args.seconds) {
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(std::lround(*args.seconds * 1000.0)));
  }
  loop.exec();
  rig.Stop();
  if (lost) return Fail("watch", kExitJobFailed, "AHRS is lost");
  return kExitOk;
}

const CommandRegistration kCapture({"capture",
                                    "capture [--port DEVICE]... --samples N --out FILE.float",
                                    "capture magnetometer samples from the board, calibrate, save",
                                    RunCapture});
const CommandRegistration kWatch({"watch", "watch [--port DEVICE]... [--seconds S]",
                                  "print the board's yaw, pitch and roll as they change",
                                  RunWatch});

}  // namespace
}  // namespace ahrs::cli
