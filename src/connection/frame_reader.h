#pragma once
// The reader of the board's binary stream: it takes the bytes read off the port and gives
// whole frames, the boundaries that the board's answers to alignment checks confirm, and the
// slips that show frames were read off their boundaries. It knows no port, no timer and no
// session: the link feeds it once a tick and acts on what it says.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ahrs {

// While frames stream, the link asks the board for a synchronisation token every so many
// ticks; the board answers between two frames, so an answer found anywhere else (or not at
// all while frames keep coming) means frames were read off their boundaries.
inline constexpr int kAlignmentCheckTicks = 40;  // 2 s at 50 ms
// 3 s of frames without the answer: at the line's limit the board's answer queues behind
// more than a second of frames.
inline constexpr int kAlignmentAnswerTicks = 60;
inline constexpr int kAlignmentChecksMissed = 3;  // unanswered checks in a row: realign

// What the reader hands on, in stream order.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One whole frame; `share` (0..1] is its place among the frames held at this read, so
  // their arrival times can be spread over the tick. False stops the read: the frame's
  // handling ended the stream.
  virtual bool Frame(const char* bytes, double share) = 0;
  // An alignment answer came on the boundary after the frames handed so far: they were in
  // step, and what they fed stands.
  virtual void BoundaryConfirmed() = 0;
};

class FrameReader {
 public:
  enum class ReadEnd {
    kRead,      // every whole frame held was handed on; nothing else to do
    kCheckDue,  // as kRead, and an alignment check is due: send RequestCheck()'s command
    kStopped,   // the sink stopped the read: the stream ended, nothing more is scheduled
    kSlipped,   // the stream is out of step: the reader has let it go (Slip), realign
  };
  struct ReadResult {
    ReadEnd end = ReadEnd::kRead;
    int dropped = 0;  // with kSlipped: frames handed on since the last confirmed boundary
  };

  // Bytes read off the port, in order.
  void Take(std::string_view bytes);
  // Bytes held and not yet handed on (frames, an answer, a frame's beginning).
  std::size_t held() const { return stream_.size(); }
  // One tick's read: hands each whole frame held to `sink`, taking an awaited alignment
  // answer out where it arrives, and says whether a check is due or the stream slipped.
  // Frames are `frameBytes` long.
  ReadResult Read(std::size_t frameBytes, FrameSink& sink);
  // Registers the answer of a new alignment check and gives the command that asks for it.
  std::string RequestCheck();
  // Lets go of the stream out of step: what is held, the checks awaited. Gives the number
  // of frames handed on since the last confirmed boundary, which the caller must undo.
  int Slip();
  // The stream is in step from here (the board has just synchronised): nothing held,
  // nothing awaited, the check schedule starts again.
  void Restart();
  // Forgets what is held and the checks awaited (the board is about to be talked to).
  void DropHeld();

 private:
  enum class AnswerAt { kNone, kBoundary, kPerhaps, kInside };
  // Where an awaited answer is in `rest`: at its start, perhaps begun at its end, or off
  // the frames' boundaries further on.
  AnswerAt FindAwaitedAnswer(std::string_view rest, std::size_t frameBytes) const;
  void Confirmed(FrameSink& sink);

  std::string stream_;       // bytes taken and not yet handed on
  bool bytesTaken_ = false;  // bytes came since the last read (a silent board is not a miss)
  // Answers of the alignment checks asked for since the last confirmed boundary.
  std::vector<std::string> awaitedAnswers_;
  int checkToken_ = 9;  // tokens run 10..99: two characters, as the board reads them
  int ticksSinceCheck_ = 0;
  int checkTicksWaited_ = 0;
  int framesSinceCheck_ = 0;  // frames handed on since the last confirmed boundary
  int missedChecks_ = 0;      // checks in a row whose answer never came
};

}  // namespace ahrs
