#pragma once
// The store of one calibration: the samples as captured or loaded, the copy that
// enters the fit, and the three corrected sets. Fixed arrays, nothing allocated per sample.

#include <array>

#include "maths/calibration.h"

namespace ahrs {

struct SampleStore {
  using SampleSet = std::array<MagSample, kSampleSlots>;

  SampleSet rawSamples{};       // as captured or loaded
  SampleSet inputSamples{};     // copy of rawSamples, median-filtered when asked
  SampleSet standardSamples{};  // inputSamples corrected by the standard calibration
  SampleSet extendedSamples{};  // inputSamples corrected by the extended calibration
  SampleSet refinedSamples{};   // inputSamples corrected by the refined calibration
  int sampleCount = 0;          // valid entries of every set, never above kMaxSamples
};

}  // namespace ahrs
