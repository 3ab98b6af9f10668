#include "sim/board_commands.h"

namespace ahrs::sim {

namespace {

// "#s" takes the next two bytes as its token, whatever they are.
constexpr std::size_t kSyncLength = 4;

}  // namespace

void CommandParser::Feed(const std::uint8_t* bytes, std::size_t count,
                         std::vector<BoardCommand>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    while (!Step(static_cast<char>(bytes[i]), out)) {
    }
  }
}

void CommandParser::Reset() {
  pending_.clear();
  number_.reset();
}

void CommandParser::TimeOut(std::vector<BoardCommand>& out) {
  if (number_) FinishNumber(out);
}

bool CommandParser::Step(char byte, std::vector<BoardCommand>& out) {
  if (number_) {
    if (number_->Take(byte)) {
      pending_.push_back(byte);
      return true;
    }
    FinishNumber(out);
    return false;
  }
  if (pending_.empty()) {
    if (byte == '#') pending_.assign(1, '#');
    return true;  // bytes between commands (line ends, noise) are skipped
  }
  pending_.push_back(byte);
  Examine(out);
  return true;
}

void CommandParser::Examine(std::vector<BoardCommand>& out) {
  // The letter after '#' is taken whatever it is; an unknown one ends the command.
  switch (pending_[1]) {
    case 'f':
      Emit(CommandKind::kSingleFrame, out);
      return;
    case 's':
      if (pending_.size() == kSyncLength) Emit(CommandKind::kSync, out);
      return;
    case 'o':
      ExamineOutput(out);
      return;
    case 'p':
      if (firmware_ == FirmwareVersion::k1_6) {
        Emit(CommandKind::kPrintCalibration, out);
      } else {
        pending_.clear();
      }
      return;
    case 'c':
      if (firmware_ == FirmwareVersion::k1_6) {
        ExamineCalibration();
      } else {
        pending_.clear();
      }
      return;
    default:
      pending_.clear();
      return;
  }
}

void CommandParser::ExamineOutput(std::vector<BoardCommand>& out) {
  if (pending_.size() < 3) return;
  switch (pending_[2]) {
    case 't':
      Emit(CommandKind::kOutputText, out);
      return;
    case 'b':
      Emit(CommandKind::kOutputAngles, out);
      return;
    case '1':
      Emit(CommandKind::kStreamOn, out);
      return;
    case '0':
      Emit(CommandKind::kStreamOff, out);
      return;
    case 's':
      if (pending_.size() == 5) {
        const char values = pending_[3];
        const char format = pending_[4];
        Emit(CommandKind::kOutputSensors, out);
        out.back().sensorValues = values;
        out.back().sensorFormat = format;
      }
      return;
    case 'e':
      if (pending_.size() < 4) return;
      switch (pending_[3]) {
        case '0':
          Emit(CommandKind::kErrorsOff, out);
          return;
        case '1':
          Emit(CommandKind::kErrorsOn, out);
          return;
        case 'c':
          Emit(CommandKind::kErrorCount, out);
          return;
        case 'm':
          if (firmware_ == FirmwareVersion::k1_6) {
            Emit(CommandKind::kMathErrorCount, out);
            return;
          }
          break;
        default:
          break;
      }
      pending_.clear();
      return;
    default:
      // The firmware's calibration-lines mode ("#oc", "#on") and generation 1.6's
      // "#ox" are not simulated; they leave the output as it was.
      pending_.clear();
      return;
  }
}

void CommandParser::ExamineCalibration() {
  if (pending_.size() < 3) return;
  const char group = pending_[2];
  const bool hasDetail = group == 'a' || group == 'm' || group == 't';
  if (!hasDetail && group != 'c' && group != 'g') {
    pending_.clear();
    return;
  }
  const std::size_t numberStarts = hasDetail ? 5 : 4;
  if (pending_.size() < numberStarts) return;
  setting_ = {group, pending_[3], hasDetail ? pending_[4] : '\0', 0.0f};
  number_.emplace();
}

void CommandParser::Emit(CommandKind kind, std::vector<BoardCommand>& out) {
  BoardCommand command{kind, pending_, 0, 0, {}};
  out.push_back(command);
  pending_.clear();
}

void CommandParser::FinishNumber(std::vector<BoardCommand>& out) {
  setting_.value = number_->Value();
  number_.reset();
  Emit(CommandKind::kSetCalibration, out);
  out.back().setting = setting_;
}

std::string SyncAnswerFor(const std::string& request) {
  return "#SYNCH" + request.substr(2) + "\r\n";
}

}  // namespace ahrs::sim
