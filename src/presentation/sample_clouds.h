#pragma once
// Filling the three sample clouds of the scene from sample sets: the corrected sets are
// normalised to the unit sphere and coloured by how far each point lies from it.

#include "scene/point_cloud.h"
#include "workflow/sample_store.h"

namespace ahrs {

// Sample units -> scene units at start-up and during a capture.
inline constexpr long double kInitialDisplayScale = 0.0019L;

inline constexpr Rgba kCaptureColour{1.0f, 1.0f, 0.0f, 1.0f};  // raw points while capturing
inline constexpr Rgba kInputColour{0.623520f, 0.372549f, 0.623529f, 1.0f};  // after a run
inline constexpr Rgba kInsideColour{0.5f, 0.5f, 1.0f, 1.0f};
inline constexpr Rgba kOnSphereColour{0.196078f, 0.8f, 0.196078f, 1.0f};
inline constexpr Rgba kOutsideColour{1.0f, 0.25f, 0.0f, 1.0f};

// A normalised point is "on the sphere" when its length L satisfies
// 1/1.01 <= L <= 1.01; both limits are 80-bit constants.
inline constexpr long double kSphereInnerLimit = 0.990099009900990099L;
inline constexpr long double kSphereOuterLimit = 1.01L;

Rgba ColourForLength(long double normalisedLength);

// Normalises `set[0..count-1]` by its mean length into `cloud`. When the lengths sum to
// more than zero, `displayScale` becomes 1/mean; otherwise the cloud stays empty and
// `displayScale` keeps its value.
void FillExtendedCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                       long double& displayScale);

// Normalises `set[0..count-1]` by its mid radius (shortest + longest) / 2 into `cloud`.
// When every length is zero the cloud stays empty and `displayScale` keeps its value.
void FillStandardCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                       long double& displayScale);

// Puts `set[0..count-1]` multiplied by `scale` into `cloud`, all in one colour.
void FillInputCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                    const Rgba& colour, long double scale);

// One sample in scene units: each component times `scale` in 80 bits, rounded to float.
inline Vec3f ScaledPosition(const MagSample& s, long double scale) {
  return {static_cast<float>(scale * s.x), static_cast<float>(scale * s.y),
          static_cast<float>(scale * s.z)};
}

}  // namespace ahrs
