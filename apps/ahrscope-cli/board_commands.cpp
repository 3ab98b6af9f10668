// ahrscope-cli check / send: what the board's own calibration is, and putting a new one into
// its RAM. Both talk to the board directly, with its stream stopped, rather than through the
// link's acquisition.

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
#include "workflow/board_settings.h"
#include "workflow/firmware_lines.h"
#include "workflow/number_format.h"
#include "workflow/report.h"

namespace ahrs::cli {
namespace {

// The channel on the --port devices (tried in the order given) or the system's ports, and
// the board found on it.
struct BoardOnPort {
  std::unique_ptr<QtSerialChannel> channel;
  std::unique_ptr<BoardTalk> talk;
  int port = 0;

  explicit BoardOnPort(const std::vector<std::string>& devices)
      : channel(devices.empty() ? std::make_unique<QtSerialChannel>()
                                : std::make_unique<QtSerialChannel>(devices)),
        talk(std::make_unique<BoardTalk>(*channel, [](std::string_view text) {
          std::cerr << text;
          std::cerr.flush();
        })) {}

  bool Find() {
    std::vector<int> ports;
    for (int n = 1; n <= board::kHighestPort; ++n) {
      if (!channel->PortDeviceName(n).empty()) ports.push_back(n);
    }
    port = talk->FindBoard(ports);
    return port != 0;
  }
};

// 9 significant digits, always a point.
std::string Triple(const std::array<float, 3>& v) {
  return FormatSourceNumber(v[0]) + "  " + FormatSourceNumber(v[1]) + "  " +
         FormatSourceNumber(v[2]);
}

std::string Triple(const std::array<double, 3>& v) {
  return Triple(std::array<float, 3>{static_cast<float>(v[0]), static_cast<float>(v[1]),
                                     static_cast<float>(v[2])});
}

std::string JsonFloats(const std::array<float, 3>& v, bool known) {
  return JsonTriple(v[0], v[1], v[2], known);
}

void PrintCheckJson(const BoardCheck& c, const char* dialect) {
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
            << "}, \"dialect\": " << JsonString(dialect) << "}\n";
}

void PrintCheckText(const BoardCheck& c, const char* dialect, int frames) {
  const std::string separator = LocaleDecimalSeparator();
  auto untouched = [](bool defaults) { return defaults ? "  (the firmware's defaults)" : ""; };
  std::cout << "firmware dialect:   " << dialect << "\n"
            << "frames:             " << frames << "\n"
            << "the board now:\n";
  if (c.accelDetermined) {
    std::cout << "accel offset:       " << Triple(c.accelOffset) << untouched(c.accelDefaults)
              << "\n"
              << "accel scale:        " << Triple(c.accelScale) << "\n"
              << "accel spread:       " << FormatPercent(c.accelSpread, separator)
              << " of |a| when still\n";
  } else {
    std::cout << "accelerometer:      not determined\n";
  }
  std::cout << "gyroscope offset:   " << Triple(c.gyroOffset) << untouched(c.gyroDefaults) << "\n";
  if (c.gyroDetermined) {
    std::cout << "gyro mean at rest:  " << Triple(c.gyroMeanAtRest) << "\n";
  }
  if (!c.magnDetermined) {
    std::cout << "magnetometer:       not determined\n";
  } else if (c.magnExtended) {
    std::cout << "magn center:        " << Triple(c.center) << "\n";
    for (int row = 0; row < 3; ++row) {
      std::cout << (row == 0 ? "magn transform:     " : "                    ")
                << Triple(c.transform[row]) << "\n";
    }
  } else {
    std::cout << "magn min:           " << Triple(c.magnMin) << untouched(c.magnDefaults) << "\n"
              << "magn max:           " << Triple(c.magnMax) << "\n";
  }
  if (c.magnDetermined) {
    std::cout << "magn spread:        " << FormatPercent(c.magnSpread, separator) << " of |m|\n";
  }
  for (const std::string& note : c.notes) std::cout << "note: " << note << "\n";
}

int RunCheck(const Arguments& args) {
  const std::optional<double> seconds = ParseSeconds(args.Value("seconds"));
  if (!args.Has("seconds") || !seconds) {
    return args.UsageError("--seconds takes a duration above 0 seconds");
  }
  CoreApplication();
  BoardOnPort board(args.Values("port"));
  if (!board.Find()) return Fail("check", kExitJobFailed, "no board found");
  BoardTalk& talk = *board.talk;
  talk.StopOutput();
  const SettingsAnswer answer = talk.AskSettings();
  // A board that answers in the firmware's format is 1.5.2 or later; one that says nothing
  // is older; anything else leaves the generation open.
  const char* dialect = answer.settings   ? DialectName(FirmwareDialect::kVariable)
                        : answer.answered ? "unknown"
                                          : DialectName(FirmwareDialect::kDefine);
  if (answer.answered && !answer.settings) {
    PrintMessage("check", "warning: " + answer.error);
    talk.StopOutput();
  }
  std::cerr << "Collecting raw and calibrated frames for " << args.Value("seconds") << " s...\n";
  const BothFrames frames = talk.CollectBothFrames(*seconds);
  talk.StopOutput();
  talk.ResumeTextOutput();
  if (!frames.synchronised) {
    return Fail("check", kExitJobFailed, "the board did not answer the synchronisation");
  }
  if (frames.resynchronisations > 0) {
    PrintMessage("check", "note: the stream slipped " + std::to_string(frames.resynchronisations) +
                              " times and was synchronised again");
  }
  if (frames.raw.empty()) return Fail("check", kExitJobFailed, "no frames arrived");
  const BoardCheck check = CheckBoard(frames.raw, frames.calibrated);
  if (args.Has("json")) {
    PrintCheckJson(check, dialect);
  } else {
    PrintCheckText(check, dialect, static_cast<int>(frames.raw.size()));
  }
  return kExitOk;
}

int RunSend(const Arguments& args) {
  const bool extended = args.Has("extended");
  const bool standard = args.Has("standard");
  const bool refined = args.Has("refined");
  if (extended + standard + refined != 1) {
    return args.UsageError("give exactly one of --extended, --standard and --refined");
  }
  const SelectedCalibration selected = extended   ? SelectedCalibration::kExtended
                                       : standard ? SelectedCalibration::kStandard
                                                  : SelectedCalibration::kRefined;
  CalibrationSession session;
  std::optional<BoardCalibration> calibrated;
  if (auto status = LoadAndCalibrate("send", args, session, calibrated)) return *status;
  if (!session.fitRefusal().empty()) return Fail("send", kExitJobFailed, session.fitRefusal());
  if (refined && !session.hasRefinedCalibration()) {
    return Fail("send", kExitJobFailed, "no refined calibration: " + session.refinedFit().status);
  }
  const FirmwareCalibration calibration =
      CalibrationToSend(session, calibrated ? &*calibrated : nullptr, selected);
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
  BoardOnPort board(args.Values("port"));
  if (!board.Find()) return Fail("send", kExitJobFailed, "no board found");
  BoardTalk& talk = *board.talk;
  talk.StopOutput();
  const SendOutcome outcome = SendCalibration(talk, calibration);
  talk.ResumeTextOutput();
  if (!outcome.answered) {
    return Fail("send", kExitJobFailed,
                "the board does not answer #p: its firmware is older than 1.5.2 and takes a "
                "calibration only in its source; paste the lines of 'report --dialect define' "
                "instead");
  }
  if (!outcome.error.empty()) return Fail("send", kExitJobFailed, outcome.error);
  for (const std::string& line : outcome.mismatches) PrintMessage("send", line);
  if (!outcome.mismatches.empty()) {
    return Fail("send", kExitJobFailed,
                std::to_string(outcome.mismatches.size()) + " of the values did not take");
  }
  std::cout << "The board took all " << outcome.values
            << " values. They last until the board resets (many adapters reset it when the\n"
               "port opens): to keep them, paste the lines of\n"
               "  ahrscope-cli report "
            << args.Operand() << " "
            << (extended   ? "--extended"
                : standard ? "--standard"
                           : "--refined")
            << " --dialect variable\n"
               "into the firmware's source and flash it.\n";
  return kExitOk;
}

constexpr Option kPortOption = {"port", "DEVICE",
                                "try this device (repeatable); without it, every\n"
                                "serial port the system lists"};

constexpr Option kCheckOptions[] = {
    kPortOption,
    {"seconds", "S",
     "how long to collect frames; turn the board meanwhile,\n"
     "and hold it still for a few seconds"},
    {"json", "", "print one JSON object"},
};

constexpr Option kSendOptions[] = {
    kPortOption,
    {"filter", "", "smooth single-sample glitches before fitting"},
    kRateOption,
    {"extended", "", "send the extended (ellipsoid) magnetometer calibration"},
    {"standard", "", "send the standard (per-axis minimum and maximum) one"},
    {"refined", "", "send the refined one"},
};

}  // namespace

const Command kCheckCommand = {
    "check",
    "check [--port DEVICE]... --seconds S [--json]",
    "show the calibration the board uses now and the quality it gives",
    "Finds the board, asks for the calibration it holds (which also tells the\n"
    "firmware's dialect), then compares its raw and calibrated frames for S\n"
    "seconds: the offsets and scales it applies, the firmware's untouched\n"
    "defaults named, and the spread of the calibrated magnitudes. The board is\n"
    "left streaming text angles, as after a reset.",
    nullptr,
    kCheckOptions,
    RunCheck,
};

const Command kSendCommand = {
    "send",
    "send [--port DEVICE]... FILE.csv|FILE.float [--filter] [--rate HZ]\n"
    "(--extended | --standard | --refined)",
    "write a calibration into the board's RAM (firmware 1.5.2 and later)",
    "Calibrates the file, writes every value into the board with #c commands\n"
    "and reads them back with #p. Exits with status 1 when the board does not\n"
    "answer #p (older firmware) or a value did not take. The values last until\n"
    "the board resets: paste the report's lines into the firmware to keep them.",
    "sample file or frame log",
    kSendOptions,
    RunSend,
};

}  // namespace ahrs::cli
