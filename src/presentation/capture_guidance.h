#pragma once
// What the window shows of a whole-board capture, as pure functions: the prompt line and
// the six-face indicator while a capture runs, and one verdict row per sensor after it, with
// a row for the heading the magnetometer and the accelerometer give together.
// The window turns the prompt and the rows into its own (translatable) words.

#include <array>
#include <optional>
#include <vector>

#include "workflow/board_calibration.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_guide.h"
#include "workflow/capture_quality.h"
#include "workflow/frame_log.h"
#include "workflow/heading.h"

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

// The heading row's figures; the window words them.
struct HeadingFigure {
  HeadingFinding finding = HeadingFinding::kPosesTooFew;
  // The RMS heading error of the calibration written (refined, else extended); none when the
  // poses do not tell it.
  std::optional<double> errorDegrees;
  std::optional<double> alignedDegrees;  // the alignment folded into the refined calibration
  std::optional<double> turnedDegrees;   // an alignment too large to be folded in
  double dipDegrees = 0.0;
  double dipSpreadDegrees = 0.0;
  std::optional<double> localDipDegrees;
  // Crossed axes: the axes out of place (two swapped, or all three out of order, with
  // `order`: the board's axis i is the magnetometer's order[i]) and those inverted; 0 x, 1 y,
  // 2 z. Both empty when the axes look right.
  std::vector<int> misplacedAxes;
  std::array<int, 3> order{0, 1, 2};
  std::vector<int> invertedAxes;
  // The calibration selected, when its lines leave another heading error than the figure's
  // (Standard or Extended beside a usable refined one): which, and its RMS error.
  SelectedCalibration selected = SelectedCalibration::kNone;
  std::optional<double> selectedErrorDegrees;
  // Refined selected although Extended's Rmax/Rmin is the lower one: Extended's heading
  // error and both ratios, which say why.
  std::optional<double> extendedDegrees;
  float refinedRatio = 0.0f;
  float extendedRatio = 0.0f;
};

struct VerdictRow {
  Sensor sensor = Sensor::kMagnetometer;  // unused by the heading row
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // a sentence; empty for a good verdict and on the heading row
  // What the verdict rests on: the coverage (magnetometer), holds and faces
  // (accelerometer), still seconds (gyroscope).
  double coverage = 0.0;
  int intervals = 0;
  int faces = 0;
  double stillSeconds = 0.0;
  // The sensor's readings never changed (not connected, not working): its coverage or holds
  // say nothing, and the window says this instead of the advice.
  bool silent = false;
  // The holds' story is worth a look: the accelerometer's or gyroscope's verdict is not good,
  // and the report's capture timeline shows where and why holds were refused (said once, on
  // the first such row).
  bool seeTimeline = false;
  // The magnetometer's verdict is the heading row's crossed axes: that row says it, this
  // row's advice is left out.
  bool seeHeading = false;
  std::optional<HeadingFigure> heading;  // set on the heading row only
};

// One row per sensor (magnetometer, accelerometer, gyroscope) when the samples have a
// whole-board result with at least one hold; none otherwise, so a capture made for the
// magnetometer alone keeps its single verdict. With a heading analysis a heading row comes
// last, its figures for the calibration selected.
std::vector<VerdictRow> PresentVerdictRows(
    const std::optional<CaptureQuality>& magnetometer, const BoardCalibration* board,
    const HeadingAnalysis* heading = nullptr,
    SelectedCalibration selected = SelectedCalibration::kNone);

// The heading row of an analysis: its verdict and figures; the advice is the window's to word.
VerdictRow PresentHeadingRow(const HeadingAnalysis& heading, SelectedCalibration selected);

}  // namespace ahrs::presentation
