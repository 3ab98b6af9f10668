#include "workflow/field_change.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ahrs {
namespace {

// Nominal frame rate for an untimed capture's step-or-drift call.
constexpr double kNominalRate = 50.0;
// Blocks a part of the segmentation holds at least.
constexpr int kMinPartBlocks = 3;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

struct Part {
  int begin = 0;  // blocks
  int end = 0;
  double level = 0.0;
  int state = -1;
};

// The split of levels[begin, end) that best separates two means: the index and the step.
std::pair<int, double> BestSplit(const std::vector<double>& levels, int begin, int end) {
  std::vector<double> prefix(static_cast<std::size_t>(end - begin + 1), 0.0);
  for (int k = begin; k < end; ++k) {
    prefix[static_cast<std::size_t>(k - begin + 1)] =
        prefix[static_cast<std::size_t>(k - begin)] + levels[static_cast<std::size_t>(k)];
  }
  const double total = prefix.back();
  const int n = end - begin;
  int bestAt = -1;
  double bestScore = 0.0, bestStep = 0.0;
  for (int k = kMinPartBlocks; k <= n - kMinPartBlocks; ++k) {
    const double left = prefix[static_cast<std::size_t>(k)] / k;
    const double right = (total - prefix[static_cast<std::size_t>(k)]) / (n - k);
    const double score = static_cast<double>(k) * (n - k) / n * (left - right) * (left - right);
    if (score > bestScore) {
      bestScore = score;
      bestAt = begin + k;
      bestStep = std::fabs(left - right);
    }
  }
  return {bestAt, bestStep};
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::vector<double> CorrectedLengths(const MagSample* samples, int count,
                                     const ExtendedCalibration& c) {
  std::vector<double> lengths;
  lengths.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double d[3] = {static_cast<double>(samples[i].x) - c.center[0],
                         static_cast<double>(samples[i].y) - c.center[1],
                         static_cast<double>(samples[i].z) - c.center[2]};
    double sq = 0.0;
    for (int r = 0; r < 3; ++r) {
      const double e =
          c.transform[r][0] * d[0] + c.transform[r][1] * d[1] + c.transform[r][2] * d[2];
      sq += e * e;
    }
    lengths.push_back(std::sqrt(sq));
  }
  return lengths;
}

std::optional<FieldChange> DetectFieldChange(const std::vector<double>& lengths,
                                             const std::vector<double>& times,
                                             std::optional<double> reference) {
  const int count = static_cast<int>(lengths.size());
  const int blocks = count / kChangeBlock;
  if (blocks < 4 * kMinPartBlocks) return std::nullopt;
  const double field = reference.value_or(Median(lengths));
  // Each block's level is its median distance from the field's length: a field that changes
  // by iron turning with the board moves the length up in some directions and down in
  // others, which a mean would hide.
  std::vector<double> levels;
  levels.reserve(static_cast<std::size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    const int from = b * kChangeBlock;
    const int to = b + 1 == blocks ? count : from + kChangeBlock;  // the last takes the rest
    std::vector<double> distances;
    for (int i = from; i < to; ++i) {
      distances.push_back(std::fabs(lengths[static_cast<std::size_t>(i)] - field));
    }
    levels.push_back(Median(std::move(distances)));
  }
  std::vector<double> differences;
  for (int b = 1; b < blocks; ++b) {
    differences.push_back(
        std::fabs(levels[static_cast<std::size_t>(b)] - levels[static_cast<std::size_t>(b - 1)]));
  }
  const double noise = 1.4826 * Median(differences) / std::sqrt(2.0);
  const double threshold = std::max(kMinFieldStep * field, kNoiseSteps * noise);
  if (!(threshold > 0.0)) return std::nullopt;

  // Binary segmentation: split the part with the largest acceptable step, while any has one.
  std::vector<Part> parts{{0, blocks}};
  while (static_cast<int>(parts.size()) < kMaxChangeSegments) {
    int which = -1, at = -1;
    double largest = threshold;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto [split, step] = BestSplit(levels, parts[p].begin, parts[p].end);
      if (split >= 0 && step > largest) {
        largest = step;
        which = static_cast<int>(p);
        at = split;
      }
    }
    if (which < 0) break;
    const Part right{at, parts[static_cast<std::size_t>(which)].end};
    parts[static_cast<std::size_t>(which)].end = at;
    parts.insert(parts.begin() + which + 1, right);
  }
  if (parts.size() == 1) return std::nullopt;

  // Parts at the same level are one state of the field; the one with most samples holds.
  std::vector<double> stateLevels;
  std::vector<int> stateBlocks;
  for (Part& part : parts) {
    part.level =
        Median(std::vector<double>(levels.begin() + part.begin, levels.begin() + part.end));
    for (std::size_t s = 0; s < stateLevels.size() && part.state < 0; ++s) {
      if (std::fabs(stateLevels[s] - part.level) <= threshold) part.state = static_cast<int>(s);
    }
    if (part.state < 0) {
      part.state = static_cast<int>(stateLevels.size());
      stateLevels.push_back(part.level);
      stateBlocks.push_back(0);
    }
    stateBlocks[static_cast<std::size_t>(part.state)] += part.end - part.begin;
  }
  if (stateLevels.size() == 1) return std::nullopt;
  // The state nearest the reference's own length is the field the reference was fitted to.
  const int held = static_cast<int>(std::min_element(stateLevels.begin(), stateLevels.end()) -
                                    stateLevels.begin());
  const double heldLevel = stateLevels[static_cast<std::size_t>(held)];

  FieldChange change;
  int firstChanged = blocks, lastChanged = -1;
  double step = 0.0;
  for (const Part& part : parts) {
    const bool holds = part.state == held;
    for (int b = part.begin; b < part.end; ++b) {
      const int from = b * kChangeBlock;
      const int to = b + 1 == blocks ? count : from + kChangeBlock;
      if (holds) {
        for (int i = from; i < to; ++i) change.consistent.push_back(i);
      }
    }
    if (holds) continue;
    firstChanged = std::min(firstChanged, part.begin);
    lastChanged = std::max(lastChanged, part.end);
    if (std::fabs(part.level - heldLevel) > std::fabs(step)) step = part.level - heldLevel;
  }
  change.startSample = firstChanged * kChangeBlock;
  change.endSample = lastChanged >= blocks ? count : lastChanged * kChangeBlock;
  change.step = step;
  change.heldDeviation = heldLevel;
  change.stepFraction = step / field;
  const bool timed = times.size() == lengths.size();
  if (timed) {
    change.startSeconds = times[static_cast<std::size_t>(change.startSample)] - times.front();
    change.endSeconds =
        times[static_cast<std::size_t>(std::min(change.endSample, count - 1))] - times.front();
  }

  // Step or drift: how long the levels take to go from the held level to the changed one
  // around the first change.
  const double changedLevel = heldLevel + step;
  int leave = firstChanged, arrive = firstChanged;
  while (leave > 0 &&
         std::fabs(levels[static_cast<std::size_t>(leave - 1)] - heldLevel) > threshold / 3) {
    --leave;
  }
  while (arrive < blocks - 1 &&
         std::fabs(levels[static_cast<std::size_t>(arrive)] - changedLevel) > threshold / 3 &&
         arrive < lastChanged) {
    ++arrive;
  }
  const int fromSample = leave * kChangeBlock;
  const int toSample = std::min(arrive * kChangeBlock, count - 1);
  const double seconds = timed ? times[static_cast<std::size_t>(toSample)] -
                                     times[static_cast<std::size_t>(fromSample)]
                               : (toSample - fromSample) / kNominalRate;
  change.drift = seconds > kStepSeconds;
  const bool cameBack = change.endSample < count;
  if (change.drift) {
    change.cause =
        "the field drifted: something magnetic moved slowly near the board, or the sensor's "
        "temperature changed";
  } else if (cameBack) {
    change.cause =
        "a magnet or iron was near the board (or a current flowed near it) for that "
        "time";
  } else {
    change.cause =
        "a magnet or iron came near the board or was taken away, or a current was "
        "switched on or off";
  }
  return change;
}

std::string FieldChange::Summary() const {
  auto when = [](std::optional<double> seconds, int sample) {
    return seconds ? Fixed(*seconds, 1) + " s" : "sample " + std::to_string(sample);
  };
  std::string text = std::string("The field ") + (drift ? "drifted" : "changed") + " from " +
                     when(startSeconds, startSample) + " to " + when(endSeconds, endSample) +
                     " by about " + Fixed(step, 0) + " counts (" + Fixed(100.0 * stepFraction, 0) +
                     " % of the field): " + cause;
  if (calibratedOnPart) {
    text += "; calibrated on the " + std::to_string(consistent.size()) +
            " samples where the field held";
  } else {
    text +=
        "; the part where the field held is too short to calibrate on alone: capture again "
        "with the board away from magnets and iron";
  }
  return text;
}

}  // namespace ahrs
