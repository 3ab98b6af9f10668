#pragma once
// The store of one calibration: the samples as captured or loaded, the copy that enters the
// fit, and the three corrected sets. Each set holds only what its samples need: the raw set
// grows with a capture (its room reserved when the capture starts, nothing allocated per
// sample) or is taken over from the file read; the input and corrected sets are made by a
// calibration run.

#include <vector>

#include "maths/calibration.h"

namespace ahrs {

struct SampleStore {
  using SampleSet = std::vector<MagSample>;

  // Holds the sampleCount samples as captured or loaded.
  SampleSet rawSamples;
  // After a calibration run, sampleCount entries each (the corrected sets zeros after a
  // refused fit; the refined set empty when the refined calibration is not usable); empty
  // while capturing and after a capture that ended without a run.
  SampleSet inputSamples;     // copy of rawSamples, median-filtered when asked
  SampleSet standardSamples;  // inputSamples corrected by the standard calibration
  SampleSet extendedSamples;  // inputSamples corrected by the extended calibration
  SampleSet refinedSamples;   // inputSamples corrected by the refined calibration
  int sampleCount = 0;        // never above kMaxSamples
};

}  // namespace ahrs
