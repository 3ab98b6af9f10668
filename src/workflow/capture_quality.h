#pragma once
// How good a capture is, in three numbers and a verdict with one sentence of advice:
//   coverage  share of 96 equal-area direction cells holding at least one sample;
//   spread    std/mean of the corrected field magnitude (0 for a perfect sphere);
//   shape     how thick the covered directions are for their width: the square root of
//             the smallest over the largest second moment of the covered cells' mean
//             directions (about 1 for the whole sphere, 0 for a flat ring).
// A few samples far from the rest (glitches) are left out of all three and counted.
// Cheap enough to run over a full store at every tick of a capture.

#include <array>
#include <string>

#include "maths/calibration.h"

namespace ahrs {

// The direction cells: 8 bands of equal height along Z (equal area, by Archimedes' hat-box
// theorem) times 12 sectors of 30 degrees about Z.
inline constexpr int kCoverageBands = 8;
inline constexpr int kCoverageSectors = 12;
inline constexpr int kCoverageCells = kCoverageBands * kCoverageSectors;

// Band 0 holds the directions nearest -Z; sector 0 starts at +X and runs towards +Y.
// -1 for the zero vector or a non-finite one.
int CoverageCell(double x, double y, double z);

struct DirectionCoverage {
  std::array<bool, kCoverageCells> cells{};
  int covered = 0;
  // Samples within 60 degrees of each axis direction: +X, -X, +Y, -Y, +Z, -Z.
  std::array<int, 6> nearAxis{};

  double fraction() const { return static_cast<double>(covered) / kCoverageCells; }
};

enum class Verdict { kPoor, kFair, kGood };
const char* VerdictName(Verdict verdict);  // "poor", "fair", "good"

struct CaptureQuality {
  double coverage = 0.0;
  double spread = 0.0;
  double shape = 0.0;
  int farSamples = 0;  // glitches left out of the measures; a verdict with any is at best fair
  Verdict verdict = Verdict::kPoor;
  std::string advice;  // empty only for a good capture
  DirectionCoverage cells;
};

// The verdict on a calibrated capture: `corrected` are the samples corrected by
// `calibration` (centred on the origin). All three measures are taken on them, so the
// verdict does not depend on the sensor's axis gains. `filtered`: the samples went through
// the median filter, and the advice does not suggest it.
CaptureQuality AssessCalibratedCapture(const MagSample* corrected, int count,
                                       const ExtendedCalibration& calibration,
                                       bool filtered = false);

// The verdict while capturing, or when no ellipsoid could be fitted: directions are seen
// from the centre of the sphere that fits the raw samples best, the glitches left out.
CaptureQuality AssessRawCapture(const MagSample* raw, int count);

}  // namespace ahrs
