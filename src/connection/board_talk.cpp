#include "connection/board_talk.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "connection/board_protocol.h"

namespace ahrs {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

constexpr std::string_view kStopOutput = "#o0";
constexpr std::string_view kPrintSettings = "#p";
constexpr std::string_view kBothOutput = "#osbb#o1";

// Far beyond anything a sensor reports (the magnetometer's overflow is 4096 counts, a
// newer board's field some 1000 mG): a value above it is bytes read out of step.
constexpr float kImplausibleReading = 1.0e5f;

bool Plausible(const RawFrame& frame) {
  for (const std::array<float, 3>* triple : {&frame.accel, &frame.magn, &frame.gyro}) {
    for (float v : *triple) {
      if (!std::isfinite(v) || std::fabs(v) > kImplausibleReading) return false;
    }
  }
  return true;
}

}  // namespace

bool AwaitBanner(SerialChannel& channel, int limitMs) {
  const Clock::time_point start = Clock::now();
  std::string window;
  std::uint8_t byte = 0;
  for (;;) {
    const int left = limitMs - MillisecondsSince(start);
    if (left <= 0 || !channel.WaitForBytes(1, left) || !channel.ReadByte(byte)) return false;
    window.push_back(static_cast<char>(byte));
    if (window.size() > board::kBanner.size()) window.erase(window.begin());
    if (window == board::kBanner) return true;
  }
}

BoardTalk::BoardTalk(SerialChannel& channel, std::function<void(std::string_view)> log,
                     BoardTalkTimings timings)
    : channel_(channel), log_(std::move(log)), timings_(timings) {}

void BoardTalk::Log(std::string_view text) const {
  if (log_) log_(text);
}

int BoardTalk::FindBoard(const std::vector<int>& ports) {
  for (int port : ports) {
    const std::string device = channel_.PortDeviceName(port);
    channel_.OpenPort(port);
    if (!channel_.IsPortOpen()) {
      const std::string reason = channel_.LastOpenError();
      if (!reason.empty()) Log("Cannot open " + device + ": " + reason + "\n");
      continue;
    }
    Log("Connecting to " + device + "... OK\nTrying to find AHRS RAZOR... ");
    // The same test as the link's scan: the text angle lines the board starts with. A board
    // that another program left streaming something else (its port's opening does not reset
    // it) is asked for them once; a port that sends nothing is not asked.
    if (channel_.WaitForBytes(board::kBannerBytes, board::kBannerWaitMs)) {
      bool found = channel_.ExpectAnswer(board::kBanner);
      if (!found) {
        channel_.PurgePort();
        found = Send(board::kTextOutput) && AwaitBanner(channel_, board::kBannerWaitMs);
      }
      if (found) {
        Log("OK\n");
        return port;
      }
    }
    Log("Failed\n");
    channel_.ClosePort();
  }
  return 0;
}

bool BoardTalk::Poll() {
  if (!cancelled_ && poll_ && !poll_()) cancelled_ = true;
  return !cancelled_;
}

bool BoardTalk::Wait(int count, int limitMs) {
  if (cancelled_) return false;
  if (!poll_ || limitMs <= kPollMs) return channel_.WaitForBytes(count, limitMs);
  const Clock::time_point start = Clock::now();
  for (;;) {
    const int left = limitMs - MillisecondsSince(start);
    if (channel_.WaitForBytes(count, std::clamp(left, 0, kPollMs))) return true;
    if (left <= kPollMs || !Poll()) return false;
  }
}

bool BoardTalk::ReadAvailable(std::string& text, int waitMs) {
  if (!Wait(1, waitMs)) return false;
  std::uint8_t byte = 0;
  do {
    if (!channel_.ReadByte(byte)) break;
    text.push_back(static_cast<char>(byte));
  } while (channel_.WaitForBytes(1, -1));
  return true;
}

bool BoardTalk::Send(std::string_view command) {
  writesRefused_ = !channel_.SendString(command);
  return !writesRefused_;
}

bool BoardTalk::StopOutput() {
  if (!Send(kStopOutput)) return false;
  const Clock::time_point start = Clock::now();
  std::string discarded;
  while (ReadAvailable(discarded, timings_.quietMs)) {
    discarded.clear();
    if (MillisecondsSince(start) > timings_.drainLimitMs) return false;
  }
  return channel_.IsPortOpen();
}

SettingsAnswer BoardTalk::AskSettings() {
  SettingsAnswer answer;
  if (!Send(kPrintSettings)) {
    // Whatever arrives now is not an answer: the question never reached the board.
    answer.refused = true;
    answer.error = "the port accepts no data: #p could not be sent";
    return answer;
  }
  const Clock::time_point start = Clock::now();
  std::string text;
  bool waitTold = false;  // a wait was said in the log, and its end is said too
  while (MillisecondsSince(start) < timings_.answerLimitMs) {
    const int quietMs = answer.answered ? timings_.answerRestQuietMs : timings_.answerQuietMs;
    const int left = timings_.answerLimitMs - MillisecondsSince(start);
    // A pause in the answer: most boards answer in one go, a slow one is waited for longer,
    // and the operator is told why nothing happens meanwhile.
    if (answer.answered && !waitTold && !Wait(1, timings_.answerQuietMs / 3)) {
      if (cancelled_) break;
      waitTold = true;
      Log("waiting up to " + std::to_string((std::min(quietMs, left) + 999) / 1000) +
          " s for the rest of the board's answer to #p... ");
    }
    if (!ReadAvailable(text, std::min(quietMs, left))) {
      if (answer.answered || cancelled_) break;
      // Silence: older firmware, which never answers, or a slow board that has not begun.
      if (!ReadAvailable(text, timings_.answerLateMs)) break;
      const int tenths = MillisecondsSince(start) / 100;
      waitTold = true;
      Log("the board began its answer to #p only after " + std::to_string(tenths / 10) + "." +
          std::to_string(tenths % 10) + " s (a slow board or link); reading it... ");
    }
    answer.answered = true;
    SettingsParse parse = ParseBoardSettings(text);
    if (parse.status == SettingsParseStatus::kOk) {
      if (waitTold) Log("OK\n");
      answer.settings = parse.settings;
      return answer;
    }
    if (parse.status == SettingsParseStatus::kMalformed) {
      if (waitTold) Log("failed\n");
      answer.error = "the board's calibration could not be read: " + parse.error;
      return answer;
    }
  }
  if (waitTold) Log("failed\n");
  if (answer.answered) {
    const SettingsParse parse = ParseBoardSettings(text);
    // Not one entry of the calibration, only what a streaming board sends: the board went on
    // with its stream rather than answering.
    answer.error = parse.entries == 0
                       ? "the board did not answer #p (it kept sending its stream)"
                       : "the board's calibration arrived incomplete: " + parse.error;
  }
  return answer;
}

bool BoardTalk::SendSetting(std::string_view command) {
  // The pause after a command is too short to be polled in: the poll is asked here instead.
  if (!Poll() || !Send(command)) return false;
  // Nothing is expected back; the wait only paces the commands.
  std::string unexpected;
  ReadAvailable(unexpected, timings_.commandPauseMs);
  return channel_.IsPortOpen();
}

bool BoardTalk::AwaitAnswer(std::string_view answer, int limitMs) {
  const Clock::time_point start = Clock::now();
  std::string window;
  std::uint8_t byte = 0;
  while (MillisecondsSince(start) < limitMs) {
    if (!Wait(1, limitMs - MillisecondsSince(start))) return false;
    if (!channel_.ReadByte(byte)) return false;
    window.push_back(static_cast<char>(byte));
    if (window.size() > answer.size()) window.erase(window.begin());
    // The byte after the answer is the first byte of a frame.
    if (window == answer) return true;
  }
  return false;
}

bool BoardTalk::Synchronise() {
  channel_.SendString(board::kSyncRequest);
  return AwaitAnswer(board::kSyncAnswer, timings_.syncLimitMs);
}

BothFrames BoardTalk::CollectBothFrames(double seconds) {
  BothFrames frames;
  channel_.SendString(kBothOutput);
  if (!Synchronise()) return frames;
  frames.synchronised = true;
  const Clock::time_point start = Clock::now();
  const int limitMs = static_cast<int>(seconds * 1000.0);
  std::array<unsigned char, kBothFrameBytes> bytes{};
  int polledAtMs = 0;
  while (MillisecondsSince(start) < limitMs && channel_.IsPortOpen()) {
    // Frames keep the waits short: the poll is asked here as well.
    if (MillisecondsSince(start) - polledAtMs >= kPollMs) {
      polledAtMs = MillisecondsSince(start);
      if (!Poll()) break;
    }
    if (!Wait(kBothFrameBytes, timings_.frameWaitMs)) {
      if (cancelled_) break;
      continue;
    }
    for (unsigned char& b : bytes) {
      std::uint8_t byte = 0;
      channel_.ReadByte(byte);
      b = byte;
    }
    RawFrame raw, calibrated;
    DecodeBothFrame(bytes.data(), MillisecondsSince(start) / 1000.0, raw, calibrated);
    // Only the raw half is judged: a board that holds "nan" or "ovf" computes calibrated
    // readings that are not numbers or huge, and a slip shifts both halves alike.
    if (Plausible(raw)) {
      frames.raw.push_back(raw);
      frames.calibrated.push_back(calibrated);
      continue;
    }
    ++frames.resynchronisations;
    if (!Synchronise()) break;
  }
  return frames;
}

bool BoardTalk::ResumeTextOutput() {
  if (!channel_.IsPortOpen() || !Send(board::kTextOutput)) return false;
  // Staying until the first angle line arrives also keeps the port open until the board has
  // read the command. Not through Wait: a cancelled conversation still leaves the board so.
  return AwaitBanner(channel_, timings_.syncLimitMs);
}

SendOutcome SendCalibration(BoardTalk& talk, const FirmwareCalibration& calibration) {
  SendOutcome outcome;
  // An interruption is told as one, with what had gone out: never as a board that is silent.
  auto interrupted = [&outcome](std::string where) {
    outcome.interrupted = true;
    outcome.error = std::move(where);
    return outcome;
  };
  const SettingsAnswer before = talk.AskSettings();
  outcome.answered = before.answered;
  outcome.refused = before.refused;
  if (!before.settings) {
    if (talk.cancelled()) return interrupted("interrupted before any value was sent");
    outcome.error =
        before.answered || before.refused ? before.error : "the board does not answer #p";
    return outcome;
  }
  const BoardCommands commands = MakeCalibrationCommands(*before.settings, calibration);
  if (!commands.error.empty()) {
    outcome.error = commands.error;
    return outcome;
  }
  const std::string total = std::to_string(commands.commands.size());
  talk.Log("Sending " + total + " values... ");
  for (const std::string& command : commands.commands) {
    if (!talk.SendSetting(command)) {
      talk.Log("failed\n");
      if (!talk.cancelled()) {
        outcome.error = "the board was lost while sending";
        return outcome;
      }
      return interrupted("interrupted while sending, after " + std::to_string(outcome.values) +
                         " of the " + total + " values");
    }
    ++outcome.values;
  }
  talk.Log("OK\nReading them back... ");
  talk.StopOutput();
  const SettingsAnswer after = talk.AskSettings();
  if (!after.settings) {
    talk.Log("failed\n");
    if (talk.cancelled()) {
      return interrupted("interrupted after all " + total + " values, before they were read back");
    }
    outcome.error = after.answered ? after.error : "the board did not answer #p after the values";
    return outcome;
  }
  talk.Log("OK\n");
  outcome.mismatches = SettingsMismatches(commands.expected, *after.settings);
  outcome.valuesNotTaken = CountValueMismatches(outcome.mismatches);
  outcome.stillNotNumbers = NotNumberEntries(*after.settings);
  return outcome;
}

}  // namespace ahrs
