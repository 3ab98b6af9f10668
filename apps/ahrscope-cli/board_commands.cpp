// ahrscope-cli check / send: what the board's own calibration is, and putting a new one into
// its RAM. Both talk to the board directly, with its stream stopped, rather than through the
// link's acquisition, and leave it streaming text angles however they end.

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "cli_support.h"
#include "connection/board_protocol.h"
#include "connection/board_talk.h"
#include "serial/qt_serial_channel.h"
#include "workflow/board_check_report.h"
#include "workflow/board_settings.h"
#include "workflow/firmware_lines.h"
#include "workflow/number_format.h"
#include "workflow/report.h"
#include "workflow/still_intervals.h"

namespace ahrs::cli {
namespace {

constexpr double kDefaultCheckSeconds = 10.0;

// The board on the --port devices (tried in the order given) or the system's ports. However
// the command ends (done, an error, Ctrl-C), a board that was found is left as it starts
// after a reset, streaming text angles, so that the next program finds it.
class BoardOnPort {
 public:
  BoardOnPort(const char* command, const std::vector<std::string>& devices)
      : command_(command),
        channel_(devices.empty() ? std::make_unique<QtSerialChannel>()
                                 : std::make_unique<QtSerialChannel>(devices)),
        talk_(std::make_unique<BoardTalk>(*channel_, [](std::string_view text) {
          std::cerr << text;
          std::cerr.flush();
        })) {
    talk_->SetPoll([] { return !Interrupted(); });
  }
  ~BoardOnPort() { Leave(); }
  BoardOnPort(const BoardOnPort&) = delete;
  BoardOnPort& operator=(const BoardOnPort&) = delete;

  bool Find() {
    std::vector<int> ports;
    for (int n = 1; n <= board::kHighestPort; ++n) {
      if (!channel_->PortDeviceName(n).empty()) ports.push_back(n);
    }
    found_ = talk_->FindBoard(ports) != 0;
    return found_;
  }

  // Stops the board's stream for a conversation; why not, when it could not be stopped.
  std::string StopStream() {
    if (talk_->StopOutput()) return {};
    if (talk_->writesRefused()) return "the port accepts no data";
    if (!channel_->IsPortOpen()) return "the board was lost";
    return "the board does not stop its stream";
  }

  // Text angles streaming again; the port stays open until they come, so that the board has
  // read the command.
  void Leave() {
    if (!found_) return;
    found_ = false;
    if (!talk_->ResumeTextOutput() && channel_->IsPortOpen()) {
      PrintMessage(command_, "warning: the board did not go back to its text output");
    }
    channel_->ClosePort();
  }

  BoardTalk& talk() { return *talk_; }

 private:
  const char* command_;
  std::unique_ptr<QtSerialChannel> channel_;
  std::unique_ptr<BoardTalk> talk_;
  bool found_ = false;
};

std::string JsonFloats(const std::array<float, 3>& v, bool known) {
  return JsonTriple(v[0], v[1], v[2], known);
}

// What the dialect says of the board's firmware.
struct Dialect {
  const char* name = "unknown";
  bool takesValues = false;  // 1.5.2 or later: it answered "#p" in the firmware's format
};

Dialect DialectOf(const SettingsAnswer& answer) {
  // A board that answers in the firmware's format is 1.5.2 or later; one that says nothing
  // is older; anything else leaves the generation open.
  if (answer.settings) return {DialectName(FirmwareDialect::kVariable), true};
  if (!answer.answered && !answer.refused) return {DialectName(FirmwareDialect::kDefine), false};
  return {};
}

// Everything a check found, for either output.
struct CheckResult {
  Dialect dialect;
  int frames = 0;
  double seconds = 0.0;
  BoardCheck check;
  CheckComparison comparison;
  bool compared = false;           // with ahrscope's calibration of a capture file
  std::vector<std::string> notes;  // beyond the comparison's
};

void PrintCheckJson(const CheckResult& r) {
  const BoardCheck& c = r.check;
  std::cout << "{\"accelerometer\": {\"offset\": " << JsonFloats(c.accelOffset, c.accelDetermined)
            << ", \"scale\": " << JsonFloats(c.accelScale, c.accelDetermined)
            << ", \"spread\": " << JsonNumber(static_cast<float>(c.accelSpread), c.accelDetermined)
            << "}, \"gyroscope\": {\"offset\": " << JsonFloats(c.gyroOffset, true)
            << ", \"mean_at_rest\": "
            << JsonTriple(static_cast<float>(c.gyroMeanAtRest[0]),
                          static_cast<float>(c.gyroMeanAtRest[1]),
                          static_cast<float>(c.gyroMeanAtRest[2]), c.gyroDetermined)
            << "}, \"magnetometer\": {\"extended\": "
            << (c.magnDetermined ? (c.magnExtended ? "true" : "false") : "null")
            << ", \"center\": " << JsonFloats(c.center, c.magnDetermined && c.magnExtended)
            << ", \"transform\": [";
  for (int row = 0; row < 3; ++row) {
    std::cout << (row ? ", " : "")
              << JsonFloats(c.transform[row], c.magnDetermined && c.magnExtended);
  }
  std::cout << "], \"min\": " << JsonFloats(c.magnMin, c.magnDetermined && !c.magnExtended)
            << ", \"max\": " << JsonFloats(c.magnMax, c.magnDetermined && !c.magnExtended)
            << ", \"spread\": " << JsonNumber(static_cast<float>(c.magnSpread), c.magnDetermined)
            << "}, \"verdicts\": {";
  bool first = true;
  for (const CheckRow& row : r.comparison.rows) {
    if (!row.verdict) continue;
    std::cout << (first ? "" : ", ") << JsonString(row.what) << ": "
              << JsonString(VerdictName(*row.verdict));
    first = false;
  }
  std::cout << "}, \"summary\": [";
  for (std::size_t i = 0; i < r.comparison.summary.size(); ++i) {
    std::cout << (i ? ", " : "") << JsonString(r.comparison.summary[i]);
  }
  std::cout << "], \"notes\": [";
  first = true;
  for (const auto* list : {&r.comparison.notes, &r.notes}) {
    for (const std::string& note : *list) {
      std::cout << (first ? "" : ", ") << JsonString(note);
      first = false;
    }
  }
  std::cout << "], \"dialect\": " << JsonString(r.dialect.name) << "}\n";
}

// The comparison as the window's table shows it: what, the board, ahrscope, the verdict.
void PrintCheckText(const CheckResult& r) {
  std::cout << "firmware dialect:   " << r.dialect.name << "\n"
            << "frames:             " << r.frames << " in "
            << FormatFixed(r.seconds, 6, 1, LocaleDecimalSeparator()) << " s\n";
  // Without a capture file there is nothing of ahrscope's to show beside the board's.
  const std::string oursHeading = r.compared ? "ahrscope" : "";
  std::size_t whatWidth = std::string_view("measure").size();
  std::size_t boardWidth = std::string_view("the board now").size();
  std::size_t oursWidth = oursHeading.size();
  for (const CheckRow& row : r.comparison.rows) {
    whatWidth = std::max(whatWidth, row.what.size());
    boardWidth = std::max(boardWidth, row.boardNow.size());
    if (r.compared) oursWidth = std::max(oursWidth, row.ahrscope.size());
  }
  auto line = [&](const std::string& what, const std::string& board, const std::string& ours,
                  const std::string& verdict) {
    std::string text = what + std::string(whatWidth - what.size() + 3, ' ') + board +
                       std::string(boardWidth - board.size() + 3, ' ') + ours;
    if (!verdict.empty()) {
      text += std::string(oursWidth - ours.size() + (r.compared ? 3 : 0), ' ') + verdict;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::cout << text << "\n";
  };
  line("measure", "the board now", oursHeading, "verdict");
  for (const CheckRow& row : r.comparison.rows) {
    line(row.what, row.boardNow, r.compared ? row.ahrscope : "",
         row.verdict ? VerdictName(*row.verdict) : "");
  }
  if (r.compared) {
    for (const std::string& summary : r.comparison.summary) std::cout << summary << "\n";
  } else {
    std::cout << "note: with the capture file (check FILE --extended) the check also says per "
                 "sensor whether the board applies ahrscope's calibration of it\n";
  }
  for (const std::string& note : r.comparison.notes) std::cout << "note: " << note << "\n";
  for (const std::string& note : r.notes) std::cout << "note: " << note << "\n";
}

// The calibration asked for with --extended, --standard or --refined; nothing when none was
// given, and an error when more than one was.
std::optional<SelectedCalibration> ChosenCalibration(const Arguments& args, bool& several) {
  const bool extended = args.Has("extended");
  const bool standard = args.Has("standard");
  const bool refined = args.Has("refined");
  several = extended + standard + refined > 1;
  if (extended) return SelectedCalibration::kExtended;
  if (standard) return SelectedCalibration::kStandard;
  if (refined) return SelectedCalibration::kRefined;
  return std::nullopt;
}

const char* CalibrationOption(SelectedCalibration selected) {
  switch (selected) {
    case SelectedCalibration::kStandard:
      return "--standard";
    case SelectedCalibration::kRefined:
      return "--refined";
    default:
      return "--extended";
  }
}

// The operand calibrated as the command asks: what ahrscope would give the board. Answers an
// exit status when the file cannot be used.
std::optional<int> CalibrationFromFile(const char* command, const Arguments& args,
                                       SelectedCalibration selected,
                                       std::optional<BoardCalibration>& board,
                                       FirmwareCalibration& calibration) {
  CalibrationSession session(nullptr, FitThreads::kOne);
  if (auto status = LoadAndCalibrate(command, args, session, board)) return status;
  if (!session.fitRefusal().empty()) return Fail(command, kExitJobFailed, session.fitRefusal());
  if (selected == SelectedCalibration::kRefined && !session.hasRefinedCalibration()) {
    return Fail(command, kExitJobFailed, "no refined calibration: " + session.refinedFit().status);
  }
  calibration = CalibrationToSend(session, board ? &*board : nullptr, selected);
  return std::nullopt;
}

// Collects raw and calibrated frames for `seconds` on a stopped stream and compares what the
// board applies with `ours`. Answers the error that ended it, empty when it ran.
std::string RunBoardCheck(BoardTalk& talk, double seconds, const FirmwareCalibration& ours,
                          CheckResult& result) {
  std::cerr << "Collecting raw and calibrated frames for "
            << FormatFixed(seconds, 6, 1, LocaleDecimalSeparator())
            << " s: turn the board, and hold it still for a few seconds...\n";
  const BothFrames frames = talk.CollectBothFrames(seconds);
  talk.StopOutput();
  if (talk.cancelled()) return "interrupted";
  if (!frames.synchronised) return "the board did not answer the synchronisation";
  if (frames.resynchronisations > 0) {
    result.notes.push_back("the stream slipped " + std::to_string(frames.resynchronisations) +
                           " times and was synchronised again");
  }
  if (frames.raw.empty()) return "no frames arrived";
  result.frames = static_cast<int>(frames.raw.size());
  result.seconds = seconds;
  result.check = CheckBoard(frames.raw, frames.calibrated);
  result.comparison =
      CompareBoardCheck(result.check, EstimateUnits(frames.raw), ours, LocaleDecimalSeparator());
  return {};
}

// A board that takes "#c" and holds exactly the firmware's defaults: values sent in an
// earlier connection may have been lost when its port opened.
bool HoldsFirmwareDefaults(const SettingsAnswer& answer) {
  return answer.settings && NotNumberEntries(*answer.settings).empty() &&
         SettingsMismatches(BoardSettings{}, *answer.settings).empty();
}

std::string ResetNote(const std::string& operand) {
  return "the board holds the firmware's defaults. Values sent with #c (ahrscope-cli send) "
         "last only until the board resets, and a board behind a USB serial adapter resets "
         "whenever a program opens its port, so a check in a later command finds them gone. "
         "'ahrscope-cli send " +
         (operand.empty() ? std::string("FILE") : operand) +
         " --extended --check' sends and checks in the same connection and shows what the "
         "board applies; to keep the values, paste the report's lines into the firmware and "
         "flash it";
}

int RunCheck(const Arguments& args) {
  double seconds = kDefaultCheckSeconds;
  if (args.Has("seconds")) {
    const std::optional<double> asked = ParseSeconds(args.Value("seconds"));
    if (!asked || *asked > 3600.0) {
      return args.UsageError("--seconds takes a duration above 0 seconds, at most 3600");
    }
    seconds = *asked;
  }
  bool several = false;
  const std::optional<SelectedCalibration> chosen = ChosenCalibration(args, several);
  if (several) return args.UsageError("give at most one of --extended, --standard and --refined");
  if (args.Operand().empty() && (chosen || args.Has("filter"))) {
    return args.UsageError("--extended, --standard, --refined and --filter need a FILE");
  }
  FirmwareCalibration ours;
  CheckResult result;
  result.compared = !args.Operand().empty();
  if (result.compared) {
    std::optional<BoardCalibration> board;
    if (auto status = CalibrationFromFile(
            "check", args, chosen.value_or(SelectedCalibration::kExtended), board, ours)) {
      return *status;
    }
  }

  CoreApplication();
  CatchInterrupts();
  BoardOnPort board("check", args.Values("port"));
  if (!board.Find()) return Fail("check", kExitJobFailed, NoBoardFound(args.Values("port")));
  if (Interrupted()) return Fail("check", kExitInterrupted, "interrupted");
  if (const std::string why = board.StopStream(); !why.empty()) {
    board.Leave();
    return Fail("check", kExitJobFailed, why);
  }
  BoardTalk& talk = board.talk();
  const SettingsAnswer answer = talk.AskSettings();
  if (answer.refused) {
    board.Leave();
    return Fail("check", kExitJobFailed, answer.error);
  }
  result.dialect = DialectOf(answer);
  if (answer.answered && !answer.settings) {
    PrintMessage("check", "warning: " + answer.error);
    talk.StopOutput();
  }
  if (answer.settings) {
    for (const std::string& entry : NotNumberEntries(*answer.settings)) {
      result.notes.push_back("the board holds a value that is not a number: " + entry);
    }
    if (HoldsFirmwareDefaults(answer)) result.notes.push_back(ResetNote(args.Operand()));
  }
  const std::string error = RunBoardCheck(talk, seconds, ours, result);
  board.Leave();
  if (error == "interrupted") return Fail("check", kExitInterrupted, error);
  if (!error.empty()) return Fail("check", kExitJobFailed, error);
  if (args.Has("json")) {
    PrintCheckJson(result);
  } else {
    PrintCheckText(result);
  }
  return kExitOk;
}

int RunSend(const Arguments& args) {
  bool several = false;
  const std::optional<SelectedCalibration> chosen = ChosenCalibration(args, several);
  if (!chosen || several) {
    return args.UsageError("give exactly one of --extended, --standard and --refined");
  }
  double seconds = kDefaultCheckSeconds;
  if (args.Has("seconds")) {
    const std::optional<double> asked = ParseSeconds(args.Value("seconds"));
    if (!args.Has("check")) return args.UsageError("--seconds is the check's: give --check too");
    if (!asked || *asked > 3600.0) {
      return args.UsageError("--seconds takes a duration above 0 seconds, at most 3600");
    }
    seconds = *asked;
  }
  std::optional<BoardCalibration> calibrated;
  FirmwareCalibration calibration;
  if (auto status = CalibrationFromFile("send", args, *chosen, calibrated, calibration)) {
    return *status;
  }
  if (calibrated) {
    // Only usable calibrations are sent; say which sensor keeps what the board has.
    if (!calibration.hasAccelerometer()) {
      PrintMessage("send",
                   "note: the accelerometer is not sent: " + calibrated->accelerometer.status);
    }
    if (!calibration.hasGyroscope()) {
      PrintMessage("send", "note: the gyroscope is not sent: " + calibrated->gyroscope.status);
    }
  }

  CoreApplication();
  CatchInterrupts();
  BoardOnPort board("send", args.Values("port"));
  if (!board.Find()) return Fail("send", kExitJobFailed, NoBoardFound(args.Values("port")));
  if (Interrupted()) return Fail("send", kExitInterrupted, "interrupted");
  if (const std::string why = board.StopStream(); !why.empty()) {
    board.Leave();
    return Fail("send", kExitJobFailed, why);
  }
  BoardTalk& talk = board.talk();
  const SendOutcome outcome = SendCalibration(talk, calibration);
  const std::string reportCommand =
      "ahrscope-cli report " + args.Operand() + " " + CalibrationOption(*chosen) + " --dialect ";
  if (outcome.interrupted) {
    board.Leave();
    return Fail(
        "send", kExitInterrupted,
        outcome.error + (outcome.values > 0 ? ": the board may hold the values that went out "
                                              "(ahrscope-cli check shows what it applies)"
                                            : ": the board's calibration is unchanged"));
  }
  if (!outcome.answered && !outcome.refused) {
    board.Leave();
    return Fail("send", kExitJobFailed,
                "the board does not answer #p: its firmware is older than 1.5.2 and takes a "
                "calibration only in its source; paste the lines of '" +
                    reportCommand + "define' into it and flash it");
  }
  if (!outcome.error.empty()) {
    board.Leave();
    if (outcome.valuesWentOut()) {
      // The board may hold some or all of them: saying "not sent" would be untrue.
      return Fail("send", kExitJobFailed,
                  std::to_string(outcome.values) +
                      " values went out to the board but could not be confirmed: " + outcome.error +
                      " (ahrscope-cli check shows what the board applies)");
    }
    return Fail("send", kExitJobFailed, "nothing was sent: " + outcome.error);
  }
  for (const std::string& line : outcome.mismatches) PrintMessage("send", line);
  for (const std::string& line : outcome.stillNotNumbers) {
    PrintMessage("send", "note: the board still holds a value that is not a number: " + line);
  }
  CheckResult result;
  std::string checkError;
  if (args.Has("check")) {
    result.dialect = {DialectName(FirmwareDialect::kVariable), true};
    result.compared = true;
    checkError = RunBoardCheck(talk, seconds, calibration, result);
  }
  board.Leave();
  const bool tookAll = outcome.mismatches.empty();
  if (tookAll) {
    std::cout << "The board took all " << outcome.values
              << " values. They last until the board resets (many adapters reset it when the\n"
                 "port opens): to keep them, paste the lines of\n"
                 "  "
              << reportCommand
              << "variable\n"
                 "into the firmware's source and flash it.\n";
  }
  // The check is printed also when values did not take: it shows what the board applies.
  if (args.Has("check")) {
    if (checkError == "interrupted") return Fail("send", kExitInterrupted, "check interrupted");
    if (checkError.empty()) {
      std::cout << (tookAll ? "\n" : "") << "The check, in the same connection:\n";
      PrintCheckText(result);
      std::cout.flush();
    } else if (tookAll) {
      return Fail("send", kExitJobFailed, "check: " + checkError);
    } else {
      PrintMessage("send", "check: " + checkError);
    }
  }
  if (!tookAll) {
    return Fail("send", kExitJobFailed,
                std::to_string(outcome.valuesNotTaken) + " of the " +
                    std::to_string(outcome.values) + " values did not take");
  }
  return kExitOk;
}

constexpr Option kPortOption = {"port", "DEVICE",
                                "try this device (repeatable); without it, every\n"
                                "serial port the system lists"};

constexpr Option kCheckOptions[] = {
    kPortOption,
    {"seconds", "S",
     "how long to collect frames (default 10); turn the board\n"
     "meanwhile, and hold it still for a few seconds"},
    {"json", "", "print one JSON object"},
    {"filter", "", "smooth single-sample glitches before fitting FILE",
     "With a capture FILE, compared with ahrscope's calibration of it"},
    {"extended", "", "the extended (ellipsoid) magnetometer calibration (default)"},
    {"standard", "", "the standard (per-axis minimum and maximum) one"},
    {"refined", "", "the refined one"},
};

constexpr Option kSendOptions[] = {
    kPortOption,
    {"filter", "", "smooth single-sample glitches before fitting"},
    kRateOption,
    {"extended", "", "send the extended (ellipsoid) magnetometer calibration"},
    {"standard", "", "send the standard (per-axis minimum and maximum) one"},
    {"refined", "", "send the refined one"},
    {"check", "",
     "then check the board in the same connection, as the check\n"
     "command does: what it applies against what was sent"},
    {"seconds", "S", "how long the check collects frames (default 10)"},
};

}  // namespace

const Command kCheckCommand = {
    "check",
    "check [--port DEVICE]... [--seconds S] [--json]\n"
    "[FILE.csv|FILE.float [--filter] [--extended | --standard | --refined]]",
    "show the calibration the board uses now and the quality it gives",
    "Finds the board (also one that another program left streaming binary frames),\n"
    "asks for the calibration it holds (which also tells the firmware's dialect),\n"
    "then compares its raw and calibrated frames for S seconds: the offsets and\n"
    "scales it applies in counts, the firmware's untouched defaults named, the\n"
    "spread of the calibrated magnitudes in % and the gyroscope at rest in deg/s,\n"
    "each with its verdict (good, fair, poor). With a capture FILE it says per\n"
    "sensor whether the board applies ahrscope's calibration of it. A board of\n"
    "1.5.2 or later that holds the firmware's defaults may have reset since values\n"
    "were sent: send --check sends and checks in one connection. The board is left\n"
    "streaming text angles, as after a reset, also after an error or Ctrl-C (exit\n"
    "status 130).",
    "capture file",
    kCheckOptions,
    RunCheck,
    true,
};

const Command kSendCommand = {
    "send",
    "send [--port DEVICE]... FILE.csv|FILE.float [--filter] [--rate HZ]\n"
    "(--extended | --standard | --refined) [--check [--seconds S]]",
    "write a calibration into the board's RAM (firmware 1.5.2 and later)",
    "Calibrates the file, writes every value into the board with #c commands\n"
    "and reads them back with #p; with --check it then checks the board as the\n"
    "check command does, in the same connection. Exits with status 1 when the\n"
    "board does not answer #p (older firmware: the lines of 'report FILE\n"
    "--extended --dialect define' go into its source), a value did not take or\n"
    "the read-back failed after the values went out (the board may then hold\n"
    "them). The values last until the board resets: paste the report's lines\n"
    "into the firmware to keep them. The board is left streaming text angles,\n"
    "also after an error or Ctrl-C (exit status 130).",
    "sample file or frame log",
    kSendOptions,
    RunSend,
};

}  // namespace ahrs::cli
