#include "presentation/board_actions.h"

#include <chrono>

#include "workflow/report.h"

namespace ahrs::presentation {

BoardActions::BoardActions(DeviceLink& link, const CalibrationSession& session)
    : link_(link), session_(session) {}

const BoardCalibration* BoardActions::SessionBoardCalibration() {
  const FrameLog& frames = session_.frames();
  if (frames.empty()) {
    board_.reset();
    return nullptr;
  }
  // The same frames give the same calibration: a new capture or a rollback changes the
  // count or the times at the ends.
  if (!board_ || boardFrames_ != frames.size() || boardFirstTime_ != frames.front().t ||
      boardLastTime_ != frames.back().t) {
    board_ = CalibrateBoard(frames);
    boardFrames_ = frames.size();
    boardFirstTime_ = frames.front().t;
    boardLastTime_ = frames.back().t;
  }
  return &*board_;
}

std::vector<std::string> BoardActions::ReportLines(FirmwareDialect dialect) {
  std::vector<std::string> lines = FillReport(session_, dialect);
  if (const BoardCalibration* board = SessionBoardCalibration()) {
    const std::vector<std::string> more = BoardReport(*board, dialect);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

std::optional<std::string> BoardActions::ClipboardText(FirmwareDialect dialect) {
  return ReportClipboardText(session_, dialect, SessionBoardCalibration());
}

FirmwareCalibration BoardActions::ShownCalibration() {
  FirmwareCalibration calibration;
  const SelectedCalibration selected = session_.selectedCalibration();
  const bool magnetometer =
      selected != SelectedCalibration::kNone && session_.hasCalibration() &&
      (selected != SelectedCalibration::kRefined || session_.hasRefinedCalibration());
  const BoardCalibration* board = SessionBoardCalibration();
  if (magnetometer) return CalibrationToSend(session_, board, selected);
  if (board) {
    calibration.accelerometer = board->accelerometer;
    calibration.gyroscope = board->gyroscope;
  }
  return calibration;
}

std::optional<FirmwareDialect> BoardActions::BoardDialect() const {
  if (!link_.deviceFound()) return std::nullopt;
  switch (link_.boardAnswer().firmware) {
    case BoardFirmware::kAnswers:
      return FirmwareDialect::kVariable;
    case BoardFirmware::kSilent:
      return FirmwareDialect::kDefine;
    case BoardFirmware::kNotAsked:
    case BoardFirmware::kUnreadable:
      break;
  }
  return std::nullopt;
}

void BoardActions::AskBoardOnce() {
  if (link_.TalkRefusal().empty()) link_.AskBoardAnswer();
}

std::optional<BoardActions::Block> BoardActions::SendRefusal() {
  if (!link_.deviceFound()) return Block::kNoBoard;
  switch (link_.boardAnswer().firmware) {
    case BoardFirmware::kNotAsked:
      return Block::kNotAsked;
    case BoardFirmware::kSilent:
      return Block::kOldFirmware;
    case BoardFirmware::kUnreadable:
      return Block::kUnreadable;
    case BoardFirmware::kAnswers:
      break;
  }
  const FirmwareCalibration shown = ShownCalibration();
  if (!shown.magnetometerStandard && !shown.magnetometerEllipsoid && !shown.hasAccelerometer() &&
      !shown.hasGyroscope()) {
    return Block::kNothingToSend;
  }
  if (!link_.TalkRefusal().empty()) return Block::kBusy;
  return std::nullopt;
}

SendOutcome BoardActions::Send() {
  SendOutcome outcome;
  const FirmwareCalibration calibration = ShownCalibration();
  const bool talked =
      link_.TalkToBoard([&](BoardTalk& talk) { outcome = SendCalibration(talk, calibration); });
  if (!talked) outcome.error = link_.TalkRefusal();
  return outcome;
}

std::optional<BoardActions::Block> BoardActions::CheckRefusal() const {
  if (link_.mode() != OperatingMode::Calibration) return Block::kOtherMode;
  if (!link_.deviceFound()) return Block::kNoBoard;
  if (!link_.TalkRefusal().empty()) return Block::kBusy;
  return std::nullopt;
}

CheckOutcome BoardActions::Check(double seconds, const std::function<bool(double)>& progress) {
  using Clock = std::chrono::steady_clock;
  CheckOutcome outcome;
  std::optional<Clock::time_point> collecting;
  auto poll = [&] {
    const double elapsed =
        collecting ? std::chrono::duration<double>(Clock::now() - *collecting).count() : -1.0;
    return !progress || progress(elapsed);
  };
  BothFrames frames;
  bool cancelled = false;
  outcome.ran = link_.TalkToBoard(
      [&](BoardTalk& talk) {
        if (link_.boardAnswer().firmware == BoardFirmware::kNotAsked) {
          const SettingsAnswer answer = talk.AskSettings();
          if (talk.cancelled()) {
            cancelled = true;
            return;
          }
          link_.TakeBoardAnswer(answer);
          // An unreadable answer may still be on its way.
          if (answer.answered && !answer.settings) talk.StopOutput();
        }
        collecting = Clock::now();
        frames = talk.CollectBothFrames(seconds);
        cancelled = talk.cancelled();
      },
      poll);
  if (!outcome.ran) {
    outcome.error = link_.TalkRefusal();
    return outcome;
  }
  outcome.cancelled = cancelled;
  outcome.resynchronisations = frames.resynchronisations;
  outcome.frames = static_cast<int>(frames.raw.size());
  if (cancelled) {
    outcome.error = "The check was cancelled.";
  } else if (!frames.synchronised) {
    outcome.error = "The board did not answer the synchronisation.";
  } else if (frames.raw.empty()) {
    outcome.error = "No frames arrived.";
  } else {
    outcome.check = CheckBoard(frames.raw, frames.calibrated);
    outcome.units = EstimateUnits(frames.raw);
  }
  return outcome;
}

CheckComparison BoardActions::Compare(const CheckOutcome& outcome) {
  return CompareBoardCheck(outcome.check, outcome.units, ShownCalibration(),
                           session_.decimalSeparator());
}

}  // namespace ahrs::presentation
