#include "workflow/model_choice.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "maths/ellipsoid_fit.h"
#include "maths/restricted_fit.h"

namespace ahrs {
namespace {

constexpr double kUnknown = std::numeric_limits<double>::infinity();

long double CorrectedLength(const ExtendedCalibration& c, const MagSample& s) {
  const long double d[3] = {s.x - static_cast<long double>(c.center[0]),
                            s.y - static_cast<long double>(c.center[1]),
                            s.z - static_cast<long double>(c.center[2])};
  long double sq = 0.0L;
  for (int r = 0; r < 3; ++r) {
    const long double e =
        c.transform[r][0] * d[0] + c.transform[r][1] * d[1] + c.transform[r][2] * d[2];
    sq += e * e;
  }
  return std::sqrt(sq);
}

long double MeanLength(const ExtendedCalibration& c, const std::vector<MagSample>& samples) {
  long double sum = 0.0L;
  for (const MagSample& s : samples) sum += CorrectedLength(c, s);
  return samples.empty() ? 0.0L : sum / static_cast<long double>(samples.size());
}

// RMS of |corrected| / mean - 1 over `samples`.
double RelativeRms(const ExtendedCalibration& c, const std::vector<MagSample>& samples,
                   long double mean) {
  if (samples.empty() || !(mean > 0.0L)) return kUnknown;
  long double sum = 0.0L;
  for (const MagSample& s : samples) {
    const long double r = CorrectedLength(c, s) / mean - 1.0L;
    sum += r * r;
  }
  return static_cast<double>(std::sqrt(sum / static_cast<long double>(samples.size())));
}

// Every model fitted to `samples`; false in `available` for a model that could not be.
std::array<std::pair<bool, ExtendedCalibration>, 4> FitAll(const std::vector<MagSample>& samples,
                                                           CalibrationFitter& fitter) {
  std::array<std::pair<bool, ExtendedCalibration>, 4> fits{};
  const int n = static_cast<int>(samples.size());
  for (FieldModel model : {FieldModel::kSphere, FieldModel::kAxisAligned}) {
    const RestrictedFit fit = FitRestrictedModel(model, samples.data(), n);
    fits[model == FieldModel::kSphere ? 0 : 1] = {fit.ok, fit.calibration};
  }
  StandardCalibration standard;
  ExtendedCalibration extended;
  if (fitter.FitCalibration(samples.data(), n, standard, extended).empty()) {
    fits[2] = {true, extended};
    const RefinedFit refined = FitRefinedCalibration(samples.data(), n, extended);
    // A fold whose refinement is refused keeps the extended fit, as a session would.
    fits[3] = {true, refined.status.empty() ? refined.calibration : extended};
  }
  return fits;
}

std::string Percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %%", 100.0 * fraction);
  return text;
}

const char* Describe(MagnetometerModel model) {
  switch (model) {
    case MagnetometerModel::kSphere:
      return "the sphere (centre only)";
    case MagnetometerModel::kAxisAligned:
      return "the axis-aligned ellipsoid";
    case MagnetometerModel::kExtended:
      return "the extended ellipsoid";
    case MagnetometerModel::kRefined:
      return "the refined ellipsoid";
  }
  return "?";
}

}  // namespace

const char* MagnetometerModelName(MagnetometerModel model) {
  switch (model) {
    case MagnetometerModel::kSphere:
      return "sphere";
    case MagnetometerModel::kAxisAligned:
      return "axis-aligned";
    case MagnetometerModel::kExtended:
      return "extended";
    case MagnetometerModel::kRefined:
      return "refined";
  }
  return "?";
}

std::string ModelChoice::Summary() const { return "Model: " + why; }

ModelChoice ChooseMagnetometerModel(const MagSample* samples, int count,
                                    const ExtendedCalibration& extended,
                                    const RefinedFit& refined) {
  ModelChoice choice;
  std::vector<MagSample> all(samples, samples + count);
  // The models fitted to all the samples: the session's two ellipsoids and the restricted two.
  for (FieldModel model : {FieldModel::kSphere, FieldModel::kAxisAligned}) {
    const RestrictedFit fit = FitRestrictedModel(model, samples, count);
    ModelFigures& f = choice.models[model == FieldModel::kSphere ? 0 : 1];
    f.available = fit.ok;
    f.calibration = fit.calibration;
  }
  choice.models[2].available = true;
  choice.models[2].calibration = extended;
  choice.models[3].available = refined.status.empty();
  choice.models[3].calibration = refined.calibration;
  constexpr FieldModel kFamily[4] = {FieldModel::kSphere, FieldModel::kAxisAligned,
                                     FieldModel::kEllipsoid, FieldModel::kEllipsoid};
  for (std::size_t m = 0; m < 4; ++m) {
    ModelFigures& f = choice.models[m];
    if (!f.available) continue;
    f.fitted = RelativeRms(f.calibration, all, MeanLength(f.calibration, all));
    f.centreUncertainty =
        static_cast<double>(CentreUncertainty(kFamily[m], samples, count, f.calibration));
  }

  // Held-out figures from at most kHeldOutSamples samples, evenly spaced in capture order.
  const int used = std::min(count, kHeldOutSamples);
  std::vector<MagSample> thinned;
  thinned.reserve(static_cast<std::size_t>(used));
  for (int k = 0; k < used; ++k) {
    thinned.push_back(samples[static_cast<long long>(k) * count / used]);
  }
  choice.heldOutSamples = used;
  CalibrationFitter fitter(false);
  std::array<long double, 4> sumSq{};
  std::array<bool, 4> predicted{true, true, true, true};
  for (int fold = 0; fold < kFolds; ++fold) {
    std::vector<MagSample> train, test;
    for (int k = 0; k < used; ++k) {
      const int block = k * kHeldOutBlocks / used;
      (block % kFolds == fold ? test : train).push_back(thinned[static_cast<std::size_t>(k)]);
    }
    const auto fits = FitAll(train, fitter);
    for (std::size_t m = 0; m < 4; ++m) {
      if (!fits[m].first) {
        predicted[m] = false;
        continue;
      }
      const long double mean = MeanLength(fits[m].second, train);
      const double rms = RelativeRms(fits[m].second, test, mean);
      sumSq[m] += static_cast<long double>(rms) * rms * static_cast<long double>(test.size());
    }
  }
  for (std::size_t m = 0; m < 4; ++m) {
    ModelFigures& f = choice.models[m];
    f.heldOut = predicted[m] && f.available
                    ? static_cast<double>(std::sqrt(sumSq[m] / static_cast<long double>(used)))
                    : kUnknown;
    if (!std::isfinite(f.heldOut)) f.heldOut = kUnknown;
  }

  // The choice: each model's expected error is what it misses on held-out samples beyond the
  // best model's (the noise floor) together with what its uncertain centre may cost, and the
  // smallest wins; a tie goes to the refined fit, else to the fewest unknowns. A model whose
  // centre is not even loosely pinned is no candidate.
  auto candidate = [&](std::size_t m) {
    const ModelFigures& f = choice.models[m];
    return f.available && std::isfinite(f.heldOut) && f.centreUncertainty < kLooseCentre;
  };
  double floor = kUnknown;
  for (std::size_t m = 0; m < 4; ++m) {
    if (candidate(m)) floor = std::min(floor, choice.models[m].heldOut);
  }
  for (std::size_t m = 0; m < 4; ++m) {
    ModelFigures& f = choice.models[m];
    if (!candidate(m)) {
      f.expectedError = kUnknown;
      continue;
    }
    const double excess = std::sqrt(std::max(f.heldOut * f.heldOut - floor * floor, 0.0));
    const double centre = kCentreInflation * f.centreUncertainty;
    f.expectedError = std::sqrt(excess * excess + centre * centre);
  }
  double best = kUnknown;
  for (const ModelFigures& f : choice.models) best = std::min(best, f.expectedError);
  auto eligible = [&](MagnetometerModel m) {
    return choice.figures(m).expectedError <= best * (1.0 + kExpectedErrorTie);
  };
  const ModelFigures& r = choice.figures(MagnetometerModel::kRefined);
  if (eligible(MagnetometerModel::kRefined)) {
    choice.chosen = MagnetometerModel::kRefined;
    choice.why = "refined: the capture determines the full ellipsoid (centre known to " +
                 Percent(r.centreUncertainty) + " of the field) and it predicts held-out " +
                 "samples to " + Percent(r.heldOut);
    return choice;
  }
  choice.chosen = MagnetometerModel::kExtended;
  for (MagnetometerModel m : {MagnetometerModel::kSphere, MagnetometerModel::kAxisAligned,
                              MagnetometerModel::kExtended}) {
    if (eligible(m)) {
      choice.chosen = m;
      break;
    }
  }
  const ModelFigures& c = choice.figures(choice.chosen);
  std::string reason;
  if (!r.available) {
    reason = "no refined fit (" + refined.status + ")";
  } else if (r.heldOut <= c.heldOut * (1.0 + kExpectedErrorTie)) {
    reason = "the capture does not determine the full ellipsoid (its centre is uncertain by " +
             Percent(r.centreUncertainty) + " of the field, against " +
             Percent(c.centreUncertainty) + ")";
  } else {
    reason = "the refined fit predicts held-out samples worse (" + Percent(r.heldOut) + ")";
  }
  choice.why = std::string(MagnetometerModelName(choice.chosen)) + ": " + reason + "; " +
               Describe(choice.chosen) + " predicts held-out samples to " + Percent(c.heldOut) +
               " with its centre known to " + Percent(c.centreUncertainty) + " of the field";
  return choice;
}

}  // namespace ahrs
