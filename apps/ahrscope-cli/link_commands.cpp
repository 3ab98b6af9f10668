// ahrscope-cli capture / watch: the board link without a display. The same link, session
// and timers as the window, on a Qt Core event loop; the status log goes to stderr as it
// grows.

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture_file.h"
#include "cli_support.h"
#include "connection/board_connection.h"
#include "connection/board_protocol.h"
#include "connection/board_talk.h"
#include "connection/readout_format.h"
#include "connection/status_overlay.h"
#include "presentation/capture_guidance.h"
#include "presentation/guidance.h"
#include "serial/qt_serial_channel.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_guide.h"
#include "workflow/capture_quality.h"
#include "workflow/face_names.h"
#include "workflow/frame_log.h"
#include "workflow/heading_check.h"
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

  // True when the log printed something since the last call.
  bool TakeWritten() { return std::exchange(written_, false); }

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
      written_ = true;
      textStarted_ = true;
      lineOpen_ = true;
    }
  }

  std::string printed_;
  std::string replaced_;  // what was printed before the log was last replaced
  bool lineOpen_ = false;
  bool textStarted_ = false;
  bool written_ = false;
};

// The board connection, told to the terminal.
struct Link {
  Link(const char* commandName, const std::vector<std::string>& ports)
      : command(commandName),
        channel(ports.empty() ? std::make_unique<QtSerialChannel>()
                              : std::make_unique<QtSerialChannel>(ports)),
        connection(*channel) {
    connection.SetObservers(&terminal, &terminal);
    terminal.overlay = &link.statusLog();
    connection.SetAfterTick([this] {
      if (afterTimer) afterTimer();
    });
  }

  // Ends the connection and leaves the board as it starts after a reset, streaming text
  // angles, so that the next program finds it; the port stays open until they come, so that
  // the board has read the command.
  void Stop() {
    timers.SwitchAcquisition(false);
    timers.SwitchWatchdog(false);
    timers.SwitchFade(false);
    terminal.FinishLog();
    if (link.deviceFound() && channel->IsPortOpen()) {
      channel->PurgePort();
      if (!channel->SendString(board::kTextOutput) ||
          !AwaitBanner(*channel, board::kBannerWaitMs)) {
        PrintMessage(command, "warning: the board did not go back to its text output");
      }
    }
    channel->ClosePort();
  }

  const char* command;
  std::unique_ptr<QtSerialChannel> channel;
  TerminalLink terminal;
  BoardConnection connection;
  CalibrationSession& session = connection.session();
  DeviceLink& link = connection.link();
  LinkTimers& timers = connection.timers();
  std::function<void()> afterTimer;  // checks the outcome after every tick
};

// Ends a streaming command's loop when the board is lost, on an interrupt, or after
// `seconds` when given.
class StreamingEnds {
 public:
  StreamingEnds(Link& rig, QEventLoop& loop, std::optional<double> seconds) {
    rig.afterTimer = [this, &rig, &loop] {
      if (!rig.link.connectRequested()) {
        lost_ = true;
        loop.quit();
      }
    };
    QObject::connect(&interruptWatch_, &QTimer::timeout, &loop, [&loop] {
      if (Interrupted()) loop.quit();
    });
    interruptWatch_.start(50);
    if (seconds) {
      deadline_.setSingleShot(true);
      QObject::connect(&deadline_, &QTimer::timeout, &loop, &QEventLoop::quit);
      deadline_.start(static_cast<int>(std::lround(*seconds * 1000.0)));
    }
  }
  bool lost() const { return lost_; }

 private:
  bool lost_ = false;
  QTimer interruptWatch_;
  QTimer deadline_;
};

// Why a connect found no board: none answered, or one answered and did not synchronise.
std::string NoBoardReason(const DeviceLink& link, const std::vector<std::string>& ports) {
  const std::string& device = link.unsynchronisedBoard();
  if (device.empty()) return NoBoardFound(ports);
  return "the board on " + device + " answered but could not be synchronised" +
         (link.writesRefused() ? ": the port accepts no data" : "");
}

enum class Outcome { kRunning, kDone, kLost, kMeasurementFailed, kInterrupted };

// The progress line: rewritten in place this often on a terminal; redirected, a line of its
// own this often.
constexpr qint64 kProgressIntervalMs = 500;
constexpr qint64 kProgressLogIntervalMs = 5000;

bool IsFrameFile(const std::string& path) { return IsFrameLogName(path); }

// True for a name ending in ".float" (any case): the magnetometer samples only.
bool IsSampleFile(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".float";
}

// Why `out` cannot take the capture, found before the board is touched; empty when it can.
std::string OutputPathProblem(const std::string& out) {
  namespace fs = std::filesystem;
  const fs::path path(out);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return out + " is a folder; name a file in it";
    // A device or a pipe would be written through a temporary file renamed over it, which
    // cannot work: the capture would end up somewhere else.
    if (!fs::is_regular_file(status)) return out + " is not a regular file";
  }
  // The ending chooses what is kept: a guess would drop two sensors without a word.
  if (!IsFrameFile(out) && !IsSampleFile(out)) {
    return out +
           ": the name must end in .csv (every frame of all three sensors) or .float "
           "(the magnetometer samples only)";
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, error)) {
    return "cannot write " + out + ": the folder " + folder.string() + " does not exist";
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    return "cannot write " + out + ": the folder " + folder.string() + " is not writable";
  }
  return {};
}

// The window's guide prompt, in its words.
const char* PromptText(presentation::GuidePrompt prompt) {
  switch (prompt) {
    case presentation::GuidePrompt::kNone:
      return "";
    case presentation::GuidePrompt::kHoldFirst:
      return "Hold the board still for 3 s, then turn it";
    case presentation::GuidePrompt::kHolding:
      return "Hold the board still...";
    case presentation::GuidePrompt::kTurnToNextFace:
      return "Turn it, then set it down another way and hold it for 2 s";
    case presentation::GuidePrompt::kMorePoses:
      return "All six faces are in: a few more holds at other headings make it better";
    case presentation::GuidePrompt::kFillMap:
      return "Enough holds: turn the board towards the directions still missing";
    case presentation::GuidePrompt::kEnough:
      return "Enough for good verdicts: press Ctrl-C to end the capture when you like";
    case presentation::GuidePrompt::kEnding:
      return "The capture is nearly over";
    case presentation::GuidePrompt::kTooLittleLeft:
      return "Too little capture left for the missing faces: press Ctrl-C and capture again";
  }
  return "";
}

// How far the capture is, "12 s, 1200 samples, 2 holds, 2 of 6 faces, coverage 34 %, still
// missing: ...", and the guide's prompt for what to do next.
struct Progress {
  std::string counts;
  std::string prompt;
};

// The capture ends after `secondsLimit` (when given) or with `samplesWanted` samples.
Progress ProgressText(const CalibrationSession& session, double seconds,
                      std::optional<double> secondsLimit, int samplesWanted) {
  const SampleStore& store = session.store();
  const CaptureQuality quality = AssessRawCapture(store.rawSamples.data(), store.sampleCount);
  presentation::GuideFacts facts;
  facts.calibrationMode = true;
  facts.capturing = true;
  facts.live = GuideCapture(session.frames());
  facts.coverage = quality.coverage;
  facts.framesPerSecond = seconds > 0.0 ? store.sampleCount / seconds : 0.0;
  facts.samplesLeft = samplesWanted - store.sampleCount;
  if (secondsLimit) {
    const double left = std::max(0.0, *secondsLimit - seconds) * facts.framesPerSecond;
    facts.samplesLeft = std::min(facts.samplesLeft, static_cast<int>(left));
  }
  const presentation::GuidePresentation guide = presentation::PresentGuide(facts);
  std::string text =
      std::to_string(static_cast<long long>(seconds)) + " s, " + std::to_string(store.sampleCount) +
      " samples, " + std::to_string(guide.intervals) +
      (guide.intervals == 1 ? " hold, " : " holds, ") + std::to_string(facts.live.facesHeld()) +
      " of 6 faces, coverage " + std::to_string(std::lround(quality.coverage * 100.0)) + " %";
  if (!guide.missingFaces.empty()) {
    text += ", still missing: ";
    for (std::size_t i = 0; i < guide.missingFaces.size(); ++i) {
      text += (i ? ", " : "") + FaceName(guide.missingFaces[i]);
    }
  }
  return {text + ".", PromptText(guide.prompt)};
}

// `text` broken at spaces into rows of at most `width` characters; a word longer than a row
// is broken inside.
std::vector<std::string> WrapToWidth(const std::string& text, std::size_t width) {
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(std::move(row));
      row.clear();
    }
    while (word.size() > width) {
      rows.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    row += (row.empty() ? "" : " ") + word;
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

// The columns of the terminal on stderr; 0 when it is none or cannot tell.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// The three verdicts of a capture, one line each: the magnetometer's, the accelerometer's
// and the gyroscope's, with the advice the window gives.
std::vector<std::string> VerdictLines(const CalibrationSession& session) {
  const std::optional<BoardCalibration>& board = session.boardCalibration();
  std::vector<std::string> lines;
  const std::vector<presentation::VerdictRow> rows =
      presentation::PresentVerdictRows(session.quality(), board ? &*board : nullptr);
  auto line = [](const char* sensor, Verdict verdict, const std::string& advice) {
    return std::string(sensor) + std::string(15 - std::string_view(sensor).size(), ' ') +
           VerdictName(verdict) + (advice.empty() ? "" : ": " + CommandLineAdvice(advice));
  };
  if (!rows.empty()) {
    for (const presentation::VerdictRow& row : rows) {
      lines.push_back(
          line((std::string(SensorName(row.sensor)) + ":").c_str(), row.verdict, row.advice));
    }
    return lines;
  }
  // No hold in the capture: the magnetometer's verdict, and why the other two have none.
  lines.push_back(line("magnetometer:", session.quality().verdict,
                       presentation::AdviceSentence(session.quality())));
  const std::string why = board ? board->accelerometer.status : "no frames";
  lines.push_back(line("accelerometer:", Verdict::kPoor, why));
  lines.push_back(line("gyroscope:", Verdict::kPoor,
                       board ? board->gyroscope.status : std::string("no frames")));
  return lines;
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
  if (error.empty()) {
    if (!IsFrameFile(out) && !session.frames().empty()) {
      PrintMessage("capture", "note: " + out +
                                  " holds the magnetometer samples only: the accelerometer and "
                                  "gyroscope are left out (a .csv keeps every frame)");
    }
    return {};
  }
  // The copy keeps the format asked for, and says so by its extension.
  std::error_code ec;
  const std::filesystem::path kept =
      std::filesystem::temp_directory_path(ec) /
      ("ahrscope-capture-" + std::to_string(QCoreApplication::applicationPid()) +
       (IsFrameFile(out) ? ".csv" : ".float"));
  const std::string second =
      ec ? "no temporary folder: " + ec.message() : SaveCapture(session, kept.string());
  if (second.empty()) return kept.string();
  // Neither copy could be written: both reasons are the operator's to know.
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
  // A capture takes a minute or more: a file that cannot be written is said before it.
  if (const std::string problem = OutputPathProblem(out); !problem.empty()) {
    return Fail("capture", kExitUsage, problem);
  }

  CoreApplication();
  CatchInterrupts();
  Link rig("capture", args.Values("port"));
  rig.session.SetDecimalSeparator(LocaleDecimalSeparator());
  const SampleStore& store = rig.session.store();

  rig.link.SelectMode(OperatingMode::Calibration);
  rig.link.ToggleConnection();
  if (!rig.link.deviceFound() || Interrupted()) {
    rig.Stop();
    if (Interrupted()) return Fail("capture", kExitInterrupted, "interrupted");
    return Fail("capture", kExitJobFailed, NoBoardReason(rig.link, args.Values("port")));
  }

  QEventLoop loop;
  Outcome outcome = Outcome::kRunning;
  // On a terminal one line on stderr, rewritten twice a second, says how far the capture is
  // and what to do next; redirected, the same line comes every few seconds.
  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  const qint64 progressEveryMs = onTerminal ? kProgressIntervalMs : kProgressLogIntervalMs;
  bool progressOpen = false;
  std::size_t progressRows = 0;  // the rows the progress took on the terminal, to rewrite
  QElapsedTimer clock;
  clock.start();
  qint64 lastProgress = 0;
  const auto showProgressLine = [&] {
    if (clock.elapsed() - lastProgress < progressEveryMs) return;
    lastProgress = clock.elapsed();
    const Progress progress =
        ProgressText(rig.session, static_cast<double>(clock.elapsed()) / 1000.0, seconds, wanted);
    rig.terminal.FinishLog();
    if (onTerminal) {
      // The counts, then the prompt on rows of its own, each wrapped to the terminal's width
      // (short of its last column, where a terminal would wrap by itself) so that nothing is
      // cut; the rows are rewritten in place, below anything the log printed meanwhile.
      const int columns = TerminalColumns();
      const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 79;
      std::vector<std::string> rows = WrapToWidth(progress.counts, width);
      for (std::string& row : WrapToWidth(progress.prompt, width)) rows.push_back(std::move(row));
      std::string block;
      if (rig.terminal.TakeWritten()) {
        progressRows = 0;
      } else if (progressRows > 1) {
        block = "\033[" + std::to_string(progressRows - 1) + "A";
      }
      block += "\r\033[J";
      for (std::size_t i = 0; i < rows.size(); ++i) block += (i ? "\n" : "") + rows[i];
      std::fputs(block.c_str(), stderr);
      progressRows = rows.size();
      progressOpen = true;
    } else {
      std::fprintf(stderr, "%s %s\n", progress.counts.c_str(), progress.prompt.c_str());
    }
    std::fflush(stderr);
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
  // Ctrl-C ends the capture as the window's Stop does: what came so far is calibrated and
  // saved.
  QTimer interruptWatch;
  bool endedByInterrupt = false;  // calibrated and saved all the same, then exit 130
  QObject::connect(&interruptWatch, &QTimer::timeout, &loop, [&] {
    if (!Interrupted() || outcome != Outcome::kRunning) return;
    interruptWatch.stop();
    if (rig.session.capturing() && store.sampleCount > 0) {
      endedByInterrupt = true;
      rig.session.FinishCapture();
      rig.afterTimer();
    } else {
      outcome = Outcome::kInterrupted;
      loop.quit();
    }
  });
  interruptWatch.start(50);
  // With --samples the capture ends by itself on the frame after the N-th sample.
  rig.session.StartCapture(wanted);
  loop.exec();
  if (progressOpen) std::fputs("\n", stderr);  // the last count stays in view
  rig.Stop();

  if (outcome != Outcome::kDone) {
    const std::string reason = outcome == Outcome::kLost          ? "AHRS is lost"
                               : outcome == Outcome::kInterrupted ? "interrupted"
                                                                  : "Measurement FAILED";
    const int status = outcome == Outcome::kInterrupted ? kExitInterrupted : kExitJobFailed;
    const int count = store.sampleCount;
    if (count == 0) return Fail("capture", status, reason);
    // What was captured before the end is the operator's: it is saved, not dropped.
    std::string error;
    const std::string keptIn = SaveSomewhere(rig.session, out, error);
    const std::string where = error.empty() ? out : keptIn;
    if (where.empty()) {
      return Fail(
          "capture", status,
          reason + "; the " + std::to_string(count) + " samples could not be saved: " + error);
    }
    return Fail(
        "capture", status,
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
  const float input = MeasureRadiusRatio(store.inputSamples.data(), count).ratio;
  std::cout << count << " samples saved to " << out << "; Rmax/Rmin input "
            << FormatRatio(input, separator);
  const std::string& fitStatus = rig.session.fitRefusal();
  if (!fitStatus.empty()) {
    // A refused fit leaves the corrected sets of no calibration of these samples: rating
    // them would print figures that belong to nothing.
    std::cout << ", standard n/a, extended n/a (fit refused)\n";
    for (const std::string& line : VerdictLines(rig.session)) std::cout << line << "\n";
    std::cout.flush();
    return Fail("capture", endedByInterrupt ? kExitInterrupted : kExitJobFailed, fitStatus);
  }
  const float standard = MeasureRadiusRatio(store.standardSamples.data(), count).ratio;
  const float extended = MeasureRadiusRatio(store.extendedSamples.data(), count).ratio;
  std::cout << ", standard " << FormatRatio(standard, separator) << ", extended "
            << FormatRatio(extended, separator);
  if (rig.session.hasRefinedCalibration()) {
    const float refined = MeasureRadiusRatio(store.refinedSamples.data(), count).ratio;
    std::cout << ", refined " << FormatRatio(refined, separator);
  }
  std::cout << "\n";
  for (const std::string& line : VerdictLines(rig.session)) std::cout << line << "\n";
  std::cout.flush();
  return endedByInterrupt ? kExitInterrupted : kExitOk;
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
  Link rig("watch", args.Values("port"));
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

  CatchInterrupts();
  rig.link.SelectMode(OperatingMode::Test);
  rig.link.ToggleConnection();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    if (Interrupted()) return Fail("watch", kExitInterrupted, "interrupted");
    return Fail("watch", kExitJobFailed, NoBoardReason(rig.link, args.Values("port")));
  }

  QEventLoop loop;
  // Watching ends when interrupted: that is its usual end, and the board is left as found.
  const StreamingEnds ends(rig, loop, seconds);
  loop.exec();
  rig.Stop();
  if (ends.lost()) return Fail("watch", kExitJobFailed, "AHRS is lost");
  // Interrupted is watch's usual end; the status says so as for every command.
  return Interrupted() ? kExitInterrupted : kExitOk;
}

// ---------------------------------------------------------------- heading-check

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string JsonDegrees(std::optional<double> value) {
  return value && std::isfinite(*value) ? Fixed(*value, 3) : "null";
}

std::string PoseList(const std::vector<CheckPose>& poses) {
  std::string list;
  for (CheckPose pose : poses) list += std::string(list.empty() ? "" : "; ") + CheckPoseName(pose);
  return list;
}

// What the board said to "#p", for telling two runs apart: its generation, and the
// calibration it held then when it answered.
std::string BoardJson(const BoardAnswer& answer) {
  const char* firmware = "unknown";
  switch (answer.firmware) {
    case BoardFirmware::kNotAsked:
      break;
    case BoardFirmware::kAnswers:
      firmware = "1.5.2 or later";
      break;
    case BoardFirmware::kSilent:
      firmware = "1.4";
      break;
    case BoardFirmware::kUnreadable:
      firmware = "unreadable answer";
      break;
  }
  std::string json = "{\"firmware\": " + JsonString(firmware) + ", \"calibration\": ";
  if (!answer.settings) return json + "null}";
  const BoardSettings& b = *answer.settings;
  auto triple = [](const std::array<float, 3>& t) { return JsonTriple(t[0], t[1], t[2], true); };
  json += "{\"accel_min\": " + triple(b.accelMin) + ", \"accel_max\": " + triple(b.accelMax) +
          ", \"magn_min\": " + triple(b.magnMin) + ", \"magn_max\": " + triple(b.magnMax) +
          ", \"magn_extended\": " + (b.magnUseExtended ? "true" : "false") +
          ", \"magn_center\": " + triple(b.center) + ", \"magn_transform\": [" +
          triple(b.transform[0]) + ", " + triple(b.transform[1]) + ", " + triple(b.transform[2]) +
          "], \"gyro_offset\": " + triple(b.gyroOffset) + "}";
  return json + "}";
}

std::string BoardText(const BoardAnswer& answer) {
  switch (answer.firmware) {
    case BoardFirmware::kNotAsked:
      return "board: not asked";
    case BoardFirmware::kAnswers:
      return std::string("board: firmware 1.5.2 or later, holding the ") +
             (answer.settings && answer.settings->magnUseExtended ? "ellipsoid" : "min/max") +
             " magnetometer calibration";
    case BoardFirmware::kSilent:
      return "board: firmware 1.4 (its calibration cannot be read)";
    case BoardFirmware::kUnreadable:
      return "board: its #p answer could not be read";
  }
  return "";
}

void PrintHeadingResult(const HeadingCheckResult& result, const std::vector<RecordedPose>& recorded,
                        const BoardAnswer& board, const HeadingCheckLimits& limits, bool json) {
  std::vector<PoseDeviation> poses = result.poses;
  if (poses.empty()) {
    for (const RecordedPose& pose : recorded) poses.push_back({pose, std::nullopt});
  }
  if (json) {
    std::cout << "{\"error\": " << (result.error.empty() ? "null" : JsonString(result.error))
              << ", \"poses\": [";
    for (std::size_t i = 0; i < poses.size(); ++i) {
      const PoseDeviation& p = poses[i];
      std::cout << (i ? ", " : "") << "{\"pose\": " << JsonString(CheckPoseKey(p.recorded.pose))
                << ", \"yaw_deg\": " << JsonDegrees(p.recorded.yaw)
                << ", \"pitch_deg\": " << JsonDegrees(p.recorded.pitch)
                << ", \"roll_deg\": " << JsonDegrees(p.recorded.roll)
                << ", \"deviation_deg\": " << JsonDegrees(p.deviation)
                << ", \"seconds\": " << Fixed(p.recorded.seconds, 1) << "}";
    }
    const bool figures = result.error.empty();
    std::cout << "], \"rms_deg\": " << (figures ? JsonDegrees(result.rmsDegrees) : "null")
              << ", \"worst_deg\": " << (figures ? JsonDegrees(result.worstDegrees) : "null")
              << ", \"north_yaw_deg\": " << JsonDegrees(result.northYaw)
              << ", \"verdict\": " << (figures ? JsonString(VerdictName(result.verdict)) : "null")
              << ", \"advice\": " << JsonString(result.advice)
              << ", \"limits\": {\"good_deg\": " << Fixed(limits.goodDegrees, 2)
              << ", \"fair_deg\": " << Fixed(limits.fairDegrees, 2)
              << ", \"settle_window_s\": " << Fixed(limits.settleWindowSeconds, 2)
              << ", \"settle_drift_deg\": " << Fixed(limits.settleDriftDegrees, 3)
              << "}, \"board\": " << BoardJson(board) << "}\n";
    return;
  }
  std::cout << "Heading check, " << poses.size() << " poses recorded:\n";
  for (const PoseDeviation& p : poses) {
    std::string name = CheckPoseName(p.recorded.pose);
    name.resize(std::max<std::size_t>(name.size(), 34), ' ');
    std::cout << "  " << name << " yaw " << Fixed(p.recorded.yaw, 2) << ", pitch "
              << Fixed(p.recorded.pitch, 1) << ", roll " << Fixed(p.recorded.roll, 1);
    if (p.deviation)
      std::cout << ", deviation " << (*p.deviation >= 0 ? "+" : "") << Fixed(*p.deviation, 2);
    std::cout << "\n";
  }
  if (result.error.empty()) {
    std::cout << "RMS deviation " << Fixed(result.rmsDegrees, 2) << " deg, worst "
              << Fixed(result.worstDegrees, 2) << " deg: " << VerdictName(result.verdict) << "\n";
    if (!result.advice.empty()) std::cout << result.advice << "\n";
  }
  std::cout << BoardText(board) << "\n";
  std::cout.flush();
}

int RunHeadingCheck(const Arguments& args) {
  std::optional<double> seconds;
  if (args.Has("seconds")) {
    seconds = ParseSeconds(args.Value("seconds"));
    if (!seconds || *seconds > 86400.0) {
      return args.UsageError("--seconds must be a number of seconds above 0");
    }
  }
  const bool json = args.Has("json");
  const bool squares = args.Has("squares");
  const char* kName = "heading-check";

  CoreApplication();
  Link rig(kName, args.Values("port"));
  HeadingCheck check(squares);
  QElapsedTimer clock;
  QEventLoop loop;
  std::string lastGuidance;
  qint64 lastGuidanceMs = -kProgressLogIntervalMs;
  rig.terminal.onAttitude = [&](const Attitude& a) {
    const CheckProgress progress = check.Add({clock.elapsed() / 1000.0, a.yaw, a.pitch, a.roll});
    if (progress.recorded) {
      rig.terminal.FinishLog();
      std::cerr << "Recorded: " << progress.why.substr(std::string("recorded ").size()) << "\n";
      if (!check.Complete()) std::cerr << "Still to do: " << PoseList(check.Missing()) << "\n";
      lastGuidance.clear();
    }
    if (check.Complete()) {
      loop.quit();
      return;
    }
    // A line when the reason changes, or every few seconds while it stays the same.
    const std::string key = std::to_string(static_cast<int>(progress.wait)) +
                            (progress.pose ? CheckPoseKey(*progress.pose) : "");
    if (key == lastGuidance && clock.elapsed() - lastGuidanceMs < 2000) return;
    lastGuidance = key;
    lastGuidanceMs = clock.elapsed();
    rig.terminal.FinishLog();
    std::cerr << static_cast<int>(std::lround(progress.settled * 100.0)) << " %  " << progress.why
              << "\n";
  };

  CatchInterrupts();
  rig.link.SelectMode(OperatingMode::Test);
  rig.link.ToggleConnection();
  if (!rig.link.deviceFound()) {
    rig.Stop();
    if (Interrupted()) return Fail(kName, kExitInterrupted, "interrupted");
    return Fail(kName, kExitJobFailed, NoBoardReason(rig.link, args.Values("port")));
  }
  rig.link.AskBoardAnswer();
  rig.terminal.FinishLog();
  std::cerr << "Lay the board flat with its X pointing roughly north (a phone's compass is "
               "enough) and hold it still; then set its X along a straight edge: flat, on its "
               "left edge, upside down, on its right edge; then turned end for end along the "
               "same edge, flat and upside down"
            << (squares ? "; and flat, turned 90 degrees right and left against a square corner"
                        : "")
            << ". Lift it between poses.\nTo do: " << PoseList(check.Missing()) << "\n";
  clock.start();

  const StreamingEnds ends(rig, loop, seconds);
  if (!check.Complete()) loop.exec();
  rig.terminal.onAttitude = nullptr;
  const BoardAnswer board = rig.link.boardAnswer();
  rig.Stop();

  const std::vector<RecordedPose> recorded = check.Recorded();
  const HeadingCheckResult result = JudgeHeadingCheck(recorded, squares, check.Limits());
  PrintHeadingResult(result, recorded, board, check.Limits(), json);
  if (ends.lost()) return Fail(kName, kExitJobFailed, "AHRS is lost");
  if (!result.error.empty()) {
    // Why it was still waiting, unless it was only waiting for the next pose.
    std::string message = result.error;
    const CheckProgress& last = check.Progress();
    if (last.wait != CheckWait::kRecorded && !last.why.empty()) {
      message += " (last: " + last.why + ")";
    }
    return Fail(kName, Interrupted() ? kExitInterrupted : kExitJobFailed, message);
  }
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

constexpr Option kHeadingCheckOptions[] = {
    kPortOption,
    {"json", "", "print the result as one JSON object"},
    {"squares", "", "also ask for the 90 degree steps against a square corner"},
    {"seconds", "S", "give up after S seconds with what was recorded"},
};

}  // namespace

const Command kCaptureCommand = {
    "capture",
    "capture [--port DEVICE]... (--samples N | --seconds S) --out FILE.float|FILE.csv",
    "capture magnetometer samples from the board, calibrate, save",
    "Finds the board as the Connect button does (the given devices, or every\n"
    "serial port), switches it to raw sensor frames, captures N magnetometer\n"
    "samples (at most 10000) or S seconds, calibrates them and saves them: to\n"
    "FILE.float the magnetometer samples, to FILE.csv every frame with its time\n"
    "(the ending in any case). FILE is checked first: another ending, a missing\n"
    "folder or a device fails at once (exit 2).\n"
    "While it runs, stderr shows the seconds, samples, holds, faces, coverage and\n"
    "the window's prompt for what to do next, wrapped to the terminal's width (a\n"
    "line every 5 s when redirected).\n"
    "Ctrl-C ends the capture as the window's Stop does: it is calibrated, saved\n"
    "and told, then the exit status is 130. A capture the board or the\n"
    "stream ends early is saved all the same (exit 1). The status log goes to\n"
    "stderr; the count and the Rmax/Rmin ratios of the input, standard and\n"
    "extended sets to stdout (n/a for the corrected sets when the fit is refused;\n"
    "the exit status is then 1), then the verdict of each of the three sensors.\n"
    "The board is left streaming text angles, as after a reset.",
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
    "interrupted (exit status 130). The status log goes to stderr. The board is\n"
    "left streaming text angles, as after a reset, also when interrupted.",
    nullptr,
    kWatchOptions,
    RunWatch,
};

const Command kHeadingCheckCommand = {
    "heading-check",
    "heading-check [--port DEVICE]... [--json] [--squares] [--seconds S]",
    "check the yaw the board streams against a straight edge",
    "Finds the board, switches it to yaw/pitch/roll frames and guides the heading\n"
    "check on stderr: X roughly north, flat; then X along a straight edge flat, on\n"
    "its left edge, upside down and on its right edge; then turned end for end,\n"
    "flat and upside down (with --squares also turned 90 degrees each way against\n"
    "a square corner). Each pose is recognised from pitch and roll (within 10\n"
    "degrees) and recorded once the yaw has settled; the order is free and a pose\n"
    "done again replaces the first. It ends when every pose is recorded, or on\n"
    "Ctrl-C or after S seconds, and prints each pose's yaw, pitch, roll and\n"
    "deviation, the RMS and worst deviation, the verdict (good up to 1 degree RMS,\n"
    "fair up to 3, poor above), advice and the board's firmware and calibration\n"
    "when it answers #p. Missing poses, a yaw that never settles or never changes:\n"
    "a message and exit status 1, no figure.",
    nullptr,
    kHeadingCheckOptions,
    RunHeadingCheck,
};

}  // namespace ahrs::cli
