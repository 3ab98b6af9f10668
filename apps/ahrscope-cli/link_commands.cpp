// ahrscope-cli capture / watch: the board link without a display. The same link, session
// and timers as the window, on a Qt Core event loop; the status log goes to stderr as it
// grows.

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_support.h"
#include "connection/board_connection.h"
#include "connection/readout_format.h"
#include "connection/status_overlay.h"
#include "serial/qt_serial_channel.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_quality.h"
#include "workflow/frame_log.h"
#include "workflow/number_format.h"
#include "workflow/radius_ratio.h"
#include "workflow/sample_file.h"

namespace ahrs::cli {
namespace {

// The link and the session on a terminal: the status log on stderr line by line, the
// attitude handed to whoever wants it, the capture's notes kept for the end.
class TerminalLink : public LinkObserver, public CalibrationObserver {
 public:
  void LetPendingEventsRun() override { QCoreApplication::processEvents(); }
  void AttitudeReceived(const Attitude& a) override {
    if (onAttitude) onAttitude(a);
  }
  void CaptureNote(const std::string& note) override { notes.push_back(note); }

  // Prints what was added to the log since the last change; a replaced log starts on a
  // fresh line. The blank lines that every log starts with are not printed.
  void StatusLogChanged() override {
    const std::string& text = overlay->text();
    if (text == printed_) return;
    if (text.starts_with(printed_)) {
      const std::string_view added = std::string_view(text).substr(printed_.size());
      if (replaced_.empty() || !replaced_.ends_with(added)) Print(added);
      replaced_.clear();
    } else {
      if (lineOpen_) std::cerr << "\n";
      lineOpen_ = false;
      textStarted_ = false;
      // A failed connect puts the scan's lines under "Disconnected" again, for the window: the
      // terminal has them already, whether they come with the new text or right after it.
      Print(text.substr(0, text.size() - RepeatedTail(text).size()));
      replaced_ = printed_;
      printed_ = text;
      std::cerr.flush();
      return;
    }
    printed_ = text;
    std::cerr.flush();
  }

  // The longest run of whole lines at the end of what was printed that `text` ends with.
  std::string_view RepeatedTail(std::string_view text) const {
    for (std::size_t line = printed_.find("\r\n"); line != std::string::npos;
         line = printed_.find("\r\n", line + 2)) {
      const std::string_view tail = std::string_view(printed_).substr(line + 2);
      if (!tail.empty() && text.ends_with(tail)) return tail;
    }
    return {};
  }

  // Ends the last log line, if it is still open.
  void FinishLog() {
    if (lineOpen_) std::cerr << "\n";
    lineOpen_ = false;
  }

  const StatusOverlay* overlay = nullptr;
  std::function<void(const Attitude&)> onAttitude;
  std::vector<std::string> notes;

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
  std::string replaced_;  // what was printed before the log was last replaced
  bool lineOpen_ = false;
  bool textStarted_ = false;
};

// The board connection, told to the terminal.
struct Link {
  explicit Link(const std::vector<std::string>& ports)
      : channel(ports.empty() ? std::make_unique<QtSerialChannel>()
                              : std::make_unique<QtSerialChannel>(ports)),
        connection(*channel) {
    connection.SetObservers(&terminal, &terminal);
    terminal.overlay = &link.statusLog();
    connection.SetAfterTick([this] {
      if (afterTimer) afterTimer();
    });
  }

  void Stop() {
    timers.SwitchAcquisition(false);
    timers.SwitchWatchdog(false);
    timers.SwitchFade(false);
    channel->ClosePort();
    terminal.FinishLog();
  }

  std::unique_ptr<QtSerialChannel> channel;
  TerminalLink terminal;
  BoardConnection connection;
  CalibrationSession& session = connection.session();
  DeviceLink& link = connection.link();
  LinkTimers& timers = connection.timers();
  std::function<void()> afterTimer;  // checks the outcome after every tick
};

// Why a connect found no board: none answered, or one answered and did not synchronise.
std::string NoBoardReason(const DeviceLink& link) {
  const std::string& device = link.unsynchronisedBoard();
  if (device.empty()) return "no board found";
  return "the board on " + device + " answered but could not be synchronised" +
         (link.writesRefused() ? ": the port accepts no data" : "");
}

enum class Outcome { kRunning, kDone, kLost, kMeasurementFailed };

constexpr qint64 kProgressIntervalMs = 500;

bool IsFrameFile(const std::string& path) {
  return std::filesystem::path(path).extension() == ".csv";
}

// Writes the capture to `path`: every frame for a .csv, the magnetometer samples otherwise.
// Empty when it was written, else why not.
std::string SaveCapture(const CalibrationSession& session, const std::string& path) {
  if (IsFrameFile(path)) {
    const FrameFileResult saved = WriteFrameFile(path, session.frames());
    return saved.ok ? std::string() : saved.error;
  }
  const SampleStore& store = session.store();
  const SampleFileResult saved = WriteSampleFile(path, store.rawSamples.data(), store.sampleCount);
  return saved.succeeded() ? std::string() : saved.message;
}

// Saves the capture where asked, or, when that fails, into the temporary folder so that
// nothing captured is lost. Returns where it went when not where asked (empty otherwise),
// and an error for the exit line; when the copy failed too, the error gives both reasons
// and says that the capture is lost.
std::string SaveSomewhere(const CalibrationSession& session, const std::string& out,
                          std::string& error) {
  error = SaveCapture(session, out);
  if (error.empty()) return {};
  std::error_code ec;
  const std::filesystem::path kept =
      std::filesystem::temp_directory_path(ec) /
      ("ahrscope-capture-" + std::to_string(QCoreApplication::applicationPid()) +
       std::filesystem::path(out).extension().string());
  const std::string second =
      ec ? "no temporary folder: " + ec.message() : SaveCapture(session, kept.string());
  if (second.empty()) return kept.string();
  error += "; no copy could be kept either (" + second + "): the " +
           (IsFrameFile(out) ? std::to_string(session.frames().size()) + " frames"
                             : std::to_string(session.store().sampleCount) + " samples") +
           " captured are lost";
  return {};
}

int RunCapture(const Arguments& args) {
  const std::optional<long long> samples = ParseWhole(args.Value("samples"));
  if (args.Has("samples") && (!samples || *samples < 1 || *samples > kMaxSamples)) {
    return args.UsageError("--samples must be a whole number from 1 to " +
                           std::to_string(kMaxSamples));
  }
  std::optional<double> seconds;
  if (args.Has("seconds")) {
    seconds = ParseSeconds(args.Value("seconds"));
    if (!seconds || *seconds > 86400.0) {
      return args.UsageError("--seconds must be a number of seconds above 0");
    }
  }
  if (args.Has("samples") == args.Has("seconds") || !args.Has("out")) {
    return args.UsageError("--samples N or --seconds S, and --out FILE, are required");
  }
  const int wanted = samples ? static_cast<int>(*samples) : kMaxSamples;
  const std::string out = args.Value("out");

  CoreApplication();
  Link rig(args.Values("port"));
  rig.session.SetDecimalSeparator(LocaleDecimalSeparator());
  const SampleStore& store = rig.session.store();

  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    return Fail("capture", kExitJobFailed, NoBoardReason(rig.link));
  }

  QEventLoop loop;
  Outcome outcome = Outcome::kRunning;
  // A capture takes a minute or more: on a terminal one line on stderr, rewritten twice a
  // second, says how far it is. Redirected, stderr gets no such line.
  const bool showProgress = ::isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  QElapsedTimer clock;
  clock.start();
  qint64 lastProgress = -kProgressIntervalMs;
  const auto showProgressLine = [&] {
    if (!showProgress || clock.elapsed() - lastProgress < kProgressIntervalMs) return;
    lastProgress = clock.elapsed();
    const CaptureQuality quality = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
    std::fprintf(stderr, "\r%d samples, coverage %d %%, %lld s   ", store.sampleCount,
                 static_cast<int>(std::lround(quality.coverage * 100.0)),
                 static_cast<long long>(clock.elapsed() / 1000));
    std::fflush(stderr);
    progressShown = true;
  };
  rig.afterTimer = [&] {
    if (outcome != Outcome::kRunning) return;
    if (rig.session.capturing()) showProgressLine();
    if (!rig.link.connectRequested()) {
      outcome = Outcome::kLost;
    } else if (rig.session.phase() == CalibrationPhase::kEndedUncalibrated ||
               rig.session.phase() == CalibrationPhase::kEmpty) {
      outcome = Outcome::kMeasurementFailed;  // the stream could not be realigned
    } else if (!rig.session.capturing()) {
      outcome = Outcome::kDone;  // N samples in, calibrated
    }
    if (outcome != Outcome::kRunning) loop.quit();
  };
  QTimer deadline;
  if (seconds) {
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
      rig.session.FinishCapture();
      rig.afterTimer();
    });
    deadline.start(static_cast<int>(std::lround(*seconds * 1000.0)));
  }
  // With --samples the capture ends by itself on the frame after the N-th sample.
  rig.session.StartCapture(wanted);
  loop.exec();
  if (progressShown) std::fputs("\n", stderr);  // the last count stays in view
  rig.Stop();

  if (outcome != Outcome::kDone) {
    const std::string reason = outcome == Outcome::kLost ? "AHRS is lost" : "Measurement FAILED";
    const int count = store.sampleCount;
    if (count == 0) return Fail("capture", kExitJobFailed, reason);
    // What was captured before the end is the operator's: it is saved, not dropped.
    std::string error;
    const std::string keptIn = SaveSomewhere(rig.session, out, error);
    const std::string where = error.empty() ? out : keptIn;
    if (where.empty()) {
      return Fail(
          "capture", kExitJobFailed,
          reason + "; the " + std::to_string(count) + " samples could not be saved: " + error);
    }
    return Fail(
        "capture", kExitJobFailed,
        reason + "; the " + std::to_string(count) + " samples captured were saved to " + where);
  }

  const int count = store.sampleCount;
  std::string error;
  const std::string keptIn = SaveSomewhere(rig.session, out, error);
  if (!error.empty()) {
    if (keptIn.empty()) return Fail("capture", kExitUsage, error);
    return Fail("capture", kExitUsage,
                error + "; the " + std::to_string(count) + " samples were kept in " + keptIn);
  }

  for (const std::string& note : rig.terminal.notes) {
    PrintMessage("capture", note);
  }
  const std::string& separator = rig.session.decimalSeparator();
  const CaptureQuality& quality = rig.session.quality();
  const std::string verdictLine =
      std::string("capture: ") + VerdictName(quality.verdict) +
      (quality.advice.empty() ? "" : ": " + CommandLineAdvice(quality.advice));
  const float input = MeasureRadiusRatio(store.inputSamples.data(), count).ratio;
  std::cout << count << " samples saved to " << out << "; Rmax/Rmin input "
            << FormatRatio(input, separator);
  const std::string& fitStatus = rig.session.fitRefusal();
  if (!fitStatus.empty()) {
    // A refused fit leaves the corrected sets of no calibration of these samples: rating
    // them would print figures that belong to nothing.
    std::cout << ", standard n/a, extended n/a (fit refused)\n" << verdictLine << std::endl;
    return Fail("capture", kExitJobFailed, fitStatus);
  }
  const float standard = MeasureRadiusRatio(store.standardSamples.data(), count).ratio;
  const float extended = MeasureRadiusRatio(store.extendedSamples.data(), count).ratio;
  std::cout << ", standard " << FormatRatio(standard, separator) << ", extended "
            << FormatRatio(extended, separator);
  if (rig.session.hasRefinedCalibration()) {
    const float refined = MeasureRadiusRatio(store.refinedSamples.data(), count).ratio;
    std::cout << ", refined " << FormatRatio(refined, separator);
  }
  std::cout << "\n" << verdictLine << std::endl;
  return kExitOk;
}

int RunWatch(const Arguments& args) {
  std::optional<double> seconds;
  if (args.Has("seconds")) {
    seconds = ParseSeconds(args.Value("seconds"));
    // Held by a millisecond timer; a day is more than anyone watches.
    if (!seconds || *seconds > 86400.0) {
      return args.UsageError("--seconds must be a number of seconds above 0");
    }
  }

  CoreApplication();
  Link rig(args.Values("port"));
  std::string lastLine;
  rig.terminal.onAttitude = [&](const Attitude& a) {
    const std::string text = AttitudeReadout(a.yaw, a.pitch, a.roll);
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
    rig.terminal.FinishLog();
    std::cout << line << std::endl;
  };

  rig.link.SelectMode(OperatingMode::Test);
  rig.link.ToggleConnection();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    return Fail("watch", kExitJobFailed, NoBoardReason(rig.link));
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
  if (seconds) {
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(std::lround(*seconds * 1000.0)));
  }
  loop.exec();
  rig.Stop();
  if (lost) return Fail("watch", kExitJobFailed, "AHRS is lost");
  return kExitOk;
}

constexpr Option kPortOption = {"port", "DEVICE",
                                "try this device (repeatable); without it, every\n"
                                "serial port the system lists"};

constexpr Option kCaptureOptions[] = {
    kPortOption,
    {"samples", "N", "how many samples to capture, 1 to 10000"},
    {"seconds", "S", "capture for S seconds instead (at most 10000 samples)"},
    {"out", "FILE.float|FILE.csv",
     "where to save them: the magnetometer samples, or every\nframe of all three sensors"},
};

constexpr Option kWatchOptions[] = {
    kPortOption,
    {"seconds", "S", "stop after S seconds (default: until interrupted)"},
};

}  // namespace

const Command kCaptureCommand = {
    "capture",
    "capture [--port DEVICE]... (--samples N | --seconds S) --out FILE.float|FILE.csv",
    "capture magnetometer samples from the board, calibrate, save",
    "Finds the board as the Connect button does (the given devices, or every\n"
    "serial port), switches it to raw sensor frames, captures N magnetometer\n"
    "samples (at most 10000) or S seconds, calibrates them and saves them: to\n"
    "FILE.float the magnetometer samples, to FILE.csv every frame with its time.\n"
    "A capture the board or the stream ends early is saved all the same (exit 1).\n"
    "The status log goes to stderr; the count and the Rmax/Rmin ratios of the\n"
    "input, standard and extended sets to stdout (n/a for the corrected sets when\n"
    "the fit is refused; the exit status is then 1).",
    nullptr,
    kCaptureOptions,
    RunCapture,
};

const Command kWatchCommand = {
    "watch",
    "watch [--port DEVICE]... [--seconds S]",
    "print the board's yaw, pitch and roll as they change",
    "Finds the board, switches it to yaw/pitch/roll frames and prints the readout\n"
    "whenever it changes (at most 20 lines a second), for S seconds or until\n"
    "interrupted. The status log goes to stderr.",
    nullptr,
    kWatchOptions,
    RunWatch,
};

}  // namespace ahrs::cli
