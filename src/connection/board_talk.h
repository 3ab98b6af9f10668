#pragma once
// A conversation with the board outside the link's acquisition: find it on a port, stop
// its stream and drain what is still on the way, ask for the calibration it holds ("#p"),
// set values in its RAM ("#c"), collect raw and calibrated frames side by side ("#osbb")
// and leave it streaming text angles again, as it starts after a reset, so that the next
// program finds it. Blocking calls on one serial channel, from one thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_channel.h"
#include "workflow/board_settings.h"
#include "workflow/frame_log.h"

namespace ahrs {

// Waits of the conversation, in milliseconds.
struct BoardTalkTimings {
  int quietMs = 150;         // no byte for this long: the stream has stopped
  int drainLimitMs = 3000;   // a board that never falls quiet is given up on
  int answerQuietMs = 1500;  // "#p": no first byte for this long: the board may not answer
  // "#p" after that silence: listened for this much longer, so that a slow board (a busy
  // loop, a Bluetooth link) is not taken for older firmware, which never answers.
  int answerLateMs = 1500;
  // "#p" once the answer has begun: a slow board (a busy loop, a Bluetooth link) may pause
  // between its lines; a pause this long ends the wait for the rest.
  int answerRestQuietMs = 5000;
  int answerLimitMs = 15000;  // "#p": the whole answer
  int commandPauseMs = 20;    // after each "#c", so the board's 64-byte input never fills
  int syncLimitMs = 3000;     // the synchronisation answer
  int frameWaitMs = 500;      // the rest of a frame
};

// Reads what arrives until the board's banner ("#YPR") has come, for at most limitMs, past
// whatever was on its way before it (the rest of a binary stream the board was asked to
// leave). True when it came; the byte after it is the next one queued.
bool AwaitBanner(SerialChannel& channel, int limitMs);

// What the board said to "#p".
struct SettingsAnswer {
  bool answered = false;  // any byte came back: a 1.5.2+ board; silence is older firmware
  bool refused = false;   // the port took no data: "#p" never reached the board
  std::optional<BoardSettings> settings;  // a complete answer
  std::string error;                      // why an answer could not be read
};

// Raw and calibrated frames from "#osbb", the i-th of each from the same frame.
struct BothFrames {
  FrameLog raw;
  FrameLog calibrated;
  bool synchronised = false;   // the stream was brought into step at least once
  int resynchronisations = 0;  // frames out of step that made the stream be synchronised again
};

class BoardTalk {
 public:
  // `log` receives the progress ("Connecting to /dev/ttyUSB0... OK"), piece by piece.
  explicit BoardTalk(SerialChannel& channel, std::function<void(std::string_view)> log = {},
                     BoardTalkTimings timings = {});

  // Opens the ports in this order until one sends the board's banner; answers that port's
  // number, or 0 with the port closed.
  int FindBoard(const std::vector<int>& ports);
  // "#o0", then discards what arrives until the line is quiet. False when the port took
  // no data, the line never fell quiet or the port was lost.
  bool StopOutput();
  // The port refused the last command written to it.
  bool writesRefused() const { return writesRefused_; }
  // "#p" on a stopped stream.
  SettingsAnswer AskSettings();
  // One "#c" command (ended by '\n'), then a short pause. False without sending when the
  // conversation is cancelled.
  bool SendSetting(std::string_view command);
  // "#osbb#o1", synchronised, then frames for `seconds`. Frames whose raw readings cannot be
  // values the board sent (not finite or far beyond any sensor's range) mean the stream
  // slipped: they are dropped and the stream synchronised again. Calibrated readings are the
  // board's to compute: one holding "nan" or "ovf" computes readings that are no numbers.
  BothFrames CollectBothFrames(double seconds);
  // Text angles streaming, as after a reset; true once the first line has arrived. Done also
  // after the conversation was cancelled: it is how the board is left for the next program.
  bool ResumeTextOutput();

  // Called between slices of every wait (at most every kPollMs) so that a host can keep its
  // window alive; answering false cancels the conversation: the wait under way ends as if
  // nothing had come, and so do all later ones.
  void SetPoll(std::function<bool()> poll) { poll_ = std::move(poll); }
  bool cancelled() const { return cancelled_; }
  static constexpr int kPollMs = 50;

  void Log(std::string_view text) const;

 private:
  // The channel's wait, in slices with the poll between them.
  bool Wait(int count, int limitMs);
  bool Poll();
  // Reads what is queued into `text`; waits up to waitMs for the first byte.
  bool ReadAvailable(std::string& text, int waitMs);
  // Reads until `answer` has arrived (true) or limitMs passed.
  bool AwaitAnswer(std::string_view answer, int limitMs);
  bool Synchronise();

  SerialChannel& channel_;
  std::function<void(std::string_view)> log_;
  BoardTalkTimings timings_;
  // Sends a command and remembers whether the port took it.
  bool Send(std::string_view command);

  std::function<bool()> poll_;
  bool cancelled_ = false;
  bool writesRefused_ = false;
};

// What sending a calibration into a board's RAM came to.
struct SendOutcome {
  bool answered = false;                // the board answered "#p" before the values: 1.5.2 or later
  bool refused = false;                 // the port took no data: nothing reached the board
  bool interrupted = false;             // the conversation was cancelled; error says where
  std::string error;                    // why the values were not (all) sent or not read back
  std::size_t values = 0;               // "#c" commands sent
  std::vector<std::string> mismatches;  // values that read back otherwise, one line each
  std::size_t valuesNotTaken = 0;       // of `values`; the ellipsoid switch is not one of them
  // Values the read-back still shows as not numbers ("nan", "ovf"), one line each: those this
  // calibration does not set, and any it set that did not take (also among the mismatches).
  std::vector<std::string> stillNotNumbers;
  bool tookAll() const { return error.empty() && mismatches.empty() && values > 0; }
  // The error came after the first "#c" went out: the board may hold some or all of the new
  // values, unconfirmed.
  bool valuesWentOut() const { return !error.empty() && values > 0; }
};

// On a board whose stream is stopped: "#p", the "#c" commands that put `calibration` into
// it, "#p" again and the comparison. Leaves the stream stopped. Progress goes to the log
// ("Sending 21 values... OK").
SendOutcome SendCalibration(BoardTalk& talk, const FirmwareCalibration& calibration);

}  // namespace ahrs
