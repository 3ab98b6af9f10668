#include "connection/frame_reader.h"

#include <algorithm>

namespace ahrs {

void FrameReader::Take(std::string_view bytes) {
  stream_.append(bytes);
  if (!bytes.empty()) bytesTaken_ = true;
}

FrameReader::ReadResult FrameReader::Read(std::size_t frameBytes, FrameSink& sink) {
  const bool bytesArrived = bytesTaken_;  // a silent board is the watchdog's
  bytesTaken_ = false;
  // Frames of one tick arrived over the time since the last one; each is given its share.
  const double batch = std::max<double>(1.0, static_cast<double>(stream_.size() / frameBytes));
  int inBatch = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::string_view rest = std::string_view(stream_).substr(pos);
    if (!awaitedAnswers_.empty()) {
      const AnswerAt at = FindAwaitedAnswer(rest, frameBytes);
      if (at == AnswerAt::kBoundary) {
        pos += awaitedAnswers_.front().size();  // every answer has the same length
        Confirmed(sink);
        continue;
      }
      // An answer inside what should be frames: the frames are read off their boundaries.
      if (at == AnswerAt::kInside) return {ReadEnd::kSlipped, Slip()};
      // Perhaps an answer's first bytes, perhaps a frame that begins like one: more bytes
      // decide.
      if (at == AnswerAt::kPerhaps) break;
    }
    if (rest.size() < frameBytes) break;
    ++framesSinceCheck_;
    const bool goOn = sink.Frame(rest.data(), std::min(1.0, ++inBatch / batch));
    pos += frameBytes;
    if (!goOn) {
      stream_.erase(0, pos);
      return {ReadEnd::kStopped};
    }
  }
  stream_.erase(0, pos);

  if (awaitedAnswers_.empty()) {
    if (++ticksSinceCheck_ >= kAlignmentCheckTicks) return {ReadEnd::kCheckDue};
  } else if (bytesArrived && ++checkTicksWaited_ > kAlignmentAnswerTicks) {
    // Frames kept coming and the answer did not, anywhere: the request or the answer was
    // lost (a slip inside the answer, a busy board). Wherever a later answer lands tells
    // whether the frames since the last confirmed boundary were in step; a board that
    // never answers is realigned.
    if (++missedChecks_ >= kAlignmentChecksMissed) return {ReadEnd::kSlipped, Slip()};
    return {ReadEnd::kCheckDue};
  }
  return {};
}

std::string FrameReader::RequestCheck() {
  // A token of its own each time, so a late answer to an earlier check is never taken for
  // this one.
  checkToken_ = checkToken_ >= 99 ? 10 : checkToken_ + 1;
  const std::string token = std::to_string(checkToken_);
  // Earlier requests stay awaited: their answers may still be on the way.
  awaitedAnswers_.push_back("#SYNCH" + token + "\r\n");
  checkTicksWaited_ = 0;
  ticksSinceCheck_ = 0;
  return "#s" + token + "\r\n";
}

FrameReader::AnswerAt FrameReader::FindAwaitedAnswer(std::string_view rest,
                                                     std::size_t frameBytes) const {
  bool inside = false;
  for (const std::string& answer : awaitedAnswers_) {
    if (rest.starts_with(answer)) return AnswerAt::kBoundary;
    if (rest.size() < answer.size() && std::string_view(answer).starts_with(rest)) {
      return AnswerAt::kPerhaps;
    }
    // Frames sent before the board read the request come first: an answer a whole number
    // of frames ahead is on a boundary still to be reached. Anywhere else it cuts a frame.
    for (std::size_t at = rest.find(answer); at != std::string_view::npos && !inside;
         at = rest.find(answer, at + 1)) {
      inside = at % frameBytes != 0;
    }
  }
  return inside ? AnswerAt::kInside : AnswerAt::kNone;
}

void FrameReader::Confirmed(FrameSink& sink) {
  awaitedAnswers_.clear();
  missedChecks_ = 0;
  framesSinceCheck_ = 0;
  sink.BoundaryConfirmed();
}

int FrameReader::Slip() {
  // Every frame since the last confirmed boundary may have been read across two frames.
  const int dropped = framesSinceCheck_;
  stream_.clear();
  awaitedAnswers_.clear();
  framesSinceCheck_ = 0;
  missedChecks_ = 0;
  return dropped;
}

void FrameReader::Restart() {
  stream_.clear();
  awaitedAnswers_.clear();
  ticksSinceCheck_ = 0;
  framesSinceCheck_ = 0;
  missedChecks_ = 0;
}

void FrameReader::DropHeld() {
  stream_.clear();
  awaitedAnswers_.clear();
}

}  // namespace ahrs
