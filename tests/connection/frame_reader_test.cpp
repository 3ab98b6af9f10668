#include "connection/frame_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ahrs {
namespace {

using ReadEnd = FrameReader::ReadEnd;

constexpr std::size_t kFrameBytes = 12;  // an angle frame

// A frame whose every byte is `tag`, so the record shows which frame was handed on whole.
std::string Frame(char tag) { return std::string(kFrameBytes, tag); }
std::string Answer(int token) { return "#SYNCH" + std::to_string(token) + "\r\n"; }

// Records what the reader hands on: a frame as its first byte ('?' when its bytes differ,
// i.e. it was read across two frames), a confirmed boundary as '|'.
struct Recorder : FrameSink {
  bool Frame(const char* bytes, double share) override {
    const std::string frame(bytes, kFrameBytes);
    events += frame == std::string(kFrameBytes, frame[0]) ? frame[0] : '?';
    shares.push_back(share);
    return --framesBeforeStop != 0;
  }
  void BoundaryConfirmed() override { events += '|'; }
  std::string events;
  std::vector<double> shares;
  int framesBeforeStop = -1;  // never stops
};

struct ReadCase {
  const char* name;
  int checks;                       // alignment checks asked for first (tokens 10, 11, ...)
  std::vector<std::string> chunks;  // each is taken and read in a tick of its own
  std::string events;               // what was handed on over all the reads
  ReadEnd lastEnd;                  // how the last read ended (the others: kRead)
  int dropped;                      // with kSlipped
  std::size_t heldAfter;
};

// A failure names the case rather than dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class FrameReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FrameReaderCases, HandsOnFramesBoundariesAndSlips) {
  const ReadCase& c = GetParam();
  FrameReader reader;
  for (int i = 0; i < c.checks; ++i) reader.RequestCheck();
  Recorder sink;
  FrameReader::ReadResult result;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    reader.Take(c.chunks[i]);
    result = reader.Read(kFrameBytes, sink);
    if (i + 1 < c.chunks.size()) {
      ASSERT_EQ(result.end, ReadEnd::kRead) << "read " << i;
    }
  }
  EXPECT_EQ(sink.events, c.events);
  EXPECT_EQ(result.end, c.lastEnd);
  EXPECT_EQ(result.dropped, c.dropped);
  EXPECT_EQ(reader.held(), c.heldAfter);
}

const std::string a = Frame('a'), b = Frame('b'), c = Frame('c');

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameReaderCases,
    ::testing::Values(
        ReadCase{"WholeFrames", 0, {a + b, c}, "abc", ReadEnd::kRead, 0, 0},
        // The rest of a frame comes in a later read; it waits whole until then.
        ReadCase{"SplitFrames",
                 0,
                 {a + b.substr(0, 5), b.substr(5, 4), b.substr(9) + c},
                 "abc",
                 ReadEnd::kRead,
                 0,
                 0},
        ReadCase{"FrameCutShortIsHeld", 0, {a + b.substr(0, 7)}, "a", ReadEnd::kRead, 0, 7},
        ReadCase{"AnswerAheadOfFrames", 1, {Answer(10) + a + b}, "|ab", ReadEnd::kRead, 0, 0},
        // Frames the board sent before it read the request come first.
        ReadCase{"AnswerBehindFrames", 1, {a + b + Answer(10) + c}, "ab|c", ReadEnd::kRead, 0, 0},
        ReadCase{
            "AnswerSplitOverReads", 1, {a + "#SYN", "CH10\r\n" + b}, "a|b", ReadEnd::kRead, 0, 0},
        // The first request or its answer was lost: the later one confirms as well.
        ReadCase{
            "AnswerToTheLaterOfTwoChecks", 2, {a + Answer(11) + b}, "a|b", ReadEnd::kRead, 0, 0},
        // Bytes that may begin an answer wait for more; these turn out to be a frame.
        ReadCase{"FrameBeginningLikeAnAnswer",
                 1,
                 {a + "#SY", "NCH99\r\nxy"},
                 "a?",
                 ReadEnd::kRead,
                 0,
                 0},
        // Five bytes lost: the answer lands inside a frame, and nothing more is handed on.
        ReadCase{"SlippedStream",
                 1,
                 {a + b, a.substr(5) + c + Answer(10) + c},
                 "ab",
                 ReadEnd::kSlipped,
                 2,
                 0},
        // Garbage of a frame's length is a frame to the reader (the link judges its values);
        // garbage of any other length puts the answer off the boundaries.
        ReadCase{"GarbageOfAFramesLength",
                 1,
                 {"0123456789AB" + Answer(10) + a},
                 "?|a",
                 ReadEnd::kRead,
                 0,
                 0},
        ReadCase{"GarbageOfOtherLength",
                 1,
                 {a + "\x01\x02\x03" + Answer(10) + b},
                 "",
                 ReadEnd::kSlipped,
                 0,
                 0},
        // An answer no check asked for is only bytes.
        ReadCase{"AnswerNotAwaited", 0, {Answer(10) + "ab" + c}, "?c", ReadEnd::kRead, 0, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& tested) {
      return std::string(tested.param.name);
    });

TEST(FrameReader, FramesOfOneReadShareItsTimeEvenlyAndAStopEndsTheRead) {
  FrameReader reader;
  Recorder sink;
  reader.Take(a + b + c + Frame('d'));
  EXPECT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kRead);
  EXPECT_EQ(sink.shares, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

  // The frame's handling ended the stream: nothing after it is handed on or scheduled.
  Recorder stopping;
  stopping.framesBeforeStop = 1;
  reader.Take(a + b);
  EXPECT_EQ(reader.Read(kFrameBytes, stopping).end, ReadEnd::kStopped);
  EXPECT_EQ(stopping.events, "a");
}

TEST(FrameReader, AsksForACheckEveryFortyReadsWithATokenOfItsOwn) {
  FrameReader reader;
  Recorder sink;
  for (int tick = 1; tick < kAlignmentCheckTicks; ++tick) {
    ASSERT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kRead) << tick;
  }
  EXPECT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kCheckDue);
  EXPECT_EQ(reader.RequestCheck(), "#s10\r\n");
  // Tokens stay two characters: after 99 comes 10 again.
  for (int token = 11; token <= 99; ++token) reader.RequestCheck();
  EXPECT_EQ(reader.RequestCheck(), "#s10\r\n");
  // A confirmed boundary starts the schedule again.
  reader.Take(Answer(10));
  for (int tick = 1; tick < kAlignmentCheckTicks; ++tick) {
    ASSERT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kRead) << tick;
  }
  EXPECT_EQ(sink.events, "|");
  EXPECT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kCheckDue);
}

TEST(FrameReader, UnansweredChecksWhileFramesComeAskAgainThenSlip) {
  FrameReader reader;
  Recorder sink;
  reader.RequestCheck();
  // A silent board is not a missed answer (the watchdog judges silence).
  for (int tick = 0; tick < 2 * kAlignmentAnswerTicks; ++tick) {
    ASSERT_EQ(reader.Read(kFrameBytes, sink).end, ReadEnd::kRead);
  }
  int frames = 0;
  auto readsUntilNotRead = [&] {
    for (int tick = 1;; ++tick) {
      reader.Take(a);
      ++frames;
      const FrameReader::ReadResult result = reader.Read(kFrameBytes, sink);
      if (result.end != ReadEnd::kRead) return std::make_pair(tick, result);
    }
  };
  for (int missed = 1; missed < kAlignmentChecksMissed; ++missed) {
    const auto [ticks, result] = readsUntilNotRead();
    EXPECT_EQ(ticks, kAlignmentAnswerTicks + 1);
    ASSERT_EQ(result.end, ReadEnd::kCheckDue);
    reader.RequestCheck();
  }
  const auto [ticks, result] = readsUntilNotRead();
  EXPECT_EQ(ticks, kAlignmentAnswerTicks + 1);
  EXPECT_EQ(result.end, ReadEnd::kSlipped);
  EXPECT_EQ(result.dropped, frames);
  // The awaited answers went with the slip: a late one is only bytes now.
  reader.Take(Answer(10) + "ab");
  reader.Read(kFrameBytes, sink);
  EXPECT_TRUE(sink.events.ends_with("?")) << sink.events;
}

TEST(FrameReader, RestartForgetsTheStreamAndTheChecksAndSlipCountsSinceTheLastBoundary) {
  FrameReader reader;
  Recorder sink;
  reader.RequestCheck();
  reader.Take(a + Answer(10) + b + c + "#SY");
  reader.Read(kFrameBytes, sink);
  EXPECT_EQ(sink.events, "a|bc");
  EXPECT_EQ(reader.Slip(), 2);  // b and c came after the confirmed boundary
  EXPECT_EQ(reader.held(), 0u);

  reader.RequestCheck();
  reader.Take(a + "#SY");
  reader.Restart();
  EXPECT_EQ(reader.held(), 0u);
  reader.Take(Answer(11) + "ab" + c);
  reader.Read(kFrameBytes, sink);
  EXPECT_EQ(sink.events, "a|bc?c");  // the answer asked before the restart is not awaited
  EXPECT_EQ(reader.Slip(), 2);
}

}  // namespace
}  // namespace ahrs
