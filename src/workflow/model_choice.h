#pragma once
// Which magnetometer model a capture determines: the sphere (centre only), the axis-aligned
// ellipsoid, the extended (algebraic) ellipsoid or the refined (geometric) one. Each is
// judged by how well it predicts samples it was not fitted to and by how well the samples
// pin its centre; never by the spread of the samples it was fitted to, which always favours
// the model with the most unknowns.
//
// Held-out prediction: the samples, in capture order, are cut into kHeldOutBlocks blocks of
// time; fold f holds out the blocks f, f + kFolds, ... and fits every model on the rest, so
// neighbouring samples (nearly the same direction) never sit on both sides. A model's
// figure is the RMS, over all held-out samples, of |corrected| / (its mean on the fitted
// samples) - 1: how far off the sphere it puts directions it has not seen.
// Method and thresholds: docs/methods.md, "Choosing the model the capture determines".

#include <array>
#include <string>

#include "maths/calibration.h"
#include "maths/refined_fit.h"

namespace ahrs {

enum class MagnetometerModel { kSphere, kAxisAligned, kExtended, kRefined };
const char* MagnetometerModelName(MagnetometerModel model);  // "sphere", ..., "refined"

inline constexpr int kFolds = 5;
inline constexpr int kHeldOutBlocks = 10;
// Samples the held-out fits use at most (evenly spaced, in capture order): enough to tell
// the models apart, and bounded so a full store costs a fraction of a second.
inline constexpr int kHeldOutSamples = 2000;
// A model whose centre's standard error exceeds this (parts of the field) is no candidate:
// the samples leave it free (a far-off centre with huge gains fits a small cap of directions).
inline constexpr double kLooseCentre = 0.01;
// The centre's standard error assumes independent samples; a capture's neighbouring samples
// repeat nearly the same direction, and on simulated caps the full ellipsoid's true centre
// error was 5 to 15 times its standard error. Its cost in the expected error is inflated so.
inline constexpr double kCentreInflation = 5.0;
// Expected errors this close (relative) are a tie, settled for the refined fit first, then
// for the model with fewer unknowns.
inline constexpr double kExpectedErrorTie = 0.02;

struct ModelFigures {
  bool available = false;           // the model could be fitted to all the samples
  ExtendedCalibration calibration;  // fitted to all the samples
  double heldOut = 0.0;             // RMS relative error on held-out samples
  double fitted = 0.0;              // RMS relative error on the samples it was fitted to
  double centreUncertainty = 0.0;   // standard error of the centre, parts of the field
  // sqrt(excess^2 + (kCentreInflation centreUncertainty)^2), the excess being how much
  // worse than the best candidate it predicts held-out samples; infinite for no candidate.
  double expectedError = 0.0;
};

struct ModelChoice {
  MagnetometerModel chosen = MagnetometerModel::kRefined;
  std::array<ModelFigures, 4> models;  // by MagnetometerModel
  std::string why;                     // one sentence, for the report, the JSON and the window
  int heldOutSamples = 0;

  const ModelFigures& figures(MagnetometerModel model) const {
    return models[static_cast<std::size_t>(model)];
  }
  // "Model: sphere (centre only): ..." in one line.
  std::string Summary() const;
};

// Chooses among the models of samples[0..count-1] (capture order). `extended` and `refined`
// are the session's fits of the same samples; a refused refined fit is no candidate.
ModelChoice ChooseMagnetometerModel(const MagSample* samples, int count,
                                    const ExtendedCalibration& extended, const RefinedFit& refined);

}  // namespace ahrs
