#pragma once
// What the windows do with the board beyond the link's acquisition: the report in the
// board's dialect with the accelerometer's and gyroscope's lines, sending the shown
// calibration into the board's RAM, and checking the calibration the board applies. No Qt
// widgets: the report window and the check window show what these answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/board_talk.h"
#include "connection/device_link.h"
#include "workflow/board_calibration.h"
#include "workflow/board_check_report.h"
#include "workflow/board_settings.h"
#include "workflow/calibration_session.h"
#include "workflow/firmware_lines.h"

namespace ahrs::presentation {

// What a check of the board brought.
struct CheckOutcome {
  bool ran = false;        // the board was talked to
  bool cancelled = false;  // the operator or a disconnect ended it early
  std::string error;       // why there is nothing to show
  int frames = 0;
  int resynchronisations = 0;
  BoardCheck check;
  BoardUnits units;
};

class BoardActions {
 public:
  BoardActions(DeviceLink& link, const CalibrationSession& session);

  // The accelerometer and gyroscope calibration of the session's frames (whole-board
  // frames of the capture); null when it has none. Computed once per set of frames.
  const BoardCalibration* SessionBoardCalibration();

  // The report's lines: the magnetometer's, then the accelerometer's and the gyroscope's
  // when the session has frames; and the source lines among them for the clipboard.
  std::vector<std::string> ReportLines(FirmwareDialect dialect);
  std::optional<std::string> ClipboardText(FirmwareDialect dialect);
  // The calibration the report shows, as it would be sent.
  FirmwareCalibration ShownCalibration();

  // The connected board's dialect once its "#p" answer is known.
  std::optional<FirmwareDialect> BoardDialect() const;
  bool connected() const { return link_.deviceFound(); }
  // What the connected board answered to "#p" (kNotAsked without a board).
  BoardFirmware Firmware() const {
    return link_.deviceFound() ? link_.boardAnswer().firmware : BoardFirmware::kNotAsked;
  }
  // A board is connected, not asked yet, and free to be asked.
  bool CanAsk() const {
    return Firmware() == BoardFirmware::kNotAsked && link_.TalkRefusal().empty();
  }
  // Asks "#p" unless this connection has its answer (a 1.4 board's silence costs a wait,
  // with the window kept alive meanwhile).
  void AskBoardOnce();

  // Why Send to board is not possible now; nothing when it is.
  enum class Block {
    kNoBoard,        // no board connected
    kNotAsked,       // its answer to "#p" is not known yet
    kOldFirmware,    // it does not answer "#p": generation 1.4
    kUnreadable,     // its answer could not be read
    kNothingToSend,  // no calibration shown
    kBusy,           // a capture or another conversation is under way
    kOtherMode,      // Check needs mode Calibration
  };
  std::optional<Block> SendRefusal();
  // Writes ShownCalibration() with "#c" and reads it back with "#p".
  SendOutcome Send();

  // Why Check the board is not possible now; nothing when it is.
  std::optional<Block> CheckRefusal() const;
  // Collects raw and calibrated frames for `seconds` (asking "#p" first when this
  // connection has not). `progress` hears the seconds collected so far (negative while the
  // board is asked) between waits; answering false cancels.
  CheckOutcome Check(double seconds, const std::function<bool(double)>& progress);
  // The check against ShownCalibration().
  CheckComparison Compare(const CheckOutcome& outcome);

 private:
  DeviceLink& link_;
  const CalibrationSession& session_;
  std::optional<BoardCalibration> board_;
  std::size_t boardFrames_ = 0;
  double boardFirstTime_ = 0.0, boardLastTime_ = 0.0;
};

}  // namespace ahrs::presentation
