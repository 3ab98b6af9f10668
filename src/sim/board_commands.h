#pragma once
// The board's command reader, as the firmware's loop reads commands: a '#', one command
// letter, then as many bytes as that command takes, whatever they are (a '#' among them
// included), and for "#c" a number read as Arduino's parseFloat reads it. Bytes outside a
// command are skipped. Commands arrive split over reads or joined in one read in any way;
// the reader keeps what it has seen of a command between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board_firmware.h"

namespace ahrs::sim {

enum class CommandKind {
  kOutputText,        // "#ot": angles as text lines "#YPR=yaw,pitch,roll\r\n"
  kOutputAngles,      // "#ob": 12-byte binary angle frames
  kOutputSensors,     // "#os<values><format>": sensor frames, see BoardCommand
  kStreamOn,          // "#o1": continuous output
  kStreamOff,         // "#o0": output stops
  kErrorsOn,          // "#oe1"
  kErrorsOff,         // "#oe0"
  kErrorCount,        // "#oec": answer "#AMG-ERR:0,0,0\r\n"
  kMathErrorCount,    // "#oem" (1.6): answer "#MATH-ERR:0\r\n"
  kSingleFrame,       // "#f": one frame, also while streaming is off
  kSync,              // "#sXY": answer "#SYNCHXY\r\n"
  kPrintCalibration,  // "#p" (1.6): the calibration values
  kSetCalibration,    // "#c<group><axis>[<detail>]<number>" (1.6): one calibration value
};

struct BoardCommand {
  CommandKind kind;
  std::string text;  // the command as received, e.g. "#s00", "#caxm-260.5"
  // kOutputSensors: 'r'aw, 'c'alibrated or 'b'oth values, as 't'ext or 'b'inary. Another
  // letter leaves that setting as it was, as on the board ("#osrx" only selects raw values).
  char sensorValues = 0;
  char sensorFormat = 0;
  CalibrationSetting setting;  // kSetCalibration
};

class CommandParser {
 public:
  explicit CommandParser(FirmwareVersion firmware = FirmwareVersion::k1_4) : firmware_(firmware) {}

  // Appends every command completed by these bytes to out.
  void Feed(const std::uint8_t* bytes, std::size_t count, std::vector<BoardCommand>& out);
  // True while the firmware sits in a blocking read for the rest of a command; its loop
  // sends no frames meanwhile.
  bool InsideCommand() const { return pending_.size() >= 2; }
  // True while the number of a "#c" command is being read.
  bool ReadingNumber() const { return number_.has_value(); }
  // The number reader gives up after a second without a byte: the command ends with the
  // value read so far (0 when no digit came).
  void TimeOut(std::vector<BoardCommand>& out);
  void Reset();

 private:
  // Answers false when the byte ended a number and must be read again as a new byte.
  bool Step(char byte, std::vector<BoardCommand>& out);
  void Examine(std::vector<BoardCommand>& out);
  void ExamineOutput(std::vector<BoardCommand>& out);
  void ExamineCalibration();
  void Emit(CommandKind kind, std::vector<BoardCommand>& out);
  void FinishNumber(std::vector<BoardCommand>& out);

  FirmwareVersion firmware_;
  std::string pending_;
  CalibrationSetting setting_;
  std::optional<ArduinoFloatReader> number_;
};

// The answer to a synchronisation request "#sXY".
std::string SyncAnswerFor(const std::string& request);

}  // namespace ahrs::sim
