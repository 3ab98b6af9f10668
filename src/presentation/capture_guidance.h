#pragma once
// What the window shows of a whole-board capture, as pure functions: the prompt line and
// the six-face indicator while a capture runs, and one verdict row per sensor after it.
// The window turns the prompt and the rows into its own (translatable) words.

#include <array>
#include <optional>
#include <vector>

#include "workflow/board_calibration.h"
#include "workflow/capture_guide.h"
#include "workflow/capture_quality.h"
#include "workflow/frame_log.h"

namespace ahrs::presentation {

enum class GuidePrompt {
  kNone,            // no capture running
  kHoldFirst,       // nothing held yet: "Hold the board still for 3 s, then turn it"
  kHolding,         // still, not long enough yet: "Hold the board still…"
  kTurnToNextFace,  // "Turn it, then set it down on another face and hold it for 2 s"
  kMorePoses,       // all six faces in, too few holds for a good accelerometer verdict
  kFillMap,         // enough holds; the map has room to fill in the capture left
  kEnough,          // enough holds and still seconds for good verdicts: stop when you like
  kEnding,          // every face in, too few holds, no room for another: stop
  kTooLittleLeft,   // the capture left cannot hold the missing faces: stop, start again
};

// What one more face costs the capture: a turn and a hold of kFaceHoldSeconds, with room
// for settling (the demo motion's turn takes 3 s).
inline constexpr double kSecondsPerFace = 5.0;

struct GuideFacts {
  bool calibrationMode = false;
  bool capturing = false;
  CaptureGuide live;  // the running capture's; read only while capturing
  // The room left in the store and the frame rate so far (0: not known yet); with them the
  // prompt asks only for what the rest of the capture can give.
  int samplesLeft = 0;
  double framesPerSecond = 0.0;
  double coverage = 0.0;  // the map's share of directions so far
  // The whole-board result of the last capture or loaded frame log, when there is one.
  const BoardCalibration* board = nullptr;
};

struct GuidePresentation {
  bool promptVisible = false;
  GuidePrompt prompt = GuidePrompt::kNone;
  std::vector<int> missingFaces;  // named under the prompt ("Still missing: upside down (Z up)");
                                  // kFaceNames order
  // Seconds of capture left, once the frame rate is known; shown under the prompt.
  std::optional<double> secondsLeft;
  bool indicatorVisible = false;
  std::array<bool, kFaces> faces{};
  int intervals = 0;
  double stillSeconds = 0.0;
};

GuidePresentation PresentGuide(const GuideFacts& facts);

struct VerdictRow {
  Sensor sensor = Sensor::kMagnetometer;
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // a sentence; empty for a good verdict
  // What the verdict rests on: the coverage (magnetometer), holds and faces
  // (accelerometer), still seconds (gyroscope).
  double coverage = 0.0;
  int intervals = 0;
  int faces = 0;
  double stillSeconds = 0.0;
};

// One row per sensor (magnetometer, accelerometer, gyroscope) when the samples have a
// whole-board result with at least one hold; none otherwise, so a capture made for the
// magnetometer alone keeps its single verdict.
std::vector<VerdictRow> PresentVerdictRows(const std::optional<CaptureQuality>& magnetometer,
                                           const BoardCalibration* board);

}  // namespace ahrs::presentation
