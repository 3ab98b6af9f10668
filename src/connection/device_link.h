#pragma once
// The link to the board: the port scan that finds it, the output-mode commands and the
// stream synchronisation, the 50 ms acquisition tick that feeds the frame reader and takes
// its frames, and the once-a-second watchdog. Single-threaded: every call comes from the
// user-interface thread, and the only re-entry is through LinkObserver::LetPendingEventsRun
// during a connect.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "connection/board_talk.h"
#include "connection/frame_reader.h"
#include "connection/link_observer.h"
#include "connection/link_timer_switch.h"
#include "connection/status_overlay.h"
#include "maths/calibration.h"
#include "workflow/calibration_session.h"
#include "workflow/operating_mode.h"

namespace ahrs {

class SerialChannel;

// The longest time that the raw frames read in one tick are spread over (a tick and a half).
inline constexpr double kMostFrameSpreadSeconds = 0.075;
inline constexpr int kResyncsBeforeFailure = 3;  // failed realignments that end a capture

// Squared lengths below this count as a reading with no direction.
inline constexpr long double kNearZeroSquaredLength = 1e-5L;

// What the board held said to "#p", asked once per connection.
enum class BoardFirmware {
  kNotAsked,    // not asked yet (or no board)
  kAnswers,     // 1.5.2 or later: it printed its calibration
  kSilent,      // generation 1.4: no answer
  kUnreadable,  // it answered, but not in the firmware's format
};

struct BoardAnswer {
  BoardFirmware firmware = BoardFirmware::kNotAsked;
  std::optional<BoardSettings> settings;  // with kAnswers: the calibration in its RAM then
  std::string error;                      // with kUnreadable: why
};

// The waits of the link's conversations: the board answers "#p" within a few frame times, so
// a 1.4 board's silence is taken as such sooner than on the command line.
inline constexpr BoardTalkTimings kLinkTalkTimings{.answerQuietMs = 700, .answerLimitMs = 4000};

class DeviceLink : private StatusOverlayObserver {
 public:
  // `observer` may be null: nothing is told.
  DeviceLink(SerialChannel& channel, CalibrationSession& session, LinkObserver* observer,
             LinkTimerSwitch& timers);
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // --- operator actions ---
  // The Connect/Disconnect toggle. A press while a scan runs (seen at one of the scan's
  // pending-event points) cancels the scan after the port being tried and disconnects.
  void ToggleConnection();
  // The operator chose a mode: the next tick resynchronises with the new mode's output
  // commands.
  void SelectMode(OperatingMode mode);
  // The main window became active (first shown, or back from another window of this
  // program): re-applies the mode, so the next tick resynchronises; acquisition timer on
  // only with a board.
  void WindowActivated();

  // --- conversations with the board ---
  // Why a conversation cannot start now (no board, a scan or a capture running, one already
  // under way); empty when it can.
  std::string TalkRefusal() const;
  // Pauses acquisition, stops the board's output and drains it, runs `conversation`, then
  // lets the next tick resynchronise in the present mode. While it runs, pending events run
  // between the waits (so the window stays alive) and `poll` is asked whether to go on.
  // A Disconnect pressed meanwhile cancels it and disconnects once it has ended. False when
  // refused (TalkRefusal()).
  bool TalkToBoard(const std::function<void(BoardTalk&)>& conversation,
                   const std::function<bool()>& poll = {});
  // Ends the conversation under way at its next wait.
  void CancelTalk() { talkCancelled_ = true; }
  bool talking() const { return talking_; }
  // Asks "#p" unless this connection has asked already; announces the answer. False when
  // the board could not be asked now.
  bool AskBoardAnswer();
  const BoardAnswer& boardAnswer() const { return boardAnswer_; }
  // Takes an answer that a conversation got (Check asks "#p" too) as this connection's.
  void TakeBoardAnswer(const SettingsAnswer& answer);

  // --- timer handlers ---
  void AcquisitionTick();                   // acquisition tick, every 50 ms
  void WatchdogTick();                      // watchdog, every 1000 ms
  void FadeTick() { overlay_.FadeTick(); }  // status fade, every 20 ms

  // --- connect procedure ---
  void SetConnection(bool on);
  // Tries port numbers from the highest down to 1; true when one answered and synchronised.
  // When none did, the log of the tries stays under "Disconnected" (or says that there is
  // no serial port at all), so the operator sees why.
  // The preferred device, when a candidate names it, is tried before all the others.
  bool ScanPorts();
  // True when the board was found and synchronised on port n (the scan stops there). Before
  // a device is opened, pending input runs, so a cancelling press is seen in time.
  // Ports that exist are counted into `devicesMet`.
  bool TryPort(int portNumber, int& devicesMet);
  // Sends the mode's output commands and the synchronisation request, and aligns on the
  // answer. True when the next byte queued is the first byte of a frame.
  bool SynchroniseStream();

  // --- readings ---
  // Counts an implausible reading into motionFaults: a turn of more than 90 degrees from the
  // reading tested before (also when either has no direction), and a near-zero length.
  void CheckSample(float x, float y, float z);
  // Tests the reading once more, then announces it: the attitude in mode Test, the
  // magnetometer reading in mode Calibration.
  void UpdateReadout(float r1, float r2, float r3);

  // The device the next scan tries first: the one that answered last (each successful
  // connect sets it), remembered between runs by the window. A device that is not among
  // the candidates changes nothing.
  void SetPreferredDevice(std::string device) { preferredDevice_ = std::move(device); }
  const std::string& preferredDevice() const { return preferredDevice_; }

  // --- state ---
  void SetObserver(LinkObserver* observer) { observer_ = observer; }
  StatusOverlay& statusLog() { return overlay_; }
  const StatusOverlay& statusLog() const { return overlay_; }
  OperatingMode mode() const { return mode_; }
  LinkPhase phase() const { return phase_; }
  // A connect was asked for and not ended: scanning, or holding the board.
  bool connectRequested() const { return phase_ == LinkPhase::kScanning || deviceFound(); }
  bool deviceFound() const {
    return phase_ == LinkPhase::kConnected || phase_ == LinkPhase::kSynchronised;
  }
  bool streamSynced() const { return phase_ == LinkPhase::kSynchronised; }
  // A scan is on the stack (also once cancelled, until it has wound up).
  bool scanning() const {
    return phase_ == LinkPhase::kScanning || phase_ == LinkPhase::kScanEnding;
  }
  bool tickBusy() const { return tickBusy_; }
  std::int32_t framesThisSecond() const { return framesThisSecond_; }
  std::int32_t motionFaults() const { return motionFaults_; }
  // Angle frames of this watchdog second whose values no board sends (mode Test).
  std::int32_t badAngleFrames() const { return badAngleFrames_; }
  // Times the stream was found out of step by an alignment check since the link was made.
  int slips() const { return slips_; }
  // The device whose board gave its banner in the last scan but then did not synchronise;
  // empty when none did.
  const std::string& unsynchronisedBoard() const { return unsynchronisedBoard_; }
  // The port refused the last command written to it.
  bool writesRefused() const { return writesRefused_; }
  const Attitude& lastAngles() const { return lastAngles_; }
  const MagSample& lastMagReading() const { return lastMagReading_; }
  const MagSample& previousVector() const { return previousVector_; }

 private:
  void StatusOverlayChanged() override {
    if (observer_) observer_->StatusLogChanged();
  }
  void SwitchFadeTimer(bool on) override { timers_.SwitchFade(on); }
  // The port number whose device is `device` (the same name, or a link to the same device
  // file); 0 when none.
  int PortNumberOf(const std::string& device) const;
  // The one place the phase changes: tells the observer once.
  void Transition(LinkPhase next);
  // The stream is out of step (a mode change, a broken stream): the next tick realigns.
  void MarkUnsynchronised();
  void ApplyMode(OperatingMode mode);
  void LetPendingEventsRun() {
    if (observer_) observer_->LetPendingEventsRun();
  }
  void ForgetBoardAnswer();
  void DrainAngleFrames();
  void DrainRawFrames();
  // Moves what is queued into the reader, waiting at most the frame wait for a frame's rest.
  void TakeQueuedBytes(int frameBytes);
  // Hands each whole frame read to `handle`, checkpoints the capture where the reader
  // confirms a boundary, and acts on what the read ends with (a check due, a slip).
  template <typename HandleFrame>
  void ReadFrames(int frameBytes, HandleFrame handle);
  // Sends one command; a refusal is remembered for the log ("the port accepts no data").
  bool Send(std::string_view command);
  // Undoes the `dropped` frames since the last confirmed boundary, says so, and realigns.
  void StreamSlipped(int dropped);

  SerialChannel& channel_;
  CalibrationSession& session_;
  LinkObserver* observer_;
  LinkTimerSwitch& timers_;
  StatusOverlay overlay_;

  OperatingMode mode_ = OperatingMode::Test;
  LinkPhase phase_ = LinkPhase::kIdle;
  bool tickBusy_ = false;  // re-entry guard: a tick that lets events run is not re-entered
  std::string preferredDevice_;

  Attitude lastAngles_;
  MagSample lastMagReading_;
  MagSample previousVector_;  // shared by both modes, never reset
  std::int32_t framesThisSecond_ = 0;
  std::int32_t motionFaults_ = 0;
  std::int32_t badAngleFrames_ = 0;

  FrameReader reader_;
  int failedResyncs_ = 0;       // realignments in a row that failed during a capture
  bool writesRefused_ = false;  // the last command was refused by the port
  std::string unsynchronisedBoard_;
  bool writesRefusalShown_ = false;  // ... and the log says so
  int slips_ = 0;
  CaptureCheckpoint confirmed_;  // the capture as of the last confirmed boundary
  BoardAnswer boardAnswer_;
  bool talking_ = false;
  bool talkCancelled_ = false;
  bool disconnectAfterTalk_ = false;  // Disconnect was pressed during a conversation
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  double lastRawTick_ = 0.0;  // seconds since epoch_ of the last tick that read raw frames
};

}  // namespace ahrs
