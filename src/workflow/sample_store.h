#pragma once
// The store of one calibration: the samples as captured or loaded, the copy that
// enters the fit, and the three corrected sets. Fixed arrays, nothing allocated per sample.

#include <array>

#include "maths/calibration.h"

namespace ahrs {

inline constexpr long double kInitialDisplayScale = 0.0019L;

struct SampleStore {
  using SampleSet = std::array<MagSample, kSampleSlots>;

  SampleSet rawSamples{};       // as captured or loaded
  SampleSet inputSamples{};     // copy of rawSamples, median-filtered when asked
  SampleSet standardSamples{};  // inputSamples corrected by the standard calibration
  SampleSet extendedSamples{};  // inputSamples corrected by the extended calibration
  SampleSet refinedSamples{};   // inputSamples corrected by the refined calibration
  int sampleCount = 0;          // valid entries of every set, never above kMaxSamples
  long double rawDisplayScale = kInitialDisplayScale;       // raw and extended units -> scene
  long double standardDisplayScale = kInitialDisplayScale;  // standard units -> scene
  long double refinedDisplayScale = kInitialDisplayScale;   // refined units -> scene
  bool captureActive = false;
};

}  // namespace ahrs
